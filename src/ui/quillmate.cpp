#include "quillmate.h"

#include "api/wordpressapi.h"
#include "model/post.h"
#include "settings/apisettings.h"
#include "storage/databasemanager.h"
#include "ui/imageupload.h"
#include "ui/settingsdialog.h"
#include "ui/uisupport.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QSqlDatabase>
#include <QStatusBar>
#include <QTabWidget>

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
    api->setTermDirectory(DatabaseManager::instance()->termDirectory());
    connect(api, &WordPressAPI::postsReceived, this, &Quillmate::onPostsReceived);
    connect(api, &WordPressAPI::postCreated, this, &Quillmate::onPostCreated);
    connect(api, &WordPressAPI::postUpdated, this, &Quillmate::onPostUpdated);
    connect(api, &WordPressAPI::postDeleted, this, &Quillmate::onPostDeleted);
    connect(api, &WordPressAPI::categoriesReceived, this, &Quillmate::onCategoriesReceived);
    connect(api, &WordPressAPI::tagsReceived, this, &Quillmate::onTagsReceived);
    connect(api, &WordPressAPI::mediaUploaded, this, &Quillmate::onMediaUploaded);
    connect(api, &WordPressAPI::error, this, &Quillmate::onApiError);
    connect(api, &WordPressAPI::fetchProgress, this, &Quillmate::onFetchProgress);
    connect(api, &WordPressAPI::categoryCreated, this, &Quillmate::onCategoryCreated);
    connect(api, &WordPressAPI::tagCreated, this, &Quillmate::onTagCreated);

    imageUpload = new ImageUpload(this, ui.titleEdit, [this] {
        return ImageUpload::EditorPost { currentPost != nullptr,
            currentPost ? currentPost->getId() : -1, postSerial };
    });
    connect(imageUpload, &ImageUpload::imageForEditor, this, &Quillmate::applyUploadedImage);
    connect(imageUpload, &ImageUpload::discardingErrorsChanged, this,
        [this](bool discarding) { discardingUploadErrors = discarding; });

    setMinimumSize(640, 480);

    editorScrollArea = ui.moveEditorIntoScrollArea();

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

    editor.setupCategoryTagButtons();
    clearEditor();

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
    // No late answer may reach a window that is going away.
    disconnect(WordPressAPI::instance(), nullptr, this, nullptr);
    currentPost.reset();
    DatabaseManager::instance()->close();
}

void Quillmate::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Every resize gives the lists a quarter and the editor the rest, whatever was dragged.
    const int width = event->size().width();
    ui.mainSplitter->setSizes({ static_cast<int>(width * 0.25), static_cast<int>(width * 0.75) });
    if (editorScrollArea) {
        editorScrollArea->updateGeometry();
        if (QWidget *content = editorScrollArea->widget())
            content->updateGeometry();
    }
}

void Quillmate::closeEvent(QCloseEvent *event)
{
    if (offerToSaveChanges())
        event->accept();
    else
        event->ignore();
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
    WordPressAPI *api = WordPressAPI::instance();
    // The posts come once both term lists have arrived (or failed), so that their term ids
    // find the names the site gives them instead of placeholders.
    termFetchesRunning += 2;
    postsAwaitTerms = true;
    api->fetchCategories();
    api->fetchTags();
    loadCategories();
    loadTags();
}

