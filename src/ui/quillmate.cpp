#include "quillmate.h"

#include "model/post.h"
#include "storage/databasemanager.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QSqlDatabase>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

// The icons live in the static ui library; without this reference the linker may drop them.
// Q_INIT_RESOURCE has to be used outside any namespace.
static void initQuillmateResources()
{
    Q_INIT_RESOURCE(quillmate);
}

namespace {

Q_LOGGING_CATEGORY(lcUi, "quillmate.ui")

template <typename T> T *named(T *object, const char *name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

QAction *createAction(QMainWindow *window, const char *name, const char *iconPath)
{
    auto *action = named(new QAction(window), name);
    if (iconPath) {
        QIcon icon;
        icon.addFile(QString::fromLatin1(iconPath), QSize(), QIcon::Normal, QIcon::Off);
        action->setIcon(icon);
    }
    return action;
}

QVBoxLayout *createColumn(QWidget *on, const char *name, int spacing, int margin)
{
    auto *layout = named(new QVBoxLayout(on), name);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margin, margin, margin, margin);
    return layout;
}

// A row nested in another layout; its margins stay at the nested-layout default of 0.
QHBoxLayout *createRow(const char *name)
{
    auto *layout = named(new QHBoxLayout, name);
    layout->setSpacing(6);
    return layout;
}

QString formText(const char *text)
{
    return QCoreApplication::translate("QuillmateClass", text);
}

// The author name for new posts, read afresh each time. The store is named explicitly, as the
// API settings do, so that both always read the same file.
QString userName()
{
    return QSettings(QStringLiteral("Larkspire"), QStringLiteral("Quillmate"))
        .value(QStringLiteral("user/name"))
        .toString();
}

constexpr int shownTitleLength = 30;

QString listEntryText(const Post &post)
{
    QString title = post.getTitle();
    if (title.length() > shownTitleLength)
        title = title.left(shownTitleLength) + QStringLiteral("...");
    // One pass over both markers, so a "%1" inside the title stays as it is.
    return QStringLiteral("%1 (%2)").arg(
        title, post.getPublishDate().toString(QStringLiteral("yyyy-MM-dd")));
}

QListWidgetItem *createListEntry(const Post &post)
{
    auto *item = new QListWidgetItem(listEntryText(post));
    item->setData(Qt::UserRole, post.getId());
    item->setToolTip(post.getTitle());
    return item;
}

void addPlaceholder(QListWidget *list, const QString &text)
{
    auto *item = new QListWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    list->addItem(item);
}

QStringList entriesOf(const QListWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names.append(list->item(i)->text());
    return names;
}

bool hasEntry(const QListWidget *list, const QString &name)
{
    // Letter case counts: "News" and "news" are two names.
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->text() == name)
            return true;
    }
    return false;
}

} // namespace

namespace Ui {

void QuillmateClass::setupUi(QMainWindow *window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("QuillmateClass"));
    window->resize(1024, 768);

    actionNew = createAction(window, "actionNew", ":/icons/new.png");
    actionOpen = createAction(window, "actionOpen", ":/icons/open.png");
    actionSave = createAction(window, "actionSave", ":/icons/save.png");
    actionDelete = createAction(window, "actionDelete", ":/icons/delete.png");
    actionExit = createAction(window, "actionExit", nullptr);
    actionPublish = createAction(window, "actionPublish", ":/icons/publish.png");
    actionFetch = createAction(window, "actionFetch", ":/icons/refresh.png");
    actionSync = createAction(window, "actionSync", ":/icons/sync.png");
    actionSettings = createAction(window, "actionSettings", ":/icons/settings.png");
    actionAbout = createAction(window, "actionAbout", nullptr);

    centralWidget = named(new QWidget(window), "centralWidget");
    verticalLayout = createColumn(centralWidget, "verticalLayout", 0, 0);
    mainSplitter = named(new QSplitter(centralWidget), "mainSplitter");
    mainSplitter->setOrientation(Qt::Horizontal);

