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
#include "ui/sitechooser.h"
#include "ui/uisupport.h"
#include "ui/windowhabits.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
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

using UiSupport::userName;

Quillmate::Quillmate(QWidget *parent)
    : QMainWindow(parent)
{
    initQuillmateResources();
    ui.setupUi(this);

    qCDebug(lcUi) << "QSettings组织名:" << QCoreApplication::organizationName();
    qCDebug(lcUi) << "QSettings应用名:" << QCoreApplication::applicationName();

    imageUpload = new ImageUpload(
        this, ui.titleEdit,
        [this] {
            return ImageUpload::EditorPost { currentPost != nullptr,
                currentPost ? currentPost->getId() : -1, postSerial };
        },
        [this](const SiteConnection &connection) { return engineFor(connection)->client(); });
    connect(imageUpload, &ImageUpload::imageForEditor, this, &Quillmate::applyUploadedImage);

    setMinimumSize(640, 480);

    editorScrollArea = ui.moveEditorIntoScrollArea();

    // Above the lists' tabs: both lists show what matches as the user types.
    searchEdit = new QLineEdit;
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    searchEdit->setPlaceholderText(tr("搜索文章"));
    searchEdit->setToolTip(tr("按标题、正文和摘要中的字词筛选两个列表（中文两个字以上即可）"));
    searchEdit->setClearButtonEnabled(true);
    ui.putAboveTabs(searchEdit);
    auto *clearSearch = new QAction(searchEdit);
    clearSearch->setShortcut(Qt::Key_Escape);
    clearSearch->setShortcutContext(Qt::WidgetShortcut);
    searchEdit->addAction(clearSearch);
    connect(clearSearch, &QAction::triggered, searchEdit, &QLineEdit::clear);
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
    connect(cancelFetchButton, &QPushButton::clicked, this, [this] {
        for (SyncEngine *engine : std::as_const(engines))
            engine->cancelFetch();
    });

    // Several blogs: the tool bar's site box and copying a post to another site, both hidden
    // while there is only one site.
    sites = new SiteChooser(this, ui.mainToolBar, [this] { return mayLeaveSite(); });
    connect(sites, &SiteChooser::siteChanged, this, &Quillmate::onSiteChanged);
    actionCopyToSite = new QAction(tr("复制到其他站点..."), this);
    actionCopyToSite->setObjectName(QStringLiteral("actionCopyToSite"));
    actionCopyToSite->setToolTip(tr("把编辑器中的文章复制为另一个站点的本机文章"));
    connect(actionCopyToSite, &QAction::triggered, this, &Quillmate::copyPostToSite);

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
        sites->start();
        offerCopyToSite();
        loadPublishedPosts();
        loadDrafts();
        loadCategories();
        loadTags();
    }
}

SyncEngine *Quillmate::engineFor(const SiteConnection &connection)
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
    connect(engine, &SyncEngine::fetchProgress, this, &Quillmate::onFetchProgress);
    connect(engine, &SyncEngine::termsChanged, this, &Quillmate::onTermsChanged);
    connect(engine, &SyncEngine::fetchFinished, this, &Quillmate::onFetchFinished);
    connect(engine, &SyncEngine::fetchFailed, this, &Quillmate::onFetchFailed);
    connect(engine, &SyncEngine::fetchCancelled, this, &Quillmate::onFetchCancelled);
    connect(engine, &SyncEngine::postSent, this, &Quillmate::onPostSent);
    connect(engine, &SyncEngine::sendFailed, this, &Quillmate::onSendFailed);
    connect(engine, &SyncEngine::conflict, this, &Quillmate::onSendConflict);
    connect(engine, &SyncEngine::remoteMissing, this, &Quillmate::onRemoteMissing);
    connect(engine, &SyncEngine::remoteDeleted, this, &Quillmate::onPostDeleted);
    connect(engine, &SyncEngine::deleteFailed, this, &Quillmate::onDeleteFailed);
    engines.insert(siteId, engine);
    return engine;
}

