// The main window's remote actions and what it shows of their outcome: fetch, sync, publish,
// delete, and the answers the sync engine reports back.

#include "quillmate.h"

#include "api/wordpressapi.h"
#include "storage/databasemanager.h"
#include "sync/syncengine.h"
#include "ui/settingsdialog.h"
#include "ui/syncquestions.h"
#include "ui/uisupport.h"

#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

void Quillmate::on_actionFetch_triggered()
{
    withShownConnection([this](const SiteConnection &connection) {
        qCDebug(lcUi) << "API设置：" << connection.address << connection.username
                      << (connection.password.isEmpty() ? "密码为空" : "密码已设置");

        if (!connection.isComplete()) {
            const QString unset = tr("未设置");
            // One pass over the three markers, so that a "%2" typed into the address stays.
            const QString summary
                = tr("请先在设置中配置WordPress API信息。\n\nURL: %1\n用户名: %2\n密码: "
                     "%3\n\n请点击\"设置\"菜单，完成API配置。")
                      .arg(connection.address.isEmpty() ? unset : connection.address,
                          connection.username.isEmpty() ? unset : connection.username,
                          connection.password.isEmpty() ? unset : tr("已设置"));
            showPlainBox(QMessageBox::Warning, tr("API设置缺失"), summary);
            // The user starts the fetch again once the settings are complete.
            runSettingsDialog();
            return;
        }

        SyncEngine *engine = engineFor(connection);
        engine->fetch();
        cancelFetchButton->setVisible(engine->isFetching());
        loadCategories();
        loadTags();
    });
}

void Quillmate::on_actionSync_triggered()
{
    if (!currentPost) {
        QMessageBox::warning(this, tr("同步错误"), tr("请先选择一篇文章进行同步。"));
        return;
    }
    const quint64 serial = postSerial;
    withShownConnection([this, serial](const SiteConnection &connection) {
        // The editor moved on to another post while the password was being read.
        if (!currentPost || postSerial != serial)
            return;
        if (!connection.isComplete()) {
            QMessageBox::warning(
                this, tr("API设置缺失"), tr("请先在设置中配置WordPress API信息。"));
            return;
        }
        SyncEngine *engine = engineFor(connection);
        if (engine->isSending(currentPost->getId(), postSerial)) {
            QMessageBox::information(
                this, tr("正在同步"), tr("这篇文章正在同步，请等站点回复后再试。"));
            return;
        }

        // Syncing publishes; the post in the editor keeps its own status until the answer
        // comes.
        Post sent = *currentPost;
        sent.setStatus(PostStatus::Published);
        // The editor's post is named by its serial: the answer finds it, or knows it is gone.
        engine->send(sent, postSerial);
    });
}

void Quillmate::onFetchFinished(const SyncEngine::FetchResult &result, const QStringList &errors)
{
    cancelFetchButton->hide();
    statusBar()->clearMessage();
    showFetchResult(result, errors);
}

void Quillmate::onFetchCancelled()
{
    cancelFetchButton->hide();
    loadCategories();
    loadTags();
    loadPublishedPosts();
    loadDrafts();
    statusBar()->showMessage(tr("已取消获取"), 5000);
}

void Quillmate::onFetchFailed(const QStringList &errors)
{
    cancelFetchButton->hide();
    statusBar()->clearMessage();
    loadCategories();
    loadTags();
    showFailure(tr("获取失败"), errors);
}

