#include "quillmate.h"

#include "api/wordpressapi.h"
#include "model/post.h"
#include "settings/apisettings.h"
#include "storage/databasemanager.h"
#include "storage/recoverystore.h"
#include "sync/syncengine.h"
#include "ui/imageupload.h"
#include "ui/recoverykeeper.h"
#include "ui/settingsdialog.h"
#include "ui/syncquestions.h"
#include "ui/uisupport.h"
#include "ui/windowhabits.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QShortcut>
#include <QSplitter>
#include <QSqlDatabase>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

// The icons live in the static ui library; without this reference the linker may drop them.
// Q_INIT_RESOURCE has to be used outside any namespace.
static void initQuillmateResources()
{
    Q_INIT_RESOURCE(quillmate);
}

using UiSupport::configureClient;
using UiSupport::isComplete;
using UiSupport::userName;

Quillmate::Quillmate(QWidget *parent)
    : QMainWindow(parent)
{
    initQuillmateResources();
    ui.setupUi(this);

    qCDebug(lcUi) << "QSettings组织名:" << QCoreApplication::organizationName();
    qCDebug(lcUi) << "QSettings应用名:" << QCoreApplication::applicationName();

    WordPressAPI *api = WordPressAPI::instance();
    sync = new SyncEngine(api, DatabaseManager::instance(), this);
    connect(sync, &SyncEngine::fetchProgress, this, &Quillmate::onFetchProgress);
    connect(sync, &SyncEngine::termsChanged, this, &Quillmate::onTermsChanged);
    connect(sync, &SyncEngine::fetchFinished, this, &Quillmate::onFetchFinished);
    connect(sync, &SyncEngine::fetchFailed, this, &Quillmate::onFetchFailed);
    connect(sync, &SyncEngine::fetchCancelled, this, &Quillmate::onFetchCancelled);
    connect(sync, &SyncEngine::postSent, this, &Quillmate::onPostSent);
    connect(sync, &SyncEngine::sendFailed, this, &Quillmate::onSendFailed);
    connect(sync, &SyncEngine::conflict, this, &Quillmate::onSendConflict);
    connect(sync, &SyncEngine::remoteMissing, this, &Quillmate::onRemoteMissing);
    connect(sync, &SyncEngine::remoteDeleted, this, &Quillmate::onPostDeleted);
    connect(sync, &SyncEngine::deleteFailed, this, &Quillmate::onDeleteFailed);
    // Posts fetched by someone else, the settings dialog's connection test, are stored too.
    connect(api, &WordPressAPI::postsReceived, this, &Quillmate::onPostsReceived);

    imageUpload = new ImageUpload(this, ui.titleEdit, [this] {
        return ImageUpload::EditorPost { currentPost != nullptr,
            currentPost ? currentPost->getId() : -1, postSerial };
    });
    connect(imageUpload, &ImageUpload::imageForEditor, this, &Quillmate::applyUploadedImage);

    setMinimumSize(640, 480);

    editorScrollArea = ui.moveEditorIntoScrollArea();

    // Above the lists, beside their tabs: both lists show what matches as the user types.
    searchEdit = new QLineEdit(ui.sidebarTabs);
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    searchEdit->setPlaceholderText(tr("搜索文章"));
    searchEdit->setToolTip(tr("按标题、正文和摘要中的字词筛选两个列表（中文两个字以上即可）"));
    searchEdit->setClearButtonEnabled(true);
    ui.sidebarTabs->setCornerWidget(searchEdit, Qt::TopRightCorner);
    // The lists follow once typing pauses, not at every key.
    auto *searchPause = new QTimer(this);
    searchPause->setSingleShot(true);
    searchPause->setInterval(150);
    connect(searchEdit, &QLineEdit::textChanged, searchPause, qOverload<>(&QTimer::start));
    connect(searchPause, &QTimer::timeout, this, [this] {
        lists.setSearch(searchEdit->text());
        loadPublishedPosts();
        loadDrafts();
    });
    auto *find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        searchEdit->setFocus(Qt::ShortcutFocusReason);
        searchEdit->selectAll();
    });

    // A fetch of a large site takes a while; the user can stop it. Posts are stored when the
    // last page is in, so a stopped fetch changes nothing here.
    cancelFetchButton = new QPushButton(tr("取消获取"), statusBar());
    cancelFetchButton->setObjectName(QStringLiteral("cancelFetchButton"));
    cancelFetchButton->setToolTip(tr("停止正在进行的获取，本机的文章不会改变"));
    cancelFetchButton->hide();
    statusBar()->addPermanentWidget(cancelFetchButton);
    connect(cancelFetchButton, &QPushButton::clicked, sync, &SyncEngine::cancelFetch);

    // A date edit or combo box only shares its row's spare width with the widget beside it, so
    // the date would sit halfway across the editor and the category box would be half a row
    // wide next to a stretched button. Let both take the width, as the line edits do.
    ui.publishDateEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ui.categoryCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    if (auto *titleEdit = ui.editorContainer->findChild<QLineEdit *>(QStringLiteral("titleEdit"))) {
        qCDebug(lcUi) << "找到标题输入框";
        titleEdit->setEnabled(true);
        titleEdit->setPlaceholderText(tr("请在此输入文章标题"));
    }

    // Before the editor is first cleared: what it records as unchanged is the date as shown.
    habits = new WindowHabits(this, ui);
    editor.setupCategoryTagButtons();
    clearEditor();

    recovery = new RecoveryKeeper(
        ui, [this] { return unsavedWork(); }, this);
    // Offered once the window is up: a box before it would have nothing to sit on.
    QMetaObject::invokeMethod(this, &Quillmate::offerRecovery, Qt::QueuedConnection);

    // Show what is already stored on this computer straight away, rather than only after the
    // first save or fetch. A store that could not be opened has nothing to show; asking it
    // would only add driver warnings to the log.
    if (QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen()) {
        loadPublishedPosts();
        loadDrafts();
        loadCategories();
        loadTags();
    }
}

