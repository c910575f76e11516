/*
 * Ties the window's panes to the site chooser. SiteSwitcher creates a SiteChooser that fills the
 * tool bar's box and hands it mayLeaveSite as the question to ask before another site is shown;
 * mayLeaveSite refuses while remote work of the shown site runs and lets the editor offer to save.
 * When the chooser emits siteChanged, the editor is cleared and the post and term lists are read
 * anew. The settings dialog, removing the shown site and copying the editor's post all act on the
 * store, then let the chooser re-read the sites, and the copy action is shown or hidden by the new
 * count.
 */
#include "siteswitcher.h"

#include "settings/sitepasswords.h"
#include "storage/databasemanager.h"
#include "ui/posteditorpane.h"
#include "ui/postlistpane.h"
#include "ui/remoteactions.h"
#include "ui/settingsdialog.h"
#include "ui/sitechooser.h"
#include "ui/uisupport.h"

#include <QAction>
#include <QInputDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>

#include <memory>

using UiSupport::showPlainBox;

SiteSwitcher::SiteSwitcher(QMainWindow *ownerWindow, QToolBar *siteToolBar, QMenu *blogMenu,
    PostEditorPane &editorPane, PostListPane &listPane, RemoteActions &remoteActions)
    : window(ownerWindow)
    , menu(blogMenu)
    , editor(editorPane)
    , lists(listPane)
    , remote(remoteActions)
    // The tool bar's site box and copying a post to another site are both hidden while there
    // is only one site.
    , sites(new SiteChooser(ownerWindow, siteToolBar, [this] { return mayLeaveSite(); }))
    , actionCopyToSite(new QAction(tr("复制到其他站点..."), ownerWindow))
{
    // SiteSwitcher is no QObject, so the window serves as the context object of its connections.
    QObject::connect(sites, &SiteChooser::siteChanged, ownerWindow, [this] { onSiteChanged(); });
    actionCopyToSite->setObjectName(QStringLiteral("actionCopyToSite"));
    actionCopyToSite->setToolTip(tr("把编辑器中的文章复制为另一个站点的本机文章"));
    QObject::connect(
        actionCopyToSite, &QAction::triggered, ownerWindow, [this] { copyPostToSite(); });
}

void SiteSwitcher::start()
{
    // The chooser reads the sites before the copy action is offered or withdrawn, so the action
    // goes by the fresh count; runSettingsDialog calls this again after an accepted dialog.
    sites->start();
    offerCopyToSite();
}

int SiteSwitcher::current() const
{
    return sites->current();
}

bool SiteSwitcher::switchTo(int siteId)
{
    return sites->switchTo(siteId);
}

void SiteSwitcher::runSettingsDialog()
{
    // Read before the dialog runs, so the editor can be given both the old and the new display
    // name once the user has edited the shown site.
    const QString nameBefore = UiSupport::userName();
    SettingsDialog dialog(window);
    const int result = dialog.exec();

    // RemoveSite is a result of its own, checked before Accepted; the removal and its questions
    // happen here, not in the dialog.
    if (result == SettingsDialog::RemoveSite) {
        removeShownSite();
        return;
    }
    if (result != QDialog::Accepted)
        return;
    // The shown site's address, user or name may have changed, or a site come.
    start();
    // A new site is shown in place of the old one, and the name step is skipped whether or not
    // switchTo was allowed.
    if (dialog.addedSite() > 0) {
        sites->switchTo(dialog.addedSite());
        return;
    }
    editor.takeDisplayName(nameBefore, UiSupport::userName());
}

bool SiteSwitcher::siteIsBusy(const QString &then)
{
    if (!remote.shownSiteIsBusy())
        return false;
    // then fills the %1 of the message, naming what the user waits to do.
    QMessageBox::information(window, tr("请稍候"),
        tr("当前站点还有正在进行的获取、同步或删除，请等它完成后再%1。").arg(then));
    return true;
}

bool SiteSwitcher::mayLeaveSite()
{
    return !siteIsBusy(tr("切换站点")) && editor.offerToSaveChanges();
}

void SiteSwitcher::offerCopyToSite()
{
    const bool several = sites->sites().size() > 1;
    // Acts only when the menu's state differs from the count, so repeated calls never add the
    // action twice; for example, with one site left and the action in the menu, several is false
    // and contains is true, so it is removed.
    if (several != menu->actions().contains(actionCopyToSite)) {
        if (several)
            menu->addAction(actionCopyToSite);
        else
            menu->removeAction(actionCopyToSite);
    }
}

