// The main window and the user's several sites: showing another one, copying a post to
// another one, adding and removing them through the settings dialog.
#include "quillmate.h"

#include "settings/apisettings.h"
#include "settings/sitepasswords.h"
#include "storage/databasemanager.h"
#include "ui/recoverykeeper.h"
#include "ui/settingsdialog.h"
#include "ui/sitechooser.h"
#include "ui/uisupport.h"

#include <QAction>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>

#include <memory>

// Runs the settings dialog modally and acts on how it closed: a request to remove the shown site,
// a cancel, or an accept that reloads the sites and may switch to a site that was just added.
void Quillmate::runSettingsDialog()
{
    SettingsDialog dialog(this);
    // settingsDialog points at this stack dialog only while exec() runs and is cleared as soon as
    // it returns, before the dialog goes out of scope.
    settingsDialog = &dialog;
    const int result = dialog.exec();
    settingsDialog.clear();

    // RemoveSite is a result code of its own, so it is tested before the Accepted check that would
    // otherwise drop it.
    if (result == SettingsDialog::RemoveSite) {
        removeShownSite();
        return;
    }
    if (result != QDialog::Accepted)
        return;
    // The shown site's address, user or name may have changed, or a site come.
    sites->start();
    // The copy action depends on how many sites there are, which an added site changes.
    offerCopyToSite();
    // A value above 0 names the site just added; the window switches to it and returns before
    // resetting the author field.
    if (dialog.addedSite() > 0) {
        sites->switchTo(dialog.addedSite());
        return;
    }
    ui.authorEdit->setText(UiSupport::userName());
}

// Hands `then` a connection for the shown site: at once when its password is known or not needed,
// otherwise once SitePasswords has read it. With no site, `then` gets an empty connection, so
// every caller checks isComplete() itself.
void Quillmate::withShownConnection(std::function<void(const SiteConnection &)> then)
{
    const int siteId = sites->current();
    // Without a store there is no site, and so no connection to complete.
    if (siteId < 1) {
        then(SiteConnection {});
        return;
    }
    SitePasswords *passwords = SitePasswords::shared();
    // May run well after the call; it drops the call if the user has switched sites meanwhile or
    // the site is gone from the store, so `then` never runs for a site that is no longer shown.
    // The bool argument is not used.
    const auto proceed = [this, siteId, passwords, then](bool) {
        if (siteId != sites->current())
            return;
        const std::optional<Site> site = DatabaseManager::instance()->site(siteId);
        if (!site)
            return;
        // The password stored for a site without an address is nobody's to send.
        then(SiteConnection { siteId, site->getAddress(), site->getUsername(),
            site->getAddress().isEmpty() ? QString() : passwords->password(siteId) });
    };
    // A site without an address has no password to wait for.
    const std::optional<Site> site = DatabaseManager::instance()->site(siteId);
    // A known password or an empty address lets `then` run synchronously; otherwise whenRead calls
    // proceed later, with this window as context.
    if (passwords->state(siteId) == SitePasswords::State::Known
        || (site && site->getAddress().isEmpty()))
        proceed(true);
    else
        passwords->whenRead(siteId, this, proceed);
}

// `then` names what the user wanted to do and is put into the message, for example the text passed
// by mayLeaveSite. Returns true, after telling the user, only when the shown engine exists and is
// busy.
bool Quillmate::siteIsBusy(const QString &then)
{
    if (!shownEngine() || !shownEngine()->isBusy())
        return false;
    QMessageBox::information(this, tr("请稍候"),
        tr("当前站点还有正在进行的获取、同步或删除，请等它完成后再%1。").arg(then));
    return true;
}

// The busy check comes first, so the user is not asked to save changes when leaving would be
// refused anyway.
bool Quillmate::mayLeaveSite()
{
    return !siteIsBusy(tr("切换站点")) && offerToSaveChanges();
}

void Quillmate::offerCopyToSite()
{
    const bool several = sites->sites().size() > 1;
    // Acts only when the wanted state differs from the menu's, so the action is never added twice:
    // it stays in the Blog menu only while there are two or more sites.
    if (several != ui.menuBlog->actions().contains(actionCopyToSite)) {
        if (several)
            ui.menuBlog->addAction(actionCopyToSite);
        else
            ui.menuBlog->removeAction(actionCopyToSite);
    }
}