void Quillmate::showFetchResult(const SyncEngine::FetchResult &result, const QStringList &errors)
{
    DatabaseManager *store = DatabaseManager::instance();
    // The editor shows the site's version of a post it holds unchanged; edits the user has
    // not saved yet stay in the editor.
    if (currentPost && result.updatedIds.contains(currentPost->getId()) && isSaved
        && editorState() == savedState)
        loadPostToEditor(store->getPostById(currentPost->getId()));

    loadPublishedPosts();
    loadDrafts();
    // Nothing of the fetch reached the store (a failed commit, or every post refused, say
    // while another program holds the file's write lock): that is a failure, not "0 saved".
    if (!result.committed || (result.stored == 0 && result.failed > 0)) {
        QStringList all { tr("获取了 %1 篇文章，但无法保存到本机数据库：%2")
                              .arg(result.stored + result.failed)
                              .arg(result.failure) };
        all += errors;
        showFailure(tr("保存失败"), all);
        return;
    }
    QString text = tr("成功获取并保存了 %1 篇文章。").arg(result.stored);
    if (result.keptUnsent > 0)
        text += tr("\n有 %2 篇文章有尚未同步的本地修改，已保留本地版本。").arg(result.keptUnsent);
    bool warn = !errors.isEmpty();
    if (result.failed > 0) {
        text += tr("\n另有 %1 篇文章无法保存到本机数据库：%2")
                    .arg(result.failed)
                    .arg(result.failure);
        warn = true;
    }
    if (result.skipped > 0)
        text += tr("\n站点返回的 %1 项内容没有有效的ID，已跳过。").arg(result.skipped);
    if (!errors.isEmpty())
        text += tr("\n\n以下请求失败：\n") + UiSupport::joinMessages(errors);
    if (warn) {
        showPlainBox(QMessageBox::Warning, tr("获取成功"), text);
        return;
    }
    QMessageBox::information(this, tr("获取成功"), text);
}

void Quillmate::onPostDeleted(int localId, int remoteId)
{
    loadPublishedPosts();
    loadDrafts();
    // The delete action has cleared the editor already. A post it shows now is another one,
    // even when it was given the deleted post's local id again.
    if (currentPost && currentPost->getId() == localId && currentPost->getRemoteId() == remoteId)
        clearEditor();
    QMessageBox::information(this, tr("删除成功"), tr("文章已成功删除。"));
}

void Quillmate::onDeleteFailed(int localId, const QStringList &errors)
{
    Q_UNUSED(localId) // the local copy is gone already; only the site's stays
    showFailure(tr("删除失败"), errors);
}

void Quillmate::onTermsChanged()
{
    loadCategories();
    loadTags();
    if (currentPost) {
        ui.categoriesList->clear();
        ui.categoriesList->addItems(currentPost->getCategories());
        ui.tagsList->clear();
        ui.tagsList->addItems(currentPost->getTags());
    }
}

// One failed action, one box: everything its requests had to say, in the order it arose.
void Quillmate::showFailure(const QString &title, const QStringList &errors)
{
    showPlainBox(
        QMessageBox::Warning, title, tr("发生错误: %1").arg(UiSupport::joinMessages(errors)));
}

void Quillmate::onFetchProgress(WordPressAPI::Collection collection, int pagesDone, int pagesTotal)
{
    QString message;
    switch (collection) {
    case WordPressAPI::Collection::Posts:
        message = tr("正在获取文章：第 %1/%2 页");
        break;
    case WordPressAPI::Collection::Categories:
        message = tr("正在获取分类：第 %1/%2 页");
        break;
    case WordPressAPI::Collection::Tags:
        message = tr("正在获取标签：第 %1/%2 页");
        break;
    }
    // The part before the page numbers names this collection's messages.
    const QString own = message.left(message.indexOf(QLatin1String("%1")));
    if (pagesDone < pagesTotal) {
        statusBar()->showMessage(message.arg(pagesDone + 1).arg(pagesTotal));
        return;
    }
    // This fetch is over, with its list or its errors. The fetches of posts, categories and
    // tags run side by side: another one's message stays.
    if (statusBar()->currentMessage().startsWith(own))
        statusBar()->clearMessage();
}

bool Quillmate::publishCurrentPost()
{
    if (!saveCurrentPost())
        return false;

    currentPost->setStatus(PostStatus::Published);
    currentPost->setSiteStatus(QStringLiteral("publish"));
    if (!DatabaseManager::instance()->savePost(*currentPost)) {
        QMessageBox::warning(this, tr("发布失败"), tr("无法发布文章。请稍后再试。"));
        return false;
    }
    loadPublishedPosts();
    loadDrafts();
    on_actionSync_triggered();
    return true;
}