Quillmate::~Quillmate()
{
    // A window that goes away in order has had its work saved or dropped on the user's word;
    // only a crash or a kill leaves the copy for the next start.
    recovery->discard();
    // No late answer may reach a window that is going away.
    disconnect(WordPressAPI::instance(), nullptr, this, nullptr);
    currentPost.reset();
    DatabaseManager::instance()->close();
}

void Quillmate::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The first layout gives the lists a quarter and the editor the rest, unless the split
    // the user left last time came back; later resizes keep whatever split the user dragged.
    if (!splitterPlaced) {
        splitterPlaced = true;
        const int width = event->size().width();
        if (!habits->splitterRestored())
            ui.mainSplitter->setSizes(
                { static_cast<int>(width * 0.25), static_cast<int>(width * 0.75) });
    }
    if (editorScrollArea) {
        editorScrollArea->updateGeometry();
        if (QWidget *content = editorScrollArea->widget())
            content->updateGeometry();
    }
}

void Quillmate::closeEvent(QCloseEvent *event)
{
    if (offerToSaveChanges()) {
        habits->save();
        event->accept();
    } else {
        event->ignore();
    }
}

void Quillmate::on_actionNew_triggered()
{
    if (!offerToSaveChanges())
        return;

    clearEditor();

    currentPost = std::make_unique<Post>();
    ++postSerial;
    currentPost->setAuthor(userName());
    currentPost->setPublishDate(QDateTime::currentDateTime());

    editor.prepareNewPost();
    loadCategories();
    loadTags();
    editor.enableTermEditing();

    isSaved = false;
}

void Quillmate::on_actionOpen_triggered()
{
    QListWidget *list
        = ui.sidebarTabs->currentIndex() == 0 ? ui.postsListWidget : ui.draftsListWidget;
    if (QListWidgetItem *item = list->currentItem())
        openListEntry(item);
}

