/*
 * Owns the action that opens a browser of the shown site's media, and carries the browser's
 * choices back to the editor. open works through the connection of the shown site, replaces any
 * browser already open and records which site it was opened for. Each choice that comes back
 * passes stillShown, which compares that site with the one the window shows now and closes the
 * browser when they differ. An insertion writes an img tag at the cursor, and a featured choice is
 * re-emitted as featuredChosen. The thumbnail cache is made once here and handed to each browser,
 * so it outlives them.
 */
#include "ui/medialibrary.h"

#include "sync/syncengine.h"
#include "ui/medialibrarydialog.h"
#include "ui/mediathumbnails.h"
#include "ui/remoteactions.h"
#include "ui/uisupport.h"

#include <QAction>
#include <QIcon>
#include <QMessageBox>
#include <QPlainTextEdit>

#include <utility>

using UiSupport::windowText;

MediaLibrary::MediaLibrary(QWidget *ownerWindow, QPlainTextEdit *contentEdit, RemoteActions &remote,
    std::function<int()> shownSite)
    : QObject(ownerWindow)
    , window(ownerWindow)
    , edit(contentEdit)
    , actions(remote)
    , siteShown(std::move(shownSite))
    , action(new QAction(
          QIcon(QStringLiteral(":/icons/media-library.png")), windowText("媒体库..."), this))
    , thumbnails(new MediaThumbnails(this))
{
    action->setObjectName(QStringLiteral("actionMediaLibrary"));
    action->setToolTip(windowText("浏览站点媒体库中的图片，插入正文或设为特色图片"));
    connect(action, &QAction::triggered, this, &MediaLibrary::open);
}

MediaLibraryDialog *MediaLibrary::dialog() const
{
    return browser;
}

void MediaLibrary::open()
{
    actions.withShownConnection([this](const SiteConnection &connection) {
        // With an incomplete connection only the warning is shown and no browser opens.
        if (!connection.isComplete()) {
            QMessageBox::warning(window, windowText("API设置缺失"),
                windowText("请先在设置中配置WordPress API信息。"));
            return;
        }
        // At most one browser is kept. WA_DeleteOnClose deletes the closed one, and the QPointer
        // then reads null.
        if (browser)
            browser->close();
        auto *dialog
            = new MediaLibraryDialog(actions.engineFor(connection)->client(), thumbnails, window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        browser = dialog;
        // Kept so that later choices can be checked against the site shown when the browser
        // opened.
        browserSite = connection.siteId;
        connect(dialog, &MediaLibraryDialog::insertRequested, this, &MediaLibrary::insert);
        connect(dialog, &MediaLibraryDialog::featuredRequested, this,
            [this](const QString &url, int mediaId) {
                if (stillShown())
                    emit featuredChosen(url, mediaId);
            });
        dialog->show();
        // The first page is requested once the dialog is visible.
        dialog->showPage(1);
    });
}

bool MediaLibrary::stillShown()
{
    if (siteShown() == browserSite)
        return true;
    // The window shows another site by now: its posts take nothing of this one's library.
    qCDebug(lcUi) << "窗口已切换站点，媒体库中的选择没有使用";
    if (browser)
        browser->close();
    return false;
}

void MediaLibrary::insert(const QString &sourceUrl, const QString &alt)
{
    if (!stillShown() || edit->isReadOnly())
        return;
    // The site's address goes in as it is: it is the site's own media, not a picture to upload.
    edit->insertPlainText(QStringLiteral("<img src=\"%1\" alt=\"%2\">")
                              .arg(sourceUrl.toHtmlEscaped(), alt.toHtmlEscaped()));
    qCDebug(lcUi) << "已从媒体库插入图片:" << sourceUrl;
}