    sidebarTabs = named(new QTabWidget(mainSplitter), "sidebarTabs");
    postsTab = named(new QWidget, "postsTab");
    verticalLayout_2 = createColumn(postsTab, "verticalLayout_2", 6, 11);
    postsListWidget = named(new QListWidget(postsTab), "postsListWidget");
    verticalLayout_2->addWidget(postsListWidget);
    sidebarTabs->addTab(postsTab, QString());
    draftsTab = named(new QWidget, "draftsTab");
    verticalLayout_3 = createColumn(draftsTab, "verticalLayout_3", 6, 11);
    draftsListWidget = named(new QListWidget(draftsTab), "draftsListWidget");
    verticalLayout_3->addWidget(draftsListWidget);
    sidebarTabs->addTab(draftsTab, QString());
    mainSplitter->addWidget(sidebarTabs);

    editorContainer = named(new QWidget(mainSplitter), "editorContainer");
    verticalLayout_4 = createColumn(editorContainer, "verticalLayout_4", 6, 0);

    titleLayout = createRow("titleLayout");
    titleLabel = named(new QLabel(editorContainer), "titleLabel");
    titleLayout->addWidget(titleLabel);
    titleEdit = named(new QLineEdit(editorContainer), "titleEdit");
    titleLayout->addWidget(titleEdit);
    verticalLayout_4->addLayout(titleLayout);

    contentLabel = named(new QLabel(editorContainer), "contentLabel");
    verticalLayout_4->addWidget(contentLabel);
    contentEdit = named(new QPlainTextEdit(editorContainer), "contentEdit");
    contentEdit->setMinimumSize(QSize(0, 300));
    verticalLayout_4->addWidget(contentEdit);

    excerptLabel = named(new QLabel(editorContainer), "excerptLabel");
    verticalLayout_4->addWidget(excerptLabel);
    excerptEdit = named(new QLineEdit(editorContainer), "excerptEdit");
    verticalLayout_4->addWidget(excerptEdit);

    dateLayout = createRow("dateLayout");
    publishDateLabel = named(new QLabel(editorContainer), "publishDateLabel");
    dateLayout->addWidget(publishDateLabel);
    publishDateEdit = named(new QDateTimeEdit(editorContainer), "publishDateEdit");
    dateLayout->addWidget(publishDateEdit);
    verticalLayout_4->addLayout(dateLayout);

    authorLayout = createRow("authorLayout");
    authorLabel = named(new QLabel(editorContainer), "authorLabel");
    authorLayout->addWidget(authorLabel);
    authorEdit = named(new QLineEdit(editorContainer), "authorEdit");
    authorLayout->addWidget(authorEdit);
    verticalLayout_4->addLayout(authorLayout);

    categoriesLabel = named(new QLabel(editorContainer), "categoriesLabel");
    verticalLayout_4->addWidget(categoriesLabel);
    categoryLayout = createRow("categoryLayout");
    categoryCombo = named(new QComboBox(editorContainer), "categoryCombo");
    categoryCombo->setEditable(true);
    categoryLayout->addWidget(categoryCombo);
    addCategoryButton = named(new QPushButton(editorContainer), "addCategoryButton");
    addCategoryButton->setMinimumSize(QSize(80, 0));
    addCategoryButton->setVisible(true);
    categoryLayout->addWidget(addCategoryButton);
    verticalLayout_4->addLayout(categoryLayout);
    categoriesList = named(new QListWidget(editorContainer), "categoriesList");
    categoriesList->setMaximumSize(QSize(QWIDGETSIZE_MAX, 100));
    verticalLayout_4->addWidget(categoriesList);
    removeCategoryButton = named(new QPushButton(editorContainer), "removeCategoryButton");
    verticalLayout_4->addWidget(removeCategoryButton);