void SiteSwitcher::onSiteChanged()
{
    offerCopyToSite();
    // The editor is cleared before the lists reload, so it holds no post of the site just left;
    // the 5000 ms status message is skipped when the store has no row for the id.
    editor.clear();
    lists.reloadPosts();
    lists.reloadTerms();
    if (const auto site = DatabaseManager::instance()->site(sites->current()))
        window->statusBar()->showMessage(tr("当前站点：%1").arg(SiteChooser::label(*site)), 5000);
}

void SiteSwitcher::removeShownSite()
{
    DatabaseManager *store = DatabaseManager::instance();
    const auto site = store->site(sites->current());
    if (!site)
        return;
    // The last site is kept, so follow always has a site to fall back on.
    if (store->sites().size() < 2) {
        QMessageBox::warning(window, tr("无法删除站点"), tr("这是唯一的站点，不能删除。"));
        return;
    }
    if (siteIsBusy(tr("删除站点")))
        return;

    const int posts = store->postCountOfSite(site->getId());
    QMessageBox ask(QMessageBox::Question, tr("删除站点"),
        tr("确定要删除站点 %1 吗？\n\n本机上属于它的 %2 篇文章及其分类和标签将一并删除（编辑器中"
           "未保存的内容也会丢失）；站点上的文章不受影响。")
            .arg(SiteChooser::label(*site), QString::number(qMax(posts, 0))),
        QMessageBox::Yes | QMessageBox::No, window);
    // No is the default, so Enter alone never deletes; plain text shows a label with markup as
    // written.
    ask.setDefaultButton(QMessageBox::No);
    ask.setTextFormat(Qt::PlainText);
    if (ask.exec() != QMessageBox::Yes)
        return;

    if (!store->removeSite(site->getId())) {
        showPlainBox(window, QMessageBox::Critical, tr("删除失败"),
            tr("无法删除站点：%1").arg(store->lastErrorText()));
        return;
    }
    // The editor showed one of the removed posts, or a new one for that site.
    editor.discard();
    // follow shows another site without asking mayLeave, so the editor is not asked to save a post
    // whose row is gone.
    sites->follow();
    SitePasswords *passwords = SitePasswords::shared();
    const int removedId = site->getId();
    // The lambda holds a copy of the shared connection, so it can disconnect itself once the
    // answer for this site arrives; it is connected before remove, so an answer given during that
    // call is still heard.
    auto heard = std::make_shared<QMetaObject::Connection>();
    *heard = QObject::connect(passwords, &SitePasswords::removed, window,
        [this, removedId, heard](int siteId, const QString &problem) {
            if (siteId != removedId)
                return;
            QObject::disconnect(*heard);
            // An empty problem means the password went; nothing is shown then.
            if (!problem.isEmpty())
                showPlainBox(window, QMessageBox::Warning, tr("密码未能删除"),
                    tr("站点已删除，但它的密码未能从系统密钥环中删除：%1").arg(problem));
        });
    passwords->remove(removedId);
}

void SiteSwitcher::copyPostToSite()
{
    if (!editor.post()) {
        QMessageBox::warning(window, tr("复制文章"), tr("请先选择一篇文章。"));
        return;
    }
    if (!editor.offerToSaveChanges())
        return;
    // Offering to save may leave the editor without a post or with an unsaved one, so the post is
    // checked again; a negative id or a post not held as stored has no row the store can copy.
    if (!editor.post() || editor.post()->getId() < 0 || !editor.holdsStoredPost()) {
        QMessageBox::warning(window, tr("复制文章"), tr("请先保存这篇文章，再复制到其他站点。"));
        return;
    }

    QStringList labels;
    QList<int> ids;
    // labels and ids are built side by side, leaving out the shown site, so an index into one
    // matches the other.
    for (const Site &site : sites->sites()) {
        if (site.getId() == sites->current())
            continue;
        labels << SiteChooser::label(site);
        ids << site.getId();
    }
    // Empty only when the shown site is the only one.
    if (ids.isEmpty())
        return;
    bool chosen = false;
    const QString target = QInputDialog::getItem(
        window, tr("复制到其他站点"), tr("把这篇文章复制到："), labels, 0, false, &chosen);
    if (!chosen)
        return;
    // The box is not editable, so target is one of labels and its index picks the matching id.
    const int siteId = ids.value(labels.indexOf(target), -1);

    DatabaseManager *store = DatabaseManager::instance();
    // The editor stays on the shown site; the copy waits in the other site's store.
    if (store->copyPostToSite(editor.post()->getId(), siteId) < 0) {
        showPlainBox(window, QMessageBox::Critical, tr("复制失败"),
            tr("无法复制文章：%1").arg(store->lastErrorText()));
        return;
    }
    showPlainBox(window, QMessageBox::Information, tr("复制成功"),
        tr("已把文章复制到站点 %1，作为那里一篇尚未同步的本机文章。切换到该站点即可编辑并同步。")
            .arg(target));
}
