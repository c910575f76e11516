#include "quillmate.h"

#include "api/wordpressapi.h"
#include "model/post.h"
#include "settings/apisettings.h"
#include "storage/databasemanager.h"
#include "ui/settingsdialog.h"
#include "ui/windowhabits.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdio>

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

// The largest featured image the window sends: 10 MiB, that size included.
constexpr qint64 maxImageBytes = 10 * 1024 * 1024;

bool isComplete(const ApiSettings &settings)
{
    return !settings.url.isEmpty() && !settings.username.isEmpty() && !settings.password.isEmpty();
}

void configureClient(const ApiSettings &settings)
{
    WordPressAPI *api = WordPressAPI::instance();
    api->setApiUrl(settings.url);
    api->setCredentials(settings.username, settings.password);
}

// The date as toString("yyyy-MM-dd") writes it, without parsing that format for every entry.
QString listedDate(const QDateTime &when)
{
    const QDate date = when.date();
    // An invalid date has year 0; it and years of other widths take the long way.
    if (date.year() < 1000 || date.year() > 9999)
        return when.toString(QStringLiteral("yyyy-MM-dd"));
    char text[11];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    return QString::fromLatin1(text, 10);
}

QString listEntryText(const DatabaseManager::ListedPost &post)
{
    QString title = post.title;
    if (title.length() > shownTitleLength)
        title = title.left(shownTitleLength) + QStringLiteral("...");
    // One pass over both markers, so a "%1" inside the title stays as it is.
    return QStringLiteral("%1 (%2)").arg(title, listedDate(post.publishDate));
}

QListWidgetItem *createListEntry(const DatabaseManager::ListedPost &post)
{
    auto *item = new QListWidgetItem(listEntryText(post));
    item->setData(Qt::UserRole, post.id);
    item->setToolTip(post.title);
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

    WordPressAPI *api = WordPressAPI::instance();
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

    // Before the editor is first cleared: what it records as unchanged is the date as shown.
    habits = new WindowHabits(this, ui);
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
    // Qt's own file dialog: the same on every desktop, and one the window's tests can answer.
    const QString path = QFileDialog::getOpenFileName(this, tr("选择图片"),
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        tr("图片文件 (*.png *.jpg *.jpeg *.gif)"), nullptr, QFileDialog::DontUseNativeDialog);
    if (path.isEmpty())
        return;

    const ApiSettings settings = ApiSettings::load();
    if (!isComplete(settings)) {
        QMessageBox::warning(this, tr("API设置缺失"), tr("请先在设置中配置WordPress API信息。"));
        return;
    }
    const QFileInfo file(path);
    if (!file.exists() || !file.isReadable()) {
        QMessageBox::warning(
            this, tr("文件错误"), tr("无法读取所选图片文件，请确认文件存在且有权限访问。"));
        return;
    }
    if (file.size() > maxImageBytes) {
        QMessageBox::warning(
            this, tr("文件过大"), tr("所选图片文件大小超过10MB，请选择更小的文件。"));
        return;
    }

    auto *progress = new QProgressDialog(tr("正在上传图片..."), tr("取消"), 0, 100, this);
    // Without a title a window manager would show the program's name over the dialog.
    progress->setWindowTitle(tr("上传图片"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);
    progress->show();

    WordPressAPI *api = WordPressAPI::instance();
    // Every connection of this upload ends with its dialog.
    connect(api, &WordPressAPI::uploadProgress, progress,
        [progress](qlonglong bytesSent, qlonglong bytesTotal) {
            if (bytesTotal > 0)
                progress->setValue(static_cast<int>(double(bytesSent) * 100 / double(bytesTotal)));
        });
    connect(progress, &QProgressDialog::canceled, progress, [this, api, progress] {
        // Stop the transfer before the box below opens: its event loop would otherwise still
        // deliver the upload's result, and a cancelled image would become the featured one.
        disconnect(api, nullptr, progress, nullptr);
        if (QNetworkReply *reply = runningUpload) {
            runningUpload = nullptr;
            // The client reports the abort as a failed transfer; the user asked for it.
            discardingUploadErrors = true;
            reply->abort();
            discardingUploadErrors = false;
        }
        QMessageBox::information(this, tr("上传取消"), tr("图片上传已取消"));
        progress->deleteLater();
    });

    configureClient(settings);

    QString title = ui.titleEdit->text().trimmed();
    if (title.isEmpty())
        title = file.baseName();

    connect(
        api, &WordPressAPI::mediaUploaded, progress,
        [progress] {
            progress->setValue(100);
            progress->deleteLater();
        },
        Qt::SingleShotConnection);
    connect(
        api, &WordPressAPI::error, progress,
        [this, progress] {
            runningUpload = nullptr;
            progress->deleteLater();
        },
        Qt::SingleShotConnection);

    uploadHadPost = currentPost != nullptr;
    uploadPostId = currentPost ? currentPost->getId() : -1;
    uploadSerial = postSerial;
    runningUpload = api->uploadMedia(path, title);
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
    if (!runningUpload) {
        qCDebug(lcUi) << "忽略已取消的上传结果:" << url;
        return;
    }
    runningUpload = nullptr;

    if (url.isEmpty()) {
        QMessageBox::warning(this, tr("上传错误"), tr("服务器返回的媒体URL为空。"));
        return;
    }

    const bool inEditor = uploadHadPost ? currentPost && postSerial == uploadSerial : !currentPost;
    if (inEditor) {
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
    } else if (uploadHadPost && uploadPostId != -1) {
        // The editor shows another post by now; the image still belongs to its own post.
        Post stored = DatabaseManager::instance()->getPostById(uploadPostId);
        stored.setFeaturedImageUrl(url);
        stored.setFeaturedMediaId(mediaId);
        if (stored.getId() != -1 && DatabaseManager::instance()->savePost(stored)
            && DatabaseManager::instance()->setUnsentChanges(stored.getId(), true))
            qCDebug(lcUi).nospace() << "已更新文章的特色图片URL: " << url;
        else
            qCDebug(lcUi) << "保存特色图片URL失败";
    }

    showPlainBox(QMessageBox::Information, tr("上传成功"), tr("图片已成功上传，URL: %1").arg(url));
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
    QMessageBox box(icon, title, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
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
    ++postSerial;
    isSaved = false;
    savedState = editorState();
}

void Quillmate::loadPublishedPosts()
{
    ui.postsListWidget->clear();
    const QList<DatabaseManager::ListedPost> posts = DatabaseManager::instance()->listPosts(true);
    qCDebug(lcUi) << "加载已发布文章：" << posts.size() << "篇";

    if (posts.isEmpty()) {
        addPlaceholder(ui.postsListWidget, tr("暂无已发布文章"));
    } else {
        for (const DatabaseManager::ListedPost &post : posts) {
            ui.postsListWidget->addItem(createListEntry(post));
            qCDebug(lcUi) << "添加文章到列表：" << post.id << post.title;
        }
    }

    ui.postsListWidget->setMinimumWidth(200);
    ui.postsListWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void Quillmate::loadDrafts()
{
    ui.draftsListWidget->clear();
    const QList<DatabaseManager::ListedPost> posts = DatabaseManager::instance()->listPosts(false);

    int drafts = 0;
    for (const DatabaseManager::ListedPost &post : posts) {
        if (post.status != 0)
            continue;
        ui.draftsListWidget->addItem(createListEntry(post));
        qCDebug(lcUi) << "添加草稿到列表：" << post.id << post.title;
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
    ++postSerial;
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
        ++postSerial;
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