    tagsLabel = named(new QLabel(editorContainer), "tagsLabel");
    verticalLayout_4->addWidget(tagsLabel);
    tagLayout = createRow("tagLayout");
    tagEdit = named(new QLineEdit(editorContainer), "tagEdit");
    tagLayout->addWidget(tagEdit);
    addTagButton = named(new QPushButton(editorContainer), "addTagButton");
    addTagButton->setMinimumSize(QSize(80, 0));
    addTagButton->setVisible(true);
    tagLayout->addWidget(addTagButton);
    verticalLayout_4->addLayout(tagLayout);
    tagsList = named(new QListWidget(editorContainer), "tagsList");
    tagsList->setMaximumSize(QSize(QWIDGETSIZE_MAX, 100));
    verticalLayout_4->addWidget(tagsList);
    removeTagButton = named(new QPushButton(editorContainer), "removeTagButton");
    verticalLayout_4->addWidget(removeTagButton);

    imageLayout = createRow("imageLayout");
    featuredImageLabel = named(new QLabel(editorContainer), "featuredImageLabel");
    imageLayout->addWidget(featuredImageLabel);
    featuredImageUrlEdit = named(new QLineEdit(editorContainer), "featuredImageUrlEdit");
    imageLayout->addWidget(featuredImageUrlEdit);
    uploadImageButton = named(new QPushButton(editorContainer), "uploadImageButton");
    imageLayout->addWidget(uploadImageButton);
    verticalLayout_4->addLayout(imageLayout);

    isDraftCheckBox = named(new QCheckBox(editorContainer), "isDraftCheckBox");
    isDraftCheckBox->setChecked(true);
    verticalLayout_4->addWidget(isDraftCheckBox);

    buttonLayout = createRow("buttonLayout");
    saveButton = named(new QPushButton(editorContainer), "saveButton");
    buttonLayout->addWidget(saveButton);
    deleteButton = named(new QPushButton(editorContainer), "deleteButton");
    buttonLayout->addWidget(deleteButton);
    publishButton = named(new QPushButton(editorContainer), "publishButton");
    buttonLayout->addWidget(publishButton);
    cancelButton = named(new QPushButton(editorContainer), "cancelButton");
    buttonLayout->addWidget(cancelButton);
    verticalLayout_4->addLayout(buttonLayout);

    mainSplitter->addWidget(editorContainer);
    verticalLayout->addWidget(mainSplitter);
    window->setCentralWidget(centralWidget);

    menuBar = named(new QMenuBar(window), "menuBar");
    menuBar->setGeometry(QRect(0, 0, 1024, 22));
    menuFile = named(new QMenu(menuBar), "menuFile");
    menuBlog = named(new QMenu(menuBar), "menuBlog");
    menuSettings = named(new QMenu(menuBar), "menuSettings");
    menuHelp = named(new QMenu(menuBar), "menuHelp");
    window->setMenuBar(menuBar);
    mainToolBar = named(new QToolBar(window), "mainToolBar");
    window->addToolBar(Qt::TopToolBarArea, mainToolBar);
    statusBar = named(new QStatusBar(window), "statusBar");
    window->setStatusBar(statusBar);

    menuBar->addAction(menuFile->menuAction());
    menuBar->addAction(menuBlog->menuAction());
    menuBar->addAction(menuSettings->menuAction());
    menuBar->addAction(menuHelp->menuAction());
    menuFile->addAction(actionNew);
    menuFile->addAction(actionOpen);
    menuFile->addAction(actionSave);
    menuFile->addAction(actionDelete);
    menuFile->addSeparator();
    menuFile->addAction(actionExit);
    menuBlog->addAction(actionPublish);
    menuBlog->addAction(actionFetch);
    menuBlog->addAction(actionSync);
    menuSettings->addAction(actionSettings);
    menuHelp->addAction(actionAbout);
    mainToolBar->addAction(actionNew);
    mainToolBar->addAction(actionSave);
    mainToolBar->addAction(actionDelete);
    mainToolBar->addAction(actionPublish);
    mainToolBar->addAction(actionFetch);

    retranslateUi(window);
    sidebarTabs->setCurrentIndex(0);
    QMetaObject::connectSlotsByName(window);
}