void Quillmate::on_actionSave_triggered()
{
    saveCurrentPost();
}

void Quillmate::on_actionExit_triggered()
{
    close();
}

void Quillmate::on_postsListWidget_itemClicked(QListWidgetItem *item)
{
    openListEntry(item);
}

void Quillmate::on_draftsListWidget_itemClicked(QListWidgetItem *item)
{
    openListEntry(item);
}

void Quillmate::on_saveButton_clicked()
{
    saveCurrentPost();
}

void Quillmate::on_cancelButton_clicked()
{
    if (offerToSaveChanges())
        clearEditor();
}

void Quillmate::on_addCategoryButton_clicked()
{
    if (editor.addTypedCategory(currentPost.get()))
        saveCurrentPost();
}

void Quillmate::on_removeCategoryButton_clicked()
{
    editor.removeSelectedCategory(currentPost.get());
}

void Quillmate::on_addTagButton_clicked()
{
    if (editor.addTypedTag(currentPost.get()))
        saveCurrentPost();
}

void Quillmate::on_removeTagButton_clicked()
{
    editor.removeSelectedTag(currentPost.get());
}

void Quillmate::on_actionDelete_triggered()
{
    deleteCurrentPost();
}

void Quillmate::on_deleteButton_clicked()
{
    deleteCurrentPost();
}

void Quillmate::on_actionPublish_triggered()
{
    publishCurrentPost();
}

void Quillmate::on_publishButton_clicked()
{
    publishCurrentPost();
}

void Quillmate::on_actionFetch_triggered()
{
    const ApiSettings settings = ApiSettings::load();
    qCDebug(lcUi) << "API设置：" << settings.url << settings.username
                  << (settings.password.isEmpty() ? "密码为空" : "密码已设置");

    if (!isComplete(settings)) {
        const QString unset = tr("未设置");
        // One pass over the three markers, so that a "%2" typed into the address stays.
        const QString summary
            = tr("请先在设置中配置WordPress API信息。\n\nURL: %1\n用户名: %2\n密码: "
                 "%3\n\n请点击\"设置\"菜单，完成API配置。")
                  .arg(settings.url.isEmpty() ? unset : settings.url,
                      settings.username.isEmpty() ? unset : settings.username,
                      settings.password.isEmpty() ? unset : tr("已设置"));
        showPlainBox(QMessageBox::Warning, tr("API设置缺失"), summary);
        // The user starts the fetch again once the settings are complete.
        runSettingsDialog();
        return;
    }

    configureClient(settings);
    sync->fetch();
    cancelFetchButton->setVisible(sync->isFetching());
    loadCategories();
    loadTags();
}

void Quillmate::on_actionSync_triggered()
{
    if (!currentPost) {
        QMessageBox::warning(this, tr("同步错误"), tr("请先选择一篇文章进行同步。"));
        return;
    }
    const ApiSettings settings = ApiSettings::load();
    if (!isComplete(settings)) {
        QMessageBox::warning(this, tr("API设置缺失"), tr("请先在设置中配置WordPress API信息。"));
        return;
    }
    if (sync->isSending(currentPost->getId(), postSerial)) {
        QMessageBox::information(
            this, tr("正在同步"), tr("这篇文章正在同步，请等站点回复后再试。"));
        return;
    }
    configureClient(settings);

    // Syncing publishes; the post in the editor keeps its own status until the answer comes.
    Post sent = *currentPost;
    sent.setStatus(PostStatus::Published);
    // The editor's post is named by its serial: the answer finds it, or knows it is gone.
    sync->send(sent, postSerial);
}

void Quillmate::on_actionSettings_triggered()
{
    runSettingsDialog();
}

void Quillmate::on_actionAbout_triggered()
{
    QMessageBox::about(this, tr("关于羽笺"),
        tr("羽笺 (Quillmate)\n\n"
           "一个写博客的桌面小工具：文章保存在本机的数据库中，可以离线撰写和修改；"
           "通过 WordPress REST API 获取、同步、发布和删除网站上的文章，并上传特色图片。"));
}

