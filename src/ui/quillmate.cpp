#include "quillmate.h"

#include "storage/databasemanager.h"
#include "storage/recoverystore.h"
#include "ui/contentimages.h"
#include "ui/imageupload.h"
#include "ui/medialibrary.h"
#include "ui/posteditorpane.h"
#include "ui/postlistpane.h"
#include "ui/postpreview.h"
#include "ui/recoverykeeper.h"
#include "ui/remoteactions.h"
#include "ui/siteswitcher.h"
#include "ui/uisupport.h"
#include "ui/windowhabits.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QSqlDatabase>
#include <QStatusBar>
#include <QTextDocument>
#include <QToolBar>

// The icons live in the static ui library; without this reference the linker may drop them.
// Q_INIT_RESOURCE has to be used outside any namespace.
static void initQuillmateResources()
{
    Q_INIT_RESOURCE(quillmate);
}

Quillmate::Quillmate(QWidget *parent)
    : QMainWindow(parent)
{
    initQuillmateResources();
    ui.setupUi(this);

    qCDebug(lcUi) << "QSettings组织名:" << QCoreApplication::organizationName();
    qCDebug(lcUi) << "QSettings应用名:" << QCoreApplication::applicationName();

    // The featured image: chosen now, uploaded with the post when it is synced.
    imageUpload = new ImageUpload(this, [this] { return ui.contentEdit->toPlainText(); });
    connect(imageUpload, &ImageUpload::imageForEditor, this,
        [this](const QString &url, int mediaId) { editorPane->applyUploadedImage(url, mediaId); });

    setMinimumSize(640, 480);

    editorScrollArea = ui.moveEditorIntoScrollArea();

    // Above the lists' tabs: both lists show what matches as the user types.
    listPane = std::make_unique<PostListPane>(
        this, lists, ui.sidebarTabs, ui.postsListWidget, ui.draftsListWidget, ui.pagesListWidget);
    ui.putAboveTabs(listPane->searchField());
    editorPane = std::make_unique<PostEditorPane>(this, editor, *listPane,
        [this] { return shownSite(); },
        PostEditorPane::Widgets { ui.authorEdit, ui.featuredImageUrlEdit, ui.categoriesList,
            ui.tagsList, ui.isDraftCheckBox });

    remote = new RemoteActions(
        this, statusBar(), *editorPane, *listPane, [this] { return shownSite(); },
        [this] { siteSwitcher->runSettingsDialog(); });
    // Several blogs: the tool bar's site box and copying a post to another site.
    siteSwitcher = std::make_unique<SiteSwitcher>(
        this, ui.mainToolBar, ui.menuBlog, *editorPane, *listPane, *remote);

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
    contentImages
        = new ContentImages(this, ui.contentEdit, [this] { return editorPane->serial(); },
            [this] { return shownSite(); });
    ui.menuFile->insertAction(ui.actionDelete, contentImages->insertAction());
    ui.mainToolBar->insertAction(ui.actionDelete, contentImages->insertAction());
    // The site's own images: into the text, or as the featured image, without an upload.
    mediaLibrary = new MediaLibrary(this, ui.contentEdit, *remote, [this] { return shownSite(); });
    ui.menuFile->insertAction(ui.actionDelete, mediaLibrary->openAction());
    ui.mainToolBar->insertAction(ui.actionDelete, mediaLibrary->openAction());
    connect(mediaLibrary, &MediaLibrary::featuredChosen, this,
        [this](const QString &url, int mediaId) { editorPane->applyUploadedImage(url, mediaId); });
    if (auto *preview = findChild<PostPreview *>()) {
        // As wide as the preview at most, so that a photo shows whole.
        preview->setImageSource([this, preview](const QUrl &name) {
            const int margins = 2 * int(preview->document()->documentMargin()) + 4;
            return contentImages->previewImage(
                name, qMax(160, preview->viewport()->width() - margins));
        });
    }
    editor.setupCategoryTagButtons();
    editorPane->clear();

    recovery = new RecoveryKeeper(
        ui, [this] { return editorPane->unsavedWork(); }, [this] { return shownSite(); }, this);
    editorPane->setRecovery(recovery);
    // Offered once the window is up: a box before it would have nothing to sit on.
    QMetaObject::invokeMethod(this, &Quillmate::offerRecovery, Qt::QueuedConnection);

    // Show what is already stored on this computer straight away, rather than only after the
    // first save or fetch. A store that could not be opened has nothing to show; asking it
    // would only add driver warnings to the log.
    if (QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen()) {
        siteSwitcher->start();
        listPane->reloadPosts();
        listPane->reloadTerms();
    }
}