void QuillmateClass::retranslateUi(QMainWindow *window)
{
    window->setWindowTitle(formText("羽笺"));
    actionNew->setText(formText("新建文章"));
    actionOpen->setText(formText("打开文章"));
    actionSave->setText(formText("保存"));
    actionDelete->setText(formText("删除"));
    actionExit->setText(formText("退出"));
    actionPublish->setText(formText("发布"));
    actionFetch->setText(formText("获取远程文章"));
    actionSync->setText(formText("同步选中文章"));
    actionSettings->setText(formText("设置"));
    actionAbout->setText(formText("关于"));
    sidebarTabs->setTabText(sidebarTabs->indexOf(postsTab), formText("已发布"));
    sidebarTabs->setTabText(sidebarTabs->indexOf(draftsTab), formText("草稿"));
    titleLabel->setText(formText("标题:"));
    contentLabel->setText(formText("内容:"));
    excerptLabel->setText(formText("摘要:"));
    publishDateLabel->setText(formText("发布日期:"));
    authorLabel->setText(formText("作者:"));
    categoriesLabel->setText(formText("分类:"));
    addCategoryButton->setText(formText("添加分类"));
    removeCategoryButton->setText(formText("删除所选分类"));
    tagsLabel->setText(formText("标签:"));
    addTagButton->setText(formText("添加标签"));
    removeTagButton->setText(formText("删除所选标签"));
    featuredImageLabel->setText(formText("特色图片:"));
    uploadImageButton->setText(formText("上传图片"));
    isDraftCheckBox->setText(formText("保存为草稿"));
    saveButton->setText(formText("保存"));
    deleteButton->setText(formText("删除"));
    publishButton->setText(formText("发布"));
    cancelButton->setText(formText("取消"));
    menuFile->setTitle(formText("文件"));
    menuBlog->setTitle(formText("博客"));
    menuSettings->setTitle(formText("设置"));
    menuHelp->setTitle(formText("帮助"));
}

} // namespace Ui

Quillmate::Quillmate(QWidget *parent)
    : QMainWindow(parent)
{
    initQuillmateResources();
    ui.setupUi(this);

    qCDebug(lcUi) << "QSettings组织名:" << QCoreApplication::organizationName();
    qCDebug(lcUi) << "QSettings应用名:" << QCoreApplication::applicationName();

    // The REST client's result signals are connected to the result slots here, before the
    // window is shown, once the client is part of the program.

    setMinimumSize(640, 480);

    // The form lays the editor out directly in the splitter; move its rows into a scroll area
    // so that a low window scrolls the editor instead of squeezing it.
    QLayout *formLayout = ui.editorContainer->layout();
    editorScrollArea = new QScrollArea(ui.mainSplitter);
    editorScrollArea->setWidgetResizable(true);
    editorScrollArea->setFrameShape(QFrame::NoFrame);
    editorScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    editorScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto *editorContent = new QWidget;
    auto *editorLayout = new QVBoxLayout;
    while (QLayoutItem *item = formLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            editorLayout->addWidget(widget);
            delete item;
        } else if (QLayout *row = item->layout()) {
            // A nested layout is its own item; takeAt() has already detached it.
            editorLayout->addLayout(row);
        } else {
            editorLayout->addItem(item);
        }
    }
    for (int i = 0; i < editorLayout->count(); ++i) {
        const QWidget *widget = editorLayout->itemAt(i)->widget();
        if (widget && widget->objectName() == QLatin1String("contentEdit"))
            editorLayout->setStretch(i, 10);
    }
    editorContent->setLayout(editorLayout);
    editorScrollArea->setWidget(editorContent);

    // The emptied form container stays in the splitter, hidden, behind the scroll area.
    const int editorIndex = ui.mainSplitter->indexOf(ui.editorContainer);
    ui.mainSplitter->insertWidget(editorIndex, editorScrollArea);
    ui.editorContainer->hide();
    ui.editorContainer = editorContent;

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

    setupCategoryTagButtons();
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
    // The REST client's connections to this window are removed first, once the client is
    // part of the program, so that no late answer reaches a window that is going away.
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
    currentPost->setAuthor(userName());
    currentPost->setPublishDate(QDateTime::currentDateTime());

    ui.isDraftCheckBox->setChecked(true);
    ui.publishDateEdit->setDateTime(QDateTime::currentDateTime());

    if (auto *titleEdit = findChild<QLineEdit *>(QStringLiteral("titleEdit"))) {
        titleEdit->setEnabled(true);
        titleEdit->setFocus();
        titleEdit->setPlaceholderText(tr("请在此输入文章标题"));
    }

    setupCategoryTagButtons();
    loadCategories();
    loadTags();

    const QList<QWidget *> termWidgets { ui.removeCategoryButton, ui.removeTagButton,
        ui.categoryCombo, ui.tagEdit };
    for (QWidget *widget : termWidgets)
        widget->setEnabled(true);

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
    const QString name = ui.categoryCombo->currentText().trimmed();
    if (name.isEmpty()) {
        QMessageBox::information(this, tr("提示"), tr("请先在分类框中输入分类名称"));
        return;
    }
    if (hasEntry(ui.categoriesList, name))
        return;

    ui.categoriesList->addItem(name);
    ui.categoriesList->scrollToItem(ui.categoriesList->item(ui.categoriesList->count() - 1));
    ui.categoryCombo->setCurrentText(QString());

    if (currentPost) {
        currentPost->addCategory(name);
        qCDebug(lcUi) << "已添加分类：" << name;
    }
    saveCurrentPost();
}