SyncEngine *Quillmate::shownEngine() const
{
    return engines.value(DatabaseManager::instance()->currentSite());
}

Quillmate::~Quillmate()
{
    // A window that goes away in order has had its work saved or dropped on the user's word;
    // only a crash or a kill leaves the copy for the next start.
    recovery->discard();
    // No late answer may reach a window that is going away.
    for (SyncEngine *engine : std::as_const(engines))
        engine->disconnect(this);
    currentPost.reset();
    DatabaseManager::instance()->close();
}

void Quillmate::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The first layout gives the lists the width of their longest entry and the editor the
    // rest, unless the split the user left last time came back; later resizes keep whatever
    // split the user dragged.
    if (!splitterPlaced) {
        splitterPlaced = true;
        const int width = event->size().width();
        // The editor keeps room for its rows of buttons.
        const int listsWidth = qMin(habits->listsWidth(), width - 400);
        if (!habits->splitterRestored())
            ui.mainSplitter->setSizes({ listsWidth, width - listsWidth });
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
    // The date just filled in is the new post's default, not an edit.
    savedState = editorState();
}

void Quillmate::on_actionOpen_triggered()
{
    const QListView *list
        = ui.sidebarTabs->currentIndex() == 0 ? ui.postsListWidget : ui.draftsListWidget;
    if (list->currentIndex().isValid())
        openListEntry(list->currentIndex());
}

void Quillmate::on_actionSave_triggered()
{
    saveCurrentPost();
}

void Quillmate::on_actionExit_triggered()
{
    close();
}

void Quillmate::on_postsListWidget_clicked(const QModelIndex &index)
{
    openListEntry(index);
}

void Quillmate::on_draftsListWidget_clicked(const QModelIndex &index)
{
    openListEntry(index);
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
    withShownConnection(
        [this](const SiteConnection &connection) { imageUpload->start(connection); });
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

void Quillmate::openListEntry(const QModelIndex &index)
{
    // A placeholder entry carries no id and names no post. Saving from the prompt reloads the
    // lists and so ends the index, so read the id first.
    const int id = PostLists::postIdAt(index);
    if (id < 0)
        return;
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
// the caller may go on. Only edits the user made since the post was loaded, saved, begun or
// the editor cleared ask; what the window filled in itself does not.
bool Quillmate::offerToSaveChanges()
{
    if (!editor.changedSince(savedState, currentPost && isSaved))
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
    if (!editor.changedSince(savedState, currentPost && isSaved))
        return std::nullopt;
    Post post = currentPost ? *currentPost : Post();
    editor.writeTo(post);
    return post;
}

void Quillmate::offerRecovery()
{
    DatabaseManager *store = DatabaseManager::instance();
    const std::optional<RecoveryStore::Copy> kept = store->recovery()->load();
    if (!kept)
        return;
    const Post &copy = kept->post;
    const QString title = copy.getTitle().trimmed().isEmpty() ? tr("（无标题）") : copy.getTitle();
    const QMessageBox::StandardButton answer = QMessageBox::question(this, tr("恢复未保存的内容"),
        tr("羽笺上次没有正常关闭，编辑器中有尚未保存的内容：\n\n%1\n\n是否恢复到编辑器？"
           "选择“否”将丢弃这些内容。")
            .arg(title),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes) {
        recovery->discard();
        return;
    }
    // The work goes back to the site it was written for, which need not be the one shown.
    if (kept->siteId > 0 && kept->siteId != sites->current() && store->site(kept->siteId))
        sites->switchTo(kept->siteId);
    // The stored post, when there is one, is what the recovered text has not been saved over.
    const Post stored = copy.getId() != -1 ? store->getPostById(copy.getId()) : Post();
    if (stored.getId() != -1) {
        loadPostToEditor(stored);
    } else {
        clearEditor();
        currentPost = std::make_unique<Post>(copy);
        currentPost->setId(-1);
        ++postSerial;
        isSaved = false;
    }
    editor.show(copy);
    statusBar()->showMessage(tr("已恢复上次未保存的内容，请记得保存。"), 10000);
}
