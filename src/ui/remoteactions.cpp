#include "remoteactions.h"

#include "model/sitestatus.h"
#include "settings/sitepasswords.h"
#include "storage/databasemanager.h"
#include "sync/outgoingcontent.h"
#include "ui/contentquestions.h"
#include "ui/posteditorpane.h"
#include "ui/postlistpane.h"
#include "ui/sitechooser.h"
#include "ui/syncquestions.h"
#include "ui/uisupport.h"

#include <QDateTime>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>

#include <utility>

using UiSupport::showPlainBox;
using UiSupport::windowText;

namespace {

// How the site holds a post that not everyone may read, in the words of the lists.
QString siteHolding(SiteStatus status, const QDateTime &publishDate)
{
    switch (status) {
    case SiteStatus::Draft:
        return windowText("草稿");
    case SiteStatus::Future:
        return windowText("定时（%1）")
            .arg(publishDate.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    case SiteStatus::Private:
        return windowText("私密");
    case SiteStatus::Pending:
        return windowText("待审");
    case SiteStatus::Trash:
        return windowText("回收站中的文章");
    case SiteStatus::Publish:
    case SiteStatus::None:
        break;
    }
    return siteStatusWord(status);
}

} // namespace

RemoteActions::RemoteActions(QWidget *ownerWindow, QStatusBar *statusBar,
    PostEditorPane &editorPane, PostListPane &listPane, std::function<int()> shownSite,
    std::function<void()> runSettings)
    : QObject(ownerWindow)
    , window(ownerWindow)
    , status(statusBar)
    , editor(editorPane)
    , lists(listPane)
    , currentSite(std::move(shownSite))
    , openSettings(std::move(runSettings))
    // A fetch of a large site takes a while; the user can stop it. Posts are stored when the
    // last page is in, so a stopped fetch changes nothing here.
    , cancelFetchButton(new QPushButton(windowText("取消获取"), statusBar))
{
    cancelFetchButton->setObjectName(QStringLiteral("cancelFetchButton"));
    cancelFetchButton->setToolTip(windowText("停止正在进行的获取，本机的文章不会改变"));
    cancelFetchButton->hide();
    status->addPermanentWidget(cancelFetchButton);
    connect(cancelFetchButton, &QPushButton::clicked, this, [this] {
        for (SyncEngine *engine : std::as_const(engines))
            engine->cancelFetch();
    });
}

SyncEngine *RemoteActions::engineFor(const SiteConnection &connection)
{
    DatabaseManager *store = DatabaseManager::instance();
    const int siteId = connection.siteId;
    SyncEngine *engine = engines.value(siteId);
    if (engine && engine->client()->connection() != connection && !engine->isBusy()) {
        engines.remove(siteId);
        engine->disconnect(this);
        engine->deleteLater();
        engine = nullptr;
    }
    if (engine)
        return engine;
    auto *client = new WordPressAPI(connection);
    engine = new SyncEngine(client, store, siteId, this);
    client->setParent(engine);
    connect(engine, &SyncEngine::fetchProgress, this, &RemoteActions::onFetchProgress);
    connect(engine, &SyncEngine::termsChanged, this, &RemoteActions::onTermsChanged);
    connect(engine, &SyncEngine::fetchFinished, this, &RemoteActions::onFetchFinished);
    connect(engine, &SyncEngine::fetchFailed, this, &RemoteActions::onFetchFailed);
    connect(engine, &SyncEngine::fetchCancelled, this, &RemoteActions::onFetchCancelled);
    connect(engine, &SyncEngine::postSent, this, &RemoteActions::onPostSent);
    connect(engine, &SyncEngine::sendFailed, this, &RemoteActions::onSendFailed);
    connect(engine, &SyncEngine::conflict, this, &RemoteActions::onSendConflict);
    connect(engine, &SyncEngine::remoteMissing, this, &RemoteActions::onRemoteMissing);
    connect(engine, &SyncEngine::remoteDeleted, this, &RemoteActions::onPostDeleted);
    connect(engine, &SyncEngine::deleteFailed, this, &RemoteActions::onDeleteFailed);
    engines.insert(siteId, engine);
    return engine;
}

SyncEngine *RemoteActions::shownEngine() const
{
    return engines.value(currentSite());
}

bool RemoteActions::shownSiteIsBusy() const
{
    return shownEngine() && shownEngine()->isBusy();
}

void RemoteActions::stopListening()
{
    for (SyncEngine *engine : std::as_const(engines))
        engine->disconnect(this);
}

void RemoteActions::withShownConnection(std::function<void(const SiteConnection &)> then)
{
    const int siteId = currentSite();
    // Without a store there is no site, and so no connection to complete.
    if (siteId < 1) {
        then(SiteConnection {});
        return;
    }
    SitePasswords *passwords = SitePasswords::shared();
    const auto proceed = [this, siteId, passwords, then](bool) {
        if (siteId != currentSite())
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
    if (passwords->state(siteId) == SitePasswords::State::Known
        || (site && site->getAddress().isEmpty()))
        proceed(true);
    else
        passwords->whenRead(siteId, this, proceed);
}

void RemoteActions::fetch()
{
    withShownConnection([this](const SiteConnection &connection) {
        qCDebug(lcUi) << "API设置：" << connection.address << connection.username
                      << (connection.password.isEmpty() ? "密码为空" : "密码已设置");

        if (!connection.isComplete()) {
            const QString unset = windowText("未设置");
            // One pass over the three markers, so that a "%2" typed into the address stays.
            const QString summary
                = windowText("请先在设置中配置WordPress API信息。\n\nURL: %1\n用户名: %2\n密码: "
                             "%3\n\n请点击\"设置\"菜单，完成API配置。")
                      .arg(connection.address.isEmpty() ? unset : connection.address,
                          connection.username.isEmpty() ? unset : connection.username,
                          connection.password.isEmpty() ? unset : windowText("已设置"));
            showPlainBox(window, QMessageBox::Warning, windowText("API设置缺失"), summary);
            // The user starts the fetch again once the settings are complete.
            openSettings();
            return;
        }

        SyncEngine *engine = engineFor(connection);
        engine->fetch();
        cancelFetchButton->setVisible(engine->isFetching());
        lists.reloadTerms();
    });
}

void RemoteActions::sync()
{
    if (!editor.post()) {
        QMessageBox::warning(
            window, windowText("同步错误"), windowText("请先选择一篇文章进行同步。"));
        return;
    }
    const quint64 serial = editor.serial();
    withShownConnection([this, serial](const SiteConnection &connection) {
        // The editor moved on to another post while the password was being read.
        if (!editor.holds(serial))
            return;
        if (!connection.isComplete()) {
            QMessageBox::warning(window, windowText("API设置缺失"),
                windowText("请先在设置中配置WordPress API信息。"));
            return;
        }
        SyncEngine *engine = engineFor(connection);
        const Post &post = *editor.post();
        if (engine->isSending(post.getId(), serial)) {
            QMessageBox::information(window, windowText("正在同步"),
                windowText("这篇文章正在同步，请等站点回复后再试。"));
            return;
        }

        // The post goes as saved: its draft box says whether the site shows it. The editor's
        // post is named by its serial: the answer finds it, or knows it is gone.
        engine->send(post, serial);
    });
}

void RemoteActions::onFetchFinished(
    const SyncEngine::FetchResult &result, const QStringList &errors)
{
    cancelFetchButton->hide();
    status->clearMessage();
    showFetchResult(result, errors);
}

void RemoteActions::onFetchCancelled()
{
    cancelFetchButton->hide();
    lists.reloadTerms();
    lists.reloadPosts();
    status->showMessage(windowText("已取消获取"), 5000);
}

void RemoteActions::onFetchFailed(const QStringList &errors)
{
    cancelFetchButton->hide();
    status->clearMessage();
    lists.reloadTerms();
    showFailure(windowText("获取失败"), errors);
}

void RemoteActions::showFetchResult(
    const SyncEngine::FetchResult &result, const QStringList &errors)
{
    DatabaseManager *store = DatabaseManager::instance();
    // The editor shows the site's version of a post it holds unchanged; edits the user has
    // not saved yet stay in the editor.
    const Post *current = editor.post();
    if (current && result.updatedIds.contains(current->getId()) && editor.showsStoredUnchanged())
        editor.load(store->getPostById(current->getId()));

    lists.reloadPosts();
    // Nothing of the fetch reached the store (a failed commit, or every post refused, say
    // while another program holds the file's write lock): that is a failure, not "0 saved".
    if (!result.committed || (result.stored == 0 && result.failed > 0)) {
        QStringList all { windowText("获取了 %1 篇文章，但无法保存到本机数据库：%2")
                              .arg(result.stored + result.failed)
                              .arg(result.failure) };
        all += errors;
        showFailure(windowText("保存失败"), all);
        return;
    }
    QString text = result.storedPages == 0
        ? windowText("成功获取并保存了 %1 篇文章。").arg(result.stored)
        : windowText("成功获取并保存了 %1 篇文章和 %2 个页面。")
              .arg(result.stored - result.storedPages)
              .arg(result.storedPages);
    if (result.keptUnsent > 0)
        text += windowText("\n有 %2 篇文章有尚未同步的本地修改，已保留本地版本。")
                    .arg(result.keptUnsent);
    bool warn = !errors.isEmpty();
    if (result.failed > 0) {
        text += windowText("\n另有 %1 篇文章无法保存到本机数据库：%2")
                    .arg(result.failed)
                    .arg(result.failure);
        warn = true;
    }
    if (result.skipped > 0)
        text += windowText("\n站点返回的 %1 项内容没有有效的ID，已跳过。").arg(result.skipped);
    if (!errors.isEmpty())
        text += windowText("\n\n以下请求失败：\n") + UiSupport::joinMessages(errors);
    if (warn) {
        showPlainBox(window, QMessageBox::Warning, windowText("获取成功"), text);
        return;
    }
    QMessageBox::information(window, windowText("获取成功"), text);
}

void RemoteActions::onPostDeleted(int localId, int remoteId)
{
    lists.reloadPosts();
    // The delete action has cleared the editor already. A post it shows now is another one,
    // even when it was given the deleted post's local id again.
    const Post *current = editor.post();
    if (current && current->getId() == localId && current->getRemoteId() == remoteId)
        editor.clear();
    QMessageBox::information(window, windowText("删除成功"), windowText("文章已成功删除。"));
}

void RemoteActions::onDeleteFailed(int localId, const QStringList &errors)
{
    Q_UNUSED(localId) // the local copy is gone already; only the site's stays
    showFailure(windowText("删除失败"), errors);
}

void RemoteActions::onTermsChanged()
{
    lists.reloadTerms();
    editor.showPostTerms();
}

void RemoteActions::showFailure(const QString &title, const QStringList &errors)
{
    showPlainBox(window, QMessageBox::Warning, title,
        windowText("发生错误: %1").arg(UiSupport::joinMessages(errors)));
}

void RemoteActions::onFetchProgress(
    WordPressAPI::Collection collection, int pagesDone, int pagesTotal)
{
    QString message;
    switch (collection) {
    case WordPressAPI::Collection::Posts:
        message = windowText("正在获取文章：第 %1/%2 页");
        break;
    case WordPressAPI::Collection::Categories:
        message = windowText("正在获取分类：第 %1/%2 页");
        break;
    case WordPressAPI::Collection::Tags:
        message = windowText("正在获取标签：第 %1/%2 页");
        break;
    case WordPressAPI::Collection::Pages:
        message = windowText("正在获取页面：第 %1/%2 页");
        break;
    }
    // The part before the page numbers names this collection's messages.
    const QString own = message.left(message.indexOf(QLatin1String("%1")));
    if (pagesDone < pagesTotal) {
        status->showMessage(message.arg(pagesDone + 1).arg(pagesTotal));
        return;
    }
    // This fetch is over, with its list or its errors. The fetches of posts, categories and
    // tags run side by side: another one's message stays.
    if (status->currentMessage().startsWith(own))
        status->clearMessage();
}

bool RemoteActions::publish()
{
    if (!editor.publish())
        return false;
    sync();
    return true;
}

void RemoteActions::deleteCurrentPost()
{
    const Post *current = editor.post();
    if (!current || current->getId() == -1) {
        QMessageBox::warning(
            window, windowText("删除错误"), windowText("请先选择一篇文章进行删除。"));
        return;
    }
    // The question's event loop may deliver answers that change the current post.
    const Post target = *current;

    // A post with a copy on the site asks about that copy too.
    SyncQuestions::DeleteChoice choice = SyncQuestions::DeleteChoice::LocalOnly;
    const std::optional<Site> site = DatabaseManager::instance()->site(currentSite());
    if (target.hasRemoteId() && site) {
        choice = SyncQuestions::askToDeleteWithSiteCopy(window, SiteChooser::label(*site));
        if (choice == SyncQuestions::DeleteChoice::Cancel)
            return;
    } else if (QMessageBox::question(window, windowText("确认删除"),
                   windowText("您确定要删除这篇文章吗？此操作无法撤销。"),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
        != QMessageBox::Yes) {
        return;
    }

    if (!DatabaseManager::instance()->deletePost(target.getId())) {
        QMessageBox::warning(
            window, windowText("删除失败"), windowText("无法删除文章。请稍后再试。"));
        return;
    }

    if (choice == SyncQuestions::DeleteChoice::Everywhere) {
        withShownConnection([this, target](const SiteConnection &connection) {
            if (connection.isComplete())
                engineFor(connection)->deleteRemote(
                    target.getId(), target.getRemoteId(), target.getType());
        });
    }

    lists.reloadPosts();
    if (editor.post() && editor.post()->getId() == target.getId())
        editor.clear();
    QMessageBox::information(window, windowText("删除成功"), windowText("文章已成功删除。"));
}

// The site's answer to a sync has been stored on the post it was sent for; the editor's post
// takes it only when the editor still shows that post.
void RemoteActions::onPostSent(quint64 tag, const Post &stored, const Post &answer, bool updated)
{
    if (editor.holds(tag)) {
        Post *current = editor.post();
        // A post sent before it was stored has a row now; its next save updates that row
        // rather than adding a second one.
        if (current->getId() == -1 && stored.getId() != -1)
            current->setId(stored.getId());
        current->setRemoteId(answer.getRemoteId());
        current->setSiteStatus(stored.getSiteStatus());
        current->setSiteModified(stored.getSiteModified());
        current->setSiteFeaturedMediaId(stored.getSiteFeaturedMediaId());
        current->setParentId(stored.getParentId());
        current->setMenuOrder(stored.getMenuOrder());
        OutgoingContent::takeStoredState(*current, stored);
        if (updated) {
            current->setTitle(stored.getTitle());
            current->setContent(stored.getContent());
            current->setExcerpt(stored.getExcerpt());
            current->setPublishDate(stored.getPublishDate());
            current->setStatus(stored.getStatus());
            current->setCategories(stored.getCategories());
            current->setTags(stored.getTags());
        }
        // The settings group shows what the site answered (a slug it made, say).
        editor.showPostSettings();
    }

    lists.reloadPosts();
    SiteStatus held = answer.getSiteStatus();
    // An answer that leaves the status out leaves the post as it was sent.
    if (held == SiteStatus::None)
        held = stored.getSiteStatus();
    if (held == SiteStatus::None)
        held
            = stored.getStatus() == PostStatus::Published ? SiteStatus::Publish : SiteStatus::Draft;
    const QString remoteId = QString::number(answer.getRemoteId());
    if (held == SiteStatus::Publish) {
        QMessageBox::information(window, updated ? windowText("更新成功") : windowText("发布成功"),
            (updated ? windowText("文章已成功更新到WordPress。\n远程ID: %1")
                     : windowText("文章已成功发布到WordPress。\n远程ID: %1"))
                .arg(remoteId));
    } else {
        // Say how the site holds it when that is not for everyone to read.
        const QString holding = updated
            ? windowText("文章已成功更新到WordPress，站点上为%1。\n远程ID: %2")
            : windowText("文章已同步到WordPress，站点上为%1。\n远程ID: %2");
        QMessageBox::information(window, updated ? windowText("更新成功") : windowText("同步成功"),
            holding.arg(siteHolding(held, answer.getPublishDate()), remoteId));
    }
    // What the site did to the text is the writer's to take or leave.
    if (const std::optional<Post> settled = ContentQuestions::settleAfterSend(window, stored)) {
        if (editor.holds(tag))
            editor.load(*settled);
        lists.reloadPosts();
    }
}

void RemoteActions::onSendFailed(quint64 tag, const QStringList &errors)
{
    Q_UNUSED(tag) // nothing was stored: the post stays as it was, with its unsent changes
    showFailure(windowText("同步失败"), errors);
}

void RemoteActions::onSendConflict(quint64 tag, const Post &local, const Post &siteVersion)
{
    // The question is about the post of the engine that asked, whatever is shown by then.
    const QPointer<SyncEngine> engine = qobject_cast<SyncEngine *>(sender());
    switch (SyncQuestions::askAboutConflict(window, local, siteVersion)) {
    case SyncQuestions::ConflictChoice::Overwrite:
        if (engine)
            engine->sendOverwriting(local, tag);
        return;
    case SyncQuestions::ConflictChoice::TakeSite: {
        if (!engine)
            return;
        const Post stored = engine->takeSiteVersion(local.getId(), siteVersion);
        if (stored.getId() == -1) {
            QMessageBox::warning(
                window, windowText("保存失败"), windowText("无法保存站点上的版本。请稍后再试。"));
            return;
        }
        if (editor.holds(tag))
            editor.load(stored);
        lists.reloadPosts();
        return;
    }
    case SyncQuestions::ConflictChoice::Cancel:
        return;
    }
}

void RemoteActions::onRemoteMissing(quint64 tag, const Post &local)
{
    const QPointer<SyncEngine> engine = qobject_cast<SyncEngine *>(sender());
    if (SyncQuestions::askToCreateAnew(window, local) && engine)
        engine->sendAsNew(local, tag);
}