void Quillmate::on_removeCategoryButton_clicked()
{
    QListWidgetItem *item = ui.categoriesList->currentItem();
    if (!item)
        return;
    const QString name = item->text();
    delete item;
    if (currentPost)
        currentPost->removeCategory(name);
}

void Quillmate::on_addTagButton_clicked()
{
    const QString name = ui.tagEdit->text().trimmed();
    if (name.isEmpty()) {
        QMessageBox::information(this, tr("提示"), tr("请先在标签框中输入标签名称"));
        return;
    }
    if (hasEntry(ui.tagsList, name))
        return;

    ui.tagsList->addItem(name);
    ui.tagsList->scrollToItem(ui.tagsList->item(ui.tagsList->count() - 1));
    ui.tagEdit->clear();

    if (currentPost) {
        currentPost->addTag(name);
        qCDebug(lcUi) << "已添加标签：" << name;
    }
    saveCurrentPost();
}

void Quillmate::on_removeTagButton_clicked()
{
    QListWidgetItem *item = ui.tagsList->currentItem();
    if (!item)
        return;
    const QString name = item->text();
    delete item;
    if (currentPost)
        currentPost->removeTag(name);
}

void Quillmate::setupCategoryTagButtons()
{
    auto *addCategoryButton
        = ui.editorContainer->findChild<QPushButton *>(QStringLiteral("addCategoryButton"));
    auto *categoryCombo
        = ui.editorContainer->findChild<QComboBox *>(QStringLiteral("categoryCombo"));
    if (addCategoryButton && categoryCombo) {
        addCategoryButton->setVisible(true);
        addCategoryButton->setEnabled(true);
        addCategoryButton->setStyleSheet(QStringLiteral(
            "QPushButton { background-color: #4CAF50; color: white; font-weight: bold; }"));
        addCategoryButton->setText(tr("添加分类"));
        addCategoryButton->setMinimumWidth(80);
    }

    auto *addTagButton
        = ui.editorContainer->findChild<QPushButton *>(QStringLiteral("addTagButton"));
    auto *tagEdit = ui.editorContainer->findChild<QLineEdit *>(QStringLiteral("tagEdit"));
    if (addTagButton && tagEdit) {
        addTagButton->setVisible(true);
        addTagButton->setEnabled(true);
        addTagButton->setStyleSheet(QStringLiteral(
            "QPushButton { background-color: #2196F3; color: white; font-weight: bold; }"));
        addTagButton->setText(tr("添加标签"));
        addTagButton->setMinimumWidth(80);
    }
}