void Quillmate::deleteCurrentPost()
{
    if (!currentPost || currentPost->getId() == -1) {
        QMessageBox::warning(this, tr("删除错误"), tr("请先选择一篇文章进行删除。"));
        return;
    }
    // The question's event loop may deliver answers that change the current post.
    const Post target = *currentPost;

    const QMessageBox::StandardButton answer = QMessageBox::question(this, tr("确认删除"),
        tr("您确定要删除这篇文章吗？此操作无法撤销。"), QMessageBox::Yes | QMessageBox::No,
        QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return;

    if (!DatabaseManager::instance()->deletePost(target.getId())) {
        QMessageBox::warning(this, tr("删除失败"), tr("无法删除文章。请稍后再试。"));
        return;
    }

    if (target.hasRemoteId()) {
        withShownConnection([this, target](const SiteConnection &connection) {
            if (connection.isComplete())
                engineFor(connection)->deleteRemote(target.getId(), target.getRemoteId());
        });
    }

    loadPublishedPosts();
    loadDrafts();
    if (currentPost && currentPost->getId() == target.getId())
        clearEditor();
    QMessageBox::information(this, tr("删除成功"), tr("文章已成功删除。"));
}

// Stores the site's version of a sent post over the post it was sent for, and hands it to
// the editor's post only when that is still the one in the editor.
// The site's answer to a sync has been stored on the post it was sent for; the editor takes it
// only when it still shows that post.
void Quillmate::onPostSent(quint64 tag, const Post &stored, const Post &answer, bool updated)
{
    const bool inEditor = currentPost && postSerial == tag;
    if (inEditor) {
        // A post sent before it was stored has a row now; its next save updates that row
        // rather than adding a second one.
        if (currentPost->getId() == -1 && stored.getId() != -1)
            currentPost->setId(stored.getId());
        currentPost->setRemoteId(answer.getRemoteId());
        currentPost->setSiteStatus(stored.getSiteStatus());
        currentPost->setSiteModified(stored.getSiteModified());
        currentPost->setSiteFeaturedMediaId(stored.getSiteFeaturedMediaId());
        if (updated) {
            currentPost->setTitle(stored.getTitle());
            currentPost->setContent(stored.getContent());
            currentPost->setExcerpt(stored.getExcerpt());
            currentPost->setPublishDate(stored.getPublishDate());
            currentPost->setStatus(stored.getStatus());
            currentPost->setCategories(stored.getCategories());
            currentPost->setTags(stored.getTags());
        }
    }

    loadPublishedPosts();
    loadDrafts();
    QString text = updated ? tr("文章已成功更新到WordPress。\n远程ID: %1")
                           : tr("文章已成功发布到WordPress。\n远程ID: %1");
    text = text.arg(answer.getRemoteId());
    // A publish date still to come makes the site schedule the post rather than show it.
    if (answer.getSiteStatus() == QLatin1String("future"))
        text += tr("\n文章已定时，将于 %1 发布。")
                    .arg(answer.getPublishDate().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    QMessageBox::information(this, updated ? tr("更新成功") : tr("发布成功"), text);
}

void Quillmate::onSendFailed(quint64 tag, const QStringList &errors)
{
    Q_UNUSED(tag) // nothing was stored: the post stays as it was, with its unsent changes
    showFailure(tr("同步失败"), errors);
}

void Quillmate::onSendConflict(quint64 tag, const Post &local, const Post &siteVersion)
{
    // The question is about the post of the engine that asked, whatever is shown by then.
    const QPointer<SyncEngine> engine = qobject_cast<SyncEngine *>(sender());
    switch (SyncQuestions::askAboutConflict(this, local, siteVersion)) {
    case SyncQuestions::ConflictChoice::Overwrite:
        if (engine)
            engine->sendOverwriting(local, tag);
        return;
    case SyncQuestions::ConflictChoice::TakeSite: {
        if (!engine)
            return;
        const Post stored = engine->takeSiteVersion(local.getId(), siteVersion);
        if (stored.getId() == -1) {
            QMessageBox::warning(this, tr("保存失败"), tr("无法保存站点上的版本。请稍后再试。"));
            return;
        }
        if (currentPost && postSerial == tag)
            loadPostToEditor(stored);
        loadPublishedPosts();
        loadDrafts();
        return;
    }
    case SyncQuestions::ConflictChoice::Cancel:
        return;
    }
}

void Quillmate::onRemoteMissing(quint64 tag, const Post &local)
{
    const QPointer<SyncEngine> engine = qobject_cast<SyncEngine *>(sender());
    if (SyncQuestions::askToCreateAnew(this, local) && engine)
        engine->sendAsNew(local, tag);
}