void Quillmate::on_uploadImageButton_clicked()
{
    imageUpload->start();
}

void Quillmate::onPostsReceived(const QList<Post> &posts)
{
    // The engine's own fetch reports through fetchFinished().
    if (sync->isAnswering())
        return;
    showFetchResult(sync->storeFetchedPosts(posts), {});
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

void Quillmate::applyUploadedImage(const QString &url, int mediaId)
{
    ui.featuredImageUrlEdit->setText(url);
    if (currentPost) {
        currentPost->setFeaturedImageUrl(url);
        currentPost->setFeaturedMediaId(mediaId);
        if (DatabaseManager::instance()->savePost(*currentPost)
            && DatabaseManager::instance()->setUnsentChanges(currentPost->getId(), true)) {
            qCDebug(lcUi).nospace() << "已更新文章的特色图片URL: " << url;
            // The stored post holds this URL now; it is no unsaved change.
            savedState.featuredImageUrl = url;
        } else {
            qCWarning(lcUi) << "保存特色图片URL失败";
        }
    } else {
        qCWarning(lcUi) << "警告: 当前没有正在编辑的文章，特色图片URL将不会被保存";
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

    const ApiSettings settings = ApiSettings::load();
    if (isComplete(settings) && target.hasRemoteId()) {
        configureClient(settings);
        sync->deleteRemote(target.getId(), target.getRemoteId());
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
    switch (SyncQuestions::askAboutConflict(this, local, siteVersion)) {
    case SyncQuestions::ConflictChoice::Overwrite:
        sync->sendOverwriting(local, tag);
        return;
    case SyncQuestions::ConflictChoice::TakeSite: {
        const Post stored = sync->takeSiteVersion(local.getId(), siteVersion);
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
    if (SyncQuestions::askToCreateAnew(this, local))
        sync->sendAsNew(local, tag);
}

void Quillmate::runSettingsDialog()
{
    SettingsDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        ui.authorEdit->setText(userName());
}

void Quillmate::showPlainBox(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    UiSupport::showPlainBox(this, icon, title, text);
}

void Quillmate::clearEditor()
{
    editor.clear();
    currentPost.reset();
    ++postSerial;
    isSaved = false;
    savedState = editorState();
}

void Quillmate::loadPublishedPosts()
{
    lists.loadPublishedPosts();
}

void Quillmate::loadDrafts()
{
    lists.loadDrafts();
}

void Quillmate::openListEntry(QListWidgetItem *item)
{
    // A placeholder entry carries no id and names no post.
    if (!item || !item->data(Qt::UserRole).isValid())
        return;
    // Saving from the prompt refills the lists and deletes the entry, so read it first.
    const int id = item->data(Qt::UserRole).toInt();
    if (!offerToSaveChanges())
        return;
    loadPostToEditor(DatabaseManager::instance()->getPostById(id));
}

void Quillmate::loadPostToEditor(const Post &post)
{
    editor.show(post);
    currentPost = std::make_unique<Post>(post);
    ++postSerial;
    isSaved = true;
    savedState = editorState();
}

void Quillmate::loadCategories()
{
    lists.loadCategories();
}

void Quillmate::loadTags()
{
    lists.loadTags();
}

bool Quillmate::saveCurrentPost()
{
    if (!currentPost) {
        currentPost = std::make_unique<Post>();
        ++postSerial;
        currentPost->setStatus(PostStatus::Draft);
        currentPost->setPublishDate(QDateTime::currentDateTime());
        // Names added while no post was current are in the lists only; they belong to the post
        // this save creates.
        currentPost->setCategories(editor.categories());
        currentPost->setTags(editor.tags());
    }

    auto *titleEdit = editor.titleEdit();
    const QString title = titleEdit->text().trimmed();
    if (title.isEmpty()) {
        QMessageBox::warning(this, tr("标题为空"), tr("请输入文章标题后再保存。"));
        titleEdit->setFocus();
        return false;
    }

    const PostStatus before = currentPost->getStatus();
    editor.writeTo(*currentPost);
    // Clearing the draft box publishes the post, on the site too, whatever it held it as.
    if (before == PostStatus::Draft && currentPost->getStatus() == PostStatus::Published)
        currentPost->setSiteStatus(QStringLiteral("publish"));
    // An emptied image field takes the image off the site's post as well.
    if (currentPost->getFeaturedImageUrl().isEmpty() && currentPost->getFeaturedMediaId() > 0)
        currentPost->setFeaturedMediaId(0);

    DatabaseManager *store = DatabaseManager::instance();
    // A post whose changes are not marked as unsent could be overwritten by the next fetch,
    // so the save only counts once the mark is stored too.
    if (!store->savePost(*currentPost) || !store->setUnsentChanges(currentPost->getId(), true)) {
        QMessageBox::warning(this, tr("保存失败"), tr("无法保存文章。请稍后再试。"));
        return false;
    }
    // The store keeps a post's links when its list is empty; here an empty list means the
    // user removed the last one, and that must stick.
    if (currentPost->getCategories().isEmpty())
        store->removePostCategories(currentPost->getId());
    if (currentPost->getTags().isEmpty())
        store->removePostTags(currentPost->getId());

    isSaved = true;
    savedState = editorState();
    recovery->discard();
    loadPublishedPosts();
    loadDrafts();
    QMessageBox::information(this, tr("保存成功"), tr("文章已成功保存。"));
    return true;
}

// Asks whether to save before the editor's content is replaced or dropped. Returns whether
// the caller may go on. A post never stored always asks; otherwise only edits made since the
// post was loaded, saved or the editor cleared do.
bool Quillmate::offerToSaveChanges()
{
    const bool neverStored = currentPost && !isSaved;
    if (!neverStored && editorState() == savedState)
        return true;

    const QMessageBox::StandardButton answer
        = QMessageBox::question(this, tr("保存更改"), tr("您有未保存的更改。是否保存？"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::NoButton);
    switch (answer) {
    case QMessageBox::Yes:
        return saveCurrentPost();
    case QMessageBox::No:
        recovery->discard();
        return true;
    default:
        return false;
    }
}

Quillmate::EditorState Quillmate::editorState() const
{
    return editor.state();
}

// The editor's post with what the editor shows, when that is not what the store holds.
std::optional<Post> Quillmate::unsavedWork() const
{
    const bool neverStored = currentPost && !isSaved;
    if (!neverStored && editorState() == savedState)
        return std::nullopt;
    Post post = currentPost ? *currentPost : Post();
    editor.writeTo(post);
    return post;
}

void Quillmate::offerRecovery()
{
    DatabaseManager *store = DatabaseManager::instance();
    const std::optional<Post> copy = store->recovery()->load();
    if (!copy)
        return;
    const QString title
        = copy->getTitle().trimmed().isEmpty() ? tr("（无标题）") : copy->getTitle();
    const QMessageBox::StandardButton answer = QMessageBox::question(this, tr("恢复未保存的内容"),
        tr("羽笺上次没有正常关闭，编辑器中有尚未保存的内容：\n\n%1\n\n是否恢复到编辑器？"
           "选择“否”将丢弃这些内容。")
            .arg(title),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes) {
        recovery->discard();
        return;
    }
    // The stored post, when there is one, is what the recovered text has not been saved over.
    const Post stored = copy->getId() != -1 ? store->getPostById(copy->getId()) : Post();
    if (stored.getId() != -1) {
        loadPostToEditor(stored);
    } else {
        clearEditor();
        currentPost = std::make_unique<Post>(*copy);
        currentPost->setId(-1);
        ++postSerial;
        isSaved = false;
    }
    editor.show(*copy);
    statusBar()->showMessage(tr("已恢复上次未保存的内容，请记得保存。"), 10000);
}