void Quillmate::clearEditor()
{
    if (auto *titleEdit = findChild<QLineEdit *>(QStringLiteral("titleEdit"))) {
        titleEdit->clear();
        titleEdit->setEnabled(true);
        titleEdit->setPlaceholderText(tr("请在此输入文章标题"));
    }

    ui.contentEdit->clear();
    ui.excerptEdit->clear();
    ui.publishDateEdit->setDateTime(QDateTime::currentDateTime());
    ui.authorEdit->setText(userName());

    ui.categoriesList->clear();
    ui.tagsList->clear();
    ui.featuredImageUrlEdit->clear();
    ui.isDraftCheckBox->setChecked(true);

    const QList<QWidget *> editable { ui.contentEdit, ui.excerptEdit, ui.publishDateEdit,
        ui.authorEdit, ui.featuredImageUrlEdit, ui.removeCategoryButton, ui.removeTagButton,
        ui.categoryCombo, ui.tagEdit };
    for (QWidget *widget : editable)
        widget->setEnabled(true);

    setupCategoryTagButtons();

    currentPost.reset();
    isSaved = false;
    savedState = editorState();
}

void Quillmate::loadPublishedPosts()
{
    ui.postsListWidget->clear();
    const QList<Post> posts = DatabaseManager::instance()->getAllPosts(true);
    qCDebug(lcUi) << "加载已发布文章：" << posts.size() << "篇";

    if (posts.isEmpty()) {
        addPlaceholder(ui.postsListWidget, tr("暂无已发布文章"));
    } else {
        for (const Post &post : posts) {
            ui.postsListWidget->addItem(createListEntry(post));
            qCDebug(lcUi) << "添加文章到列表：" << post.getId() << post.getTitle();
        }
    }

    ui.postsListWidget->setMinimumWidth(200);
    ui.postsListWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void Quillmate::loadDrafts()
{
    ui.draftsListWidget->clear();
    const QList<Post> posts = DatabaseManager::instance()->getAllPosts(false);

    int drafts = 0;
    for (const Post &post : posts) {
        if (post.getStatus() != 0)
            continue;
        ui.draftsListWidget->addItem(createListEntry(post));
        qCDebug(lcUi) << "添加草稿到列表：" << post.getId() << post.getTitle();
        ++drafts;
    }
    qCDebug(lcUi) << "加载草稿：" << drafts << "篇";

    if (drafts == 0)
        addPlaceholder(ui.draftsListWidget, tr("暂无草稿"));

    ui.draftsListWidget->setMinimumWidth(200);
    ui.draftsListWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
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
    if (auto *titleEdit = findChild<QLineEdit *>(QStringLiteral("titleEdit"))) {
        titleEdit->setText(post.getTitle());
        titleEdit->setEnabled(true);
    }

    ui.contentEdit->setPlainText(post.getContent());
    ui.excerptEdit->setText(post.getExcerpt());
    ui.publishDateEdit->setDateTime(post.getPublishDate());
    ui.authorEdit->setText(post.getAuthor());
    ui.featuredImageUrlEdit->setText(post.getFeaturedImageUrl());
    ui.isDraftCheckBox->setChecked(post.getStatus() == 0);

    setupCategoryTagButtons();

    const QList<QWidget *> termWidgets { ui.removeCategoryButton, ui.removeTagButton,
        ui.categoryCombo, ui.tagEdit };
    for (QWidget *widget : termWidgets)
        widget->setEnabled(true);

    ui.categoriesList->clear();
    ui.categoriesList->addItems(post.getCategories());
    ui.tagsList->clear();
    ui.tagsList->addItems(post.getTags());

    currentPost = std::make_unique<Post>(post);
    isSaved = true;
    savedState = editorState();
}

void Quillmate::loadCategories()
{
    // Refilling the combo would otherwise put its first entry into the edit field; what the
    // user typed stays, as it does when the editor is cleared.
    const QString typed = ui.categoryCombo->currentText();
    ui.categoryCombo->clear();

    const QList<Category> categories = DatabaseManager::instance()->getAllCategories();
    qCDebug(lcUi) << "加载所有分类，共" << categories.size() << "个";
    for (const Category &category : categories) {
        qCDebug(lcUi) << "添加分类到下拉列表: ID=" << category.getId()
                      << "名称=" << category.getName();
        ui.categoryCombo->addItem(category.getName(), category.getId());
    }

    ui.categoryCombo->setEditable(true);
    ui.categoryCombo->setInsertPolicy(QComboBox::NoInsert);
    ui.categoryCombo->setEditText(typed);
}

void Quillmate::loadTags()
{
    const QList<Tag> tags = DatabaseManager::instance()->getAllTags();
    qCDebug(lcUi) << "加载所有标签，共" << tags.size() << "个";

    QStringList names;
    for (const Tag &tag : tags) {
        qCDebug(lcUi) << "添加标签到自动完成列表: ID=" << tag.getId() << "名称=" << tag.getName();
        names.append(tag.getName());
    }

    auto *completer = new QCompleter(names, this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    QCompleter *previous = ui.tagEdit->completer();
    ui.tagEdit->setCompleter(completer);
    // The line edit only lets go of a completer it does not own; the window owns them all.
    delete previous;
}

bool Quillmate::saveCurrentPost()
{
    if (!currentPost) {
        currentPost = std::make_unique<Post>();
        currentPost->setStatus(0);
        currentPost->setPublishDate(QDateTime::currentDateTime());
        // Names added while no post was current are in the lists only; they belong to the post
        // this save creates.
        currentPost->setCategories(entriesOf(ui.categoriesList));
        currentPost->setTags(entriesOf(ui.tagsList));
    }

    auto *titleEdit = findChild<QLineEdit *>(QStringLiteral("titleEdit"));
    const QString title = titleEdit->text().trimmed();
    if (title.isEmpty()) {
        QMessageBox::warning(this, tr("标题为空"), tr("请输入文章标题后再保存。"));
        titleEdit->setFocus();
        return false;
    }

    currentPost->setTitle(title);
    currentPost->setContent(ui.contentEdit->toPlainText());
    currentPost->setExcerpt(ui.excerptEdit->text());
    currentPost->setPublishDate(ui.publishDateEdit->dateTime());
    currentPost->setAuthor(ui.authorEdit->text());
    currentPost->setFeaturedImageUrl(ui.featuredImageUrlEdit->text());
    currentPost->setStatus(ui.isDraftCheckBox->isChecked() ? 0 : 1);

    if (!DatabaseManager::instance()->savePost(*currentPost)) {
        QMessageBox::warning(this, tr("保存失败"), tr("无法保存文章。请稍后再试。"));
        return false;
    }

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
    EditorState state;
    if (const auto *titleEdit = findChild<QLineEdit *>(QStringLiteral("titleEdit")))
        state.title = titleEdit->text().trimmed();
    state.content = ui.contentEdit->toPlainText();
    state.excerpt = ui.excerptEdit->text();
    // Stored dates carry milliseconds the editor never shows; only what it shows counts.
    state.publishDate
        = ui.publishDateEdit->dateTime().toString(ui.publishDateEdit->displayFormat());
    state.author = ui.authorEdit->text();
    state.featuredImageUrl = ui.featuredImageUrlEdit->text();
    state.draft = ui.isDraftCheckBox->isChecked();
    state.categories = entriesOf(ui.categoriesList);
    state.tags = entriesOf(ui.tagsList);
    return state;
}

bool Quillmate::EditorState::operator==(const EditorState &other) const
{
    return title == other.title && content == other.content && excerpt == other.excerpt
        && publishDate == other.publishDate && author == other.author
        && featuredImageUrl == other.featuredImageUrl && draft == other.draft
        && categories == other.categories && tags == other.tags;
}