Quillmate::~Quillmate()
{
    // A window that goes away in order has had its work saved or dropped on the user's word;
    // only a crash or a kill leaves the copy for the next start.
    recovery->discard();
    remote->stopListening();
    DatabaseManager::instance()->close();
}

int Quillmate::shownSite() const
{
    return siteSwitcher ? siteSwitcher->current() : -1;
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
    if (editorPane->offerToSaveChanges()) {
        habits->save();
        event->accept();
    } else {
        event->ignore();
    }
}

void Quillmate::on_actionNew_triggered()
{
    if (editorPane->offerToSaveChanges())
        editorPane->startNewPost();
}

void Quillmate::on_actionNewPage_triggered()
{
    if (editorPane->offerToSaveChanges())
        editorPane->startNewPage();
}

void Quillmate::on_actionOpen_triggered()
{
    const QModelIndex selected = listPane->selectedEntry();
    if (selected.isValid())
        openListEntry(selected);
}

void Quillmate::on_actionSave_triggered()
{
    editorPane->save();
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

void Quillmate::on_pagesListWidget_clicked(const QModelIndex &index)
{
    openListEntry(index);
}

void Quillmate::on_saveButton_clicked()
{
    editorPane->save();
}

void Quillmate::on_cancelButton_clicked()
{
    if (editorPane->offerToSaveChanges())
        editorPane->clear();
}

void Quillmate::on_addCategoryButton_clicked()
{
    editorPane->addCategory();
}

void Quillmate::on_removeCategoryButton_clicked()
{
    editorPane->removeCategory();
}

void Quillmate::on_addTagButton_clicked()
{
    editorPane->addTag();
}

void Quillmate::on_removeTagButton_clicked()
{
    editorPane->removeTag();
}

void Quillmate::on_actionDelete_triggered()
{
    remote->deleteCurrentPost();
}

void Quillmate::on_deleteButton_clicked()
{
    remote->deleteCurrentPost();
}

void Quillmate::on_actionPublish_triggered()
{
    remote->publish();
}

void Quillmate::on_publishButton_clicked()
{
    remote->publish();
}

void Quillmate::on_actionFetch_triggered()
{
    remote->fetch();
}

void Quillmate::on_actionSync_triggered()
{
    remote->sync();
}

void Quillmate::on_actionSettings_triggered()
{
    siteSwitcher->runSettingsDialog();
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
    imageUpload->choose();
}

void Quillmate::openListEntry(const QModelIndex &index)
{
    // A placeholder entry carries no id and names no post. Saving from the prompt reloads the
    // lists and so ends the index, so read the id first.
    const int id = PostLists::postIdAt(index);
    if (id < 0)
        return;
    if (!editorPane->offerToSaveChanges())
        return;
    editorPane->load(DatabaseManager::instance()->getPostById(id));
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
    if (kept->siteId > 0 && kept->siteId != siteSwitcher->current() && store->site(kept->siteId))
        siteSwitcher->switchTo(kept->siteId);
    editorPane->restore(copy);
    statusBar()->showMessage(tr("已恢复上次未保存的内容，请记得保存。"), 10000);
}