// A site switch clears the editor and reloads every list for the new site; the status message
// shows for five seconds only when the site is found.
void Quillmate::onSiteChanged()
{
    offerCopyToSite();
    clearEditor();
    loadPublishedPosts();
    loadDrafts();
    loadCategories();
    loadTags();
    if (const auto site = DatabaseManager::instance()->site(sites->current()))
        statusBar()->showMessage(tr("当前站点：%1").arg(SiteChooser::label(*site)), 5000);
}

void Quillmate::removeShownSite()
{
    DatabaseManager *store = DatabaseManager::instance();
    const auto site = store->site(sites->current());
    if (!site)
        return;
    // The last remaining site cannot be removed.
    if (store->sites().size() < 2) {
        QMessageBox::warning(this, tr("无法删除站点"), tr("这是唯一的站点，不能删除。"));
        return;
    }
    if (siteIsBusy(tr("删除站点")))
        return;

    // A negative count is shown as 0.
    const int posts = store->postCountOfSite(site->getId());
    QMessageBox ask(QMessageBox::Question, tr("删除站点"),
        tr("确定要删除站点 %1 吗？\n\n本机上属于它的 %2 篇文章及其分类和标签将一并删除（编辑器中"
           "未保存的内容也会丢失）；站点上的文章不受影响。")
            .arg(SiteChooser::label(*site), QString::number(qMax(posts, 0))),
        QMessageBox::Yes | QMessageBox::No, this);
    // No is the default, so Enter does not remove the site; plain text keeps a site label from
    // being read as rich text.
    ask.setDefaultButton(QMessageBox::No);
    ask.setTextFormat(Qt::PlainText);
    if (ask.exec() != QMessageBox::Yes)
        return;

    if (!store->removeSite(site->getId())) {
        showPlainBox(QMessageBox::Critical, tr("删除失败"),
            tr("无法删除站点：%1").arg(store->lastErrorText()));
        return;
    }
    // The editor showed one of the removed posts, or a new one for that site.
    recovery->discard();
    clearEditor();
    sites->follow();
    SitePasswords *passwords = SitePasswords::shared();
    const int removedId = site->getId();
    // The connection handle is shared with the lambda so it can disconnect itself on the first
    // removed() signal for this site; signals for other sites are ignored. It is connected before
    // remove() so a signal sent during that call is still heard.
    auto heard = std::make_shared<QMetaObject::Connection>();
    *heard = connect(passwords, &SitePasswords::removed, this,
        [this, removedId, heard](int siteId, const QString &problem) {
            if (siteId != removedId)
                return;
            disconnect(*heard);
            if (!problem.isEmpty())
                showPlainBox(QMessageBox::Warning, tr("密码未能删除"),
                    tr("站点已删除，但它的密码未能从系统密钥环中删除：%1").arg(problem));
        });
    passwords->remove(removedId);
}

void Quillmate::copyPostToSite()
{
    if (!currentPost) {
        QMessageBox::warning(this, tr("复制文章"), tr("请先选择一篇文章。"));
        return;
    }
    if (!offerToSaveChanges())
        return;
    // Checked again after offerToSaveChanges: the post must now have a stored row (id 0 or more)
    // and no unsaved edits.
    if (!currentPost || currentPost->getId() < 0 || !isSaved) {
        QMessageBox::warning(this, tr("复制文章"), tr("请先保存这篇文章，再复制到其他站点。"));
        return;
    }

    // labels and ids are parallel lists, matched by index, with the shown site left out.
    QStringList labels;
    QList<int> ids;
    for (const Site &site : sites->sites()) {
        if (site.getId() == sites->current())
            continue;
        labels << SiteChooser::label(site);
        ids << site.getId();
    }
    if (ids.isEmpty())
        return;
    bool chosen = false;
    const QString target = QInputDialog::getItem(
        this, tr("复制到其他站点"), tr("把这篇文章复制到："), labels, 0, false, &chosen);
    if (!chosen)
        return;
    // Maps the chosen label back to its site by its position in labels; -1 when it is not found.
    const int siteId = ids.value(labels.indexOf(target), -1);

    DatabaseManager *store = DatabaseManager::instance();
    // A negative result means the copy failed; lastErrorText() says why.
    if (store->copyPostToSite(currentPost->getId(), siteId) < 0) {
        showPlainBox(QMessageBox::Critical, tr("复制失败"),
            tr("无法复制文章：%1").arg(store->lastErrorText()));
        return;
    }
    showPlainBox(QMessageBox::Information, tr("复制成功"),
        tr("已把文章复制到站点 %1，作为那里一篇尚未同步的本机文章。切换到该站点即可编辑并同步。")
            .arg(target));
}