void Quillmate::termFetchEnded()
{
    if (termFetchesRunning > 0)
        --termFetchesRunning;
    if (termFetchesRunning > 0 || !postsAwaitTerms)
        return;
    postsAwaitTerms = false;
    WordPressAPI::instance()->fetchPosts();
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
    configureClient(settings);

    syncedPostId = currentPost->getId();
    syncedSerial = postSerial;
    // Syncing publishes; the post in the editor keeps its own status until the answer comes.
    Post sent = *currentPost;
    sent.setStatus(1);
    // A post the site already has is always sent as an update of that copy, a local draft
    // too: sending it as new would add another copy on the site each time.
    if (sent.hasRemoteId()) {
        qCDebug(lcUi) << "更新远程文章: 本地ID=" << sent.getId() << "远程ID=" << sent.getRemoteId();
        WordPressAPI::instance()->updatePost(sent);
    } else {
        qCDebug(lcUi) << "创建远程文章: 本地ID=" << sent.getId();
        WordPressAPI::instance()->createPost(sent);
    }
    syncedAuthor = sent.getAuthor();
    syncedFeaturedImageUrl = sent.getFeaturedImageUrl();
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
    qCDebug(lcUi).nospace() << "从API接收到 " << posts.size() << " 篇文章，开始保存到数据库...";
    DatabaseManager *store = DatabaseManager::instance();
    // One transaction for the whole page: a page is stored at once or not at all. Should the
    // batch not start (the store is not open), each post is still stored on its own.
    const bool batched = store->beginBatch();
    int saved = 0;
    int keptLocal = 0;
    QList<int> updatedIds;
    for (const Post &post : posts) {
        qCDebug(lcUi) << "处理文章: ID=" << post.getId() << "标题=" << post.getTitle()
                      << "状态=" << post.getStatus();
        Post copy = post;
        // A post fetched before is the same post again: it updates its local copy rather
        // than adding another, unless that copy holds changes not sent to the site yet.
        bool found = false;
        const int localId = store->findPostIdByRemoteId(post.getRemoteId(), &found);
        bool read = found;
        const bool unsent = read && localId != -1 && store->hasUnsentChanges(localId, &read);
        if (!read) {
            qCDebug(lcUi) << "保存文章失败: ID=" << post.getId() << "标题=" << post.getTitle();
            continue;
        }
        if (unsent) {
            qCDebug(lcUi) << "保留有未同步修改的本地文章: 本地ID=" << localId
                          << "远程ID=" << post.getRemoteId();
            ++keptLocal;
            continue;
        }
        if (localId != -1) {
            // The site sends its author as a number and the featured image as a media id; the
            // local copy's name and image address stay unless the site sent its own.
            const Post local = store->getPostById(localId);
            copy.setId(localId);
            if (copy.getAuthor().isEmpty())
                copy.setAuthor(local.getAuthor());
            if (copy.getFeaturedImageUrl().isEmpty())
                copy.setFeaturedImageUrl(local.getFeaturedImageUrl());
        }
        if (store->savePost(copy)) {
            ++saved;
            if (localId != -1)
                updatedIds.append(localId);
        } else {
            qCDebug(lcUi) << "保存文章失败: ID=" << post.getId() << "标题=" << post.getTitle();
        }
    }
    const bool committed = !batched || store->commitBatch();
    if (!committed) {
        saved = 0;
        updatedIds.clear();
    }
    qCDebug(lcUi).nospace() << "成功保存 " << saved << " 篇文章到数据库";

    // The editor shows the site's version of a post it holds unchanged; edits the user has
    // not saved yet stay in the editor.
    if (currentPost && updatedIds.contains(currentPost->getId()) && isSaved
        && editorState() == savedState)
        loadPostToEditor(store->getPostById(currentPost->getId()));

    loadPublishedPosts();
    loadDrafts();
    if (!committed) {
        QMessageBox::warning(this, tr("保存失败"), tr("无法保存获取的文章。请稍后再试。"));
        return;
    }
    QString text = tr("成功获取并保存了 %1 篇文章。").arg(saved);
    if (keptLocal > 0)
        text += tr("\n有 %2 篇文章有尚未同步的本地修改，已保留本地版本。").arg(keptLocal);
    QMessageBox::information(this, tr("获取成功"), text);
}

void Quillmate::onPostCreated(const Post &post)
{
    applySentPost(post, false);
    QMessageBox::information(this, tr("发布成功"),
        tr("文章已成功发布到WordPress。\n远程ID: %1").arg(post.getRemoteId()));
}

void Quillmate::onPostUpdated(const Post &post)
{
    applySentPost(post, true);
    QMessageBox::information(this, tr("更新成功"),
        tr("文章已成功更新到WordPress。\n远程ID: %1").arg(post.getRemoteId()));
}

void Quillmate::onPostDeleted(int postId)
{
    loadPublishedPosts();
    loadDrafts();
    // The delete action has cleared the editor already. A post it shows now is another one,
    // even when it was given the deleted post's local id again.
    if (currentPost && currentPost->getId() == deletedPostId
        && currentPost->getRemoteId() == postId)
        clearEditor();
    QMessageBox::information(this, tr("删除成功"), tr("文章已成功删除。"));
}

void Quillmate::onCategoriesReceived(const QList<Category> &categories)
{
    qCDebug(lcUi) << "接收到" << categories.size() << "个分类";
    QList<int> siteIds;
    for (const Category &category : categories) {
        siteIds.append(category.getId());
        qCDebug(lcUi) << "保存分类: ID=" << category.getId() << "名称=" << category.getName();
        // Stored by name: a name already known keeps its local id, and learns the site's id.
        Category local(-1, category.getName());
        if (DatabaseManager::instance()->saveCategory(local) && category.getId() > 0)
            DatabaseManager::instance()->setCategoryRemoteId(local.getId(), category.getId());
    }
    // The whole list: a recorded id that is not in it belongs to a category the site deleted.
    DatabaseManager::instance()->keepCategoryRemoteIds(siteIds);
    loadCategories();
    if (currentPost) {
        ui.categoriesList->clear();
        ui.categoriesList->addItems(currentPost->getCategories());
    }
    termFetchEnded();
}

void Quillmate::onTagsReceived(const QList<Tag> &tags)
{
    qCDebug(lcUi) << "接收到" << tags.size() << "个标签";
    QList<int> siteIds;
    for (const Tag &tag : tags) {
        siteIds.append(tag.getId());
        qCDebug(lcUi) << "保存标签: ID=" << tag.getId() << "名称=" << tag.getName();
        Tag local(-1, tag.getName());
        if (DatabaseManager::instance()->saveTag(local) && tag.getId() > 0)
            DatabaseManager::instance()->setTagRemoteId(local.getId(), tag.getId());
    }
    DatabaseManager::instance()->keepTagRemoteIds(siteIds);
    loadTags();
    if (currentPost) {
        ui.tagsList->clear();
        ui.tagsList->addItems(currentPost->getTags());
    }
    termFetchEnded();
}

void Quillmate::onCategoryCreated(const Category &category)
{
    qCDebug(lcUi) << "站点已有分类: ID=" << category.getId() << "名称=" << category.getName();
    Category local(-1, category.getName());
    if (DatabaseManager::instance()->saveCategory(local))
        DatabaseManager::instance()->setCategoryRemoteId(local.getId(), category.getId());
}

void Quillmate::onTagCreated(const Tag &tag)
{
    qCDebug(lcUi) << "站点已有标签: ID=" << tag.getId() << "名称=" << tag.getName();
    Tag local(-1, tag.getName());
    if (DatabaseManager::instance()->saveTag(local))
        DatabaseManager::instance()->setTagRemoteId(local.getId(), tag.getId());
}

void Quillmate::onMediaUploaded(const QString &url, int mediaId)
{
    imageUpload->finish(url, mediaId);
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
            qCDebug(lcUi) << "保存特色图片URL失败";
        }
    } else {
        qCDebug(lcUi) << "警告: 当前没有正在编辑的文章，特色图片URL将不会被保存";
    }
}

void Quillmate::onApiError(const QString &errorMessage)
{
    if (discardingUploadErrors) {
        qCDebug(lcUi) << "上传已取消，不再提示:" << errorMessage;
        return;
    }
    showPlainBox(QMessageBox::Warning, tr("API错误"), tr("发生错误: %1").arg(errorMessage));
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
    // A term list that failed still lets the waiting posts go.
    if (pagesTotal == 0 && collection != WordPressAPI::Collection::Posts)
        termFetchEnded();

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

    currentPost->setStatus(1);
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
        deletedPostId = target.getId();
        WordPressAPI::instance()->deletePost(target.getRemoteId());
    }

    loadPublishedPosts();
    loadDrafts();
    if (currentPost && currentPost->getId() == target.getId())
        clearEditor();
    QMessageBox::information(this, tr("删除成功"), tr("文章已成功删除。"));
}

// Stores the site's version of a sent post over the post it was sent for, and hands it to
// the editor's post only when that is still the one in the editor.
void Quillmate::applySentPost(const Post &post, bool updated)
{
    const bool inEditor = currentPost && postSerial == syncedSerial;
    Post stored = post;
    bool store = true;

    if (syncedPostId != -1) {
        const Post row = DatabaseManager::instance()->getPostById(syncedPostId);
        if (row.getId() == -1) {
            // Deleted here while the request ran; storing it would bring it back.
            qCDebug(lcUi) << "本地文章已不存在，不保存远程结果: 本地ID=" << syncedPostId;
            store = false;
        } else {
            if (updated)
                qCDebug(lcUi) << "更新文章: 本地ID=" << syncedPostId
                              << "远程ID=" << post.getRemoteId();
            else
                qCDebug(lcUi).nospace() << "为当前文章设置远程ID: " << post.getRemoteId();
            // The reply carries neither the author's name nor the featured image.
            stored.setId(syncedPostId);
            stored.setAuthor(row.getAuthor());
            stored.setFeaturedImageUrl(row.getFeaturedImageUrl());
        }
    } else {
        // Sent before it was ever stored: the site's version becomes its first row.
        stored.setAuthor(syncedAuthor);
        stored.setFeaturedImageUrl(syncedFeaturedImageUrl);
    }
    // The site holds what was sent now: a later fetch may bring its version here again.
    if (store && DatabaseManager::instance()->savePost(stored))
        DatabaseManager::instance()->setUnsentChanges(stored.getId(), false);

    if (inEditor) {
        // A post sent before it was stored has a row now; its next save updates that row
        // rather than adding a second one.
        if (syncedPostId == -1 && store && stored.getId() != -1)
            currentPost->setId(stored.getId());
        currentPost->setRemoteId(post.getRemoteId());
        if (updated) {
            currentPost->setTitle(post.getTitle());
            currentPost->setContent(post.getContent());
            currentPost->setExcerpt(post.getExcerpt());
            currentPost->setPublishDate(post.getPublishDate());
            currentPost->setStatus(post.getStatus());
            currentPost->setCategories(post.getCategories());
            currentPost->setTags(post.getTags());
        }
    }

    loadPublishedPosts();
    loadDrafts();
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
        currentPost->setStatus(0);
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

    editor.writeTo(*currentPost);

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
        return true;
    default:
        return false;
    }
}

Quillmate::EditorState Quillmate::editorState() const
{
    return editor.state();
}
