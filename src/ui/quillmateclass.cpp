/*
 * Builds the main window's widgets in code: actions with resource icons, a horizontal splitter
 * with a tab column of three list views on one side and a column of editor form rows on the other,
 * and a menu bar, tool bar and status bar. setupUi creates and places everything, then
 * retranslateUi sets every visible text, and connectSlotsByName wires the window's
 * on_<object>_<signal> slots by the object names set here, so those names must match the slot
 * names. moveEditorIntoScrollArea and putAboveTabs rework the splitter after setupUi and change
 * what editorContainer and the splitter hold.
 */
#include "quillmateclass.h"

#include "model/postsettings.h"
#include "ui/postsettingspanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Sets the object name and returns the same pointer, so creating and naming fit in one expression;
// connectSlotsByName and the contentEdit lookup in moveEditorIntoScrollArea rely on these names.
template <typename T> T *named(T *object, const char *name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// The action is owned by the window; a null iconPath leaves it without an icon, otherwise the file
// is added for the Normal, Off state.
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

// Passing `on` to the constructor makes this the widget's top layout; the same margin is used on
// all four sides.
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
    // Made without a parent; the layout it is added to with addLayout takes ownership.
    auto *layout = named(new QHBoxLayout, name);
    layout->setSpacing(6);
    return layout;
}

// Every form text is translated under the "QuillmateClass" context, so translation files must list
// them there.
QString formText(const char *text)
{
    return QCoreApplication::translate("QuillmateClass", text);
}

} // namespace

namespace Ui {

void QuillmateClass::setupUi(QMainWindow *window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("QuillmateClass"));
    // Starting size 1024 by 768; the menu bar geometry below uses the same width.
    window->resize(1024, 768);

    // Actions are made first because the menus and tool bar below add them.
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
    actionNewPage = createAction(window, "actionNewPage", nullptr);

    centralWidget = named(new QWidget(window), "centralWidget");
    // No spacing or margins, so the splitter fills the central widget.
    verticalLayout = createColumn(centralWidget, "verticalLayout", 0, 0);
    mainSplitter = named(new QSplitter(centralWidget), "mainSplitter");
    mainSplitter->setOrientation(Qt::Horizontal);

    sidebarTabs = named(new QTabWidget(mainSplitter), "sidebarTabs");
    // Tab pages are made without a parent; addTab reparents them to the tab widget.
    postsTab = named(new QWidget, "postsTab");
    verticalLayout_2 = createColumn(postsTab, "verticalLayout_2", 6, 11);
    postsListWidget = named(new QListView(postsTab), "postsListWidget");
    verticalLayout_2->addWidget(postsListWidget);
    sidebarTabs->addTab(postsTab, QString());
    draftsTab = named(new QWidget, "draftsTab");
    verticalLayout_3 = createColumn(draftsTab, "verticalLayout_3", 6, 11);
    draftsListWidget = named(new QListView(draftsTab), "draftsListWidget");
    verticalLayout_3->addWidget(draftsListWidget);
    sidebarTabs->addTab(draftsTab, QString());
    pagesTab = named(new QWidget, "pagesTab");
    pagesTabLayout = createColumn(pagesTab, "pagesTabLayout", 6, 11);
    pagesListWidget = named(new QListView(pagesTab), "pagesListWidget");
    pagesTabLayout->addWidget(pagesListWidget);
    sidebarTabs->addTab(pagesTab, QString());
    mainSplitter->addWidget(sidebarTabs);

    editorContainer = named(new QWidget(mainSplitter), "editorContainer");
    // Spacing 6 but margin 0 for the editor column, unlike the tab pages' margin of 11.
    verticalLayout_4 = createColumn(editorContainer, "verticalLayout_4", 6, 0);

    titleLayout = createRow("titleLayout");
    titleLabel = named(new QLabel(editorContainer), "titleLabel");
    titleLayout->addWidget(titleLabel);
    titleEdit = named(new QLineEdit(editorContainer), "titleEdit");
    titleLayout->addWidget(titleEdit);
    verticalLayout_4->addLayout(titleLayout);

    contentLabel = named(new QLabel(editorContainer), "contentLabel");
    verticalLayout_4->addWidget(contentLabel);
    // How the content is written; the texts are the formats' own names, not translated.
    contentFormatCombo = named(new QComboBox(editorContainer), "contentFormatCombo");
    // Each item's data holds the ContentFormat as an int, so code reading the box should use that
    // data rather than the text.
    contentFormatCombo->addItem(QStringLiteral("HTML"), int(ContentFormat::Html));
    contentFormatCombo->addItem(QStringLiteral("Markdown"), int(ContentFormat::Markdown));
    contentFormatCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Left alignment with AdjustToContents keeps the box as narrow as its longest entry instead of
    // filling the row.
    verticalLayout_4->addWidget(contentFormatCombo, 0, Qt::AlignLeft);
    contentEdit = named(new QPlainTextEdit(editorContainer), "contentEdit");
    // A minimum height of 300 keeps the content box usable when the column is crowded.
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
    // Editable, so a category not in the list can be typed in.
    categoryCombo->setEditable(true);
    categoryLayout->addWidget(categoryCombo);
    addCategoryButton = named(new QPushButton(editorContainer), "addCategoryButton");
    addCategoryButton->setMinimumSize(QSize(80, 0));
    addCategoryButton->setVisible(true);
    categoryLayout->addWidget(addCategoryButton);
    verticalLayout_4->addLayout(categoryLayout);
    categoriesList = named(new QListWidget(editorContainer), "categoriesList");
    // Height capped at 100 px while the width stays unlimited; the tags list uses the same cap.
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

    // Given no object name, so connectSlotsByName connects nothing to it.
    postSettingsPanel = new PostSettingsPanel(editorContainer);
    verticalLayout_4->addWidget(postSettingsPanel);

    isDraftCheckBox = named(new QCheckBox(editorContainer), "isDraftCheckBox");
    // The form starts with the draft box checked.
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
    // 22 px high across the starting width of 1024; once set on the window, its layout manages the
    // bar.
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

    // menuAction() puts each menu into the bar, in this left-to-right order.
    menuBar->addAction(menuFile->menuAction());
    menuBar->addAction(menuBlog->menuAction());
    menuBar->addAction(menuSettings->menuAction());
    menuBar->addAction(menuHelp->menuAction());
    menuFile->addAction(actionNew);
    menuFile->addAction(actionNewPage);
    menuFile->addAction(actionOpen);
    menuFile->addAction(actionSave);
    menuFile->addAction(actionDelete);
    menuFile->addSeparator();
    menuFile->addAction(actionExit);
    // These three are the Blog menu's actions at setup; offerCopyToSite adds or removes the copy
    // action later.
    menuBlog->addAction(actionPublish);
    menuBlog->addAction(actionFetch);
    menuBlog->addAction(actionSync);
    menuSettings->addAction(actionSettings);
    menuHelp->addAction(actionAbout);
    // The tool bar shares the same QAction objects as the menus, so a change to one shows in both.
    mainToolBar->addAction(actionNew);
    mainToolBar->addAction(actionSave);
    mainToolBar->addAction(actionDelete);
    mainToolBar->addAction(actionPublish);
    mainToolBar->addAction(actionFetch);
    mainToolBar->addAction(actionSync);

    // Texts are set only once every widget exists, because retranslateUi touches them all.
    retranslateUi(window);
    sidebarTabs->setCurrentIndex(0);
    // Must come last: it only connects objects that already exist and carry their names.
    QMetaObject::connectSlotsByName(window);
}

// Only sets texts and changes no structure, so it can run again once a different translator is
// installed.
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
    actionNewPage->setText(formText("新建页面"));
    // Tabs are looked up by page rather than by a fixed index, so their order does not matter
    // here.
    sidebarTabs->setTabText(sidebarTabs->indexOf(postsTab), formText("已发布"));
    sidebarTabs->setTabText(sidebarTabs->indexOf(draftsTab), formText("草稿"));
    sidebarTabs->setTabText(sidebarTabs->indexOf(pagesTab), formText("页面"));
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

// Moves the editor form into a scroll area that goes into the splitter where the form was. The
// same widgets and rows are moved out of editorContainer's layout into a new layout on a new
// widget, so they keep their state.
QScrollArea *QuillmateClass::moveEditorIntoScrollArea()
{
    QLayout *formLayout = editorContainer->layout();
    auto *scrollArea = new QScrollArea(mainSplitter);
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto *editorContent = new QWidget;
    auto *editorLayout = new QVBoxLayout;
    // takeAt(0) until it returns null drains the old layout front to back, so every item keeps its
    // order.
    while (QLayoutItem *item = formLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Keeps how the row is placed: the format box sits at the left, as narrow as its
            // longest format.
            editorLayout->addWidget(widget, 0, item->alignment());
            // Only the wrapper item is deleted; its widget now lives in the new layout.
            delete item;
        } else if (QLayout *row = item->layout()) {
            // A nested layout is its own item; takeAt() has already detached it.
            editorLayout->addLayout(row);
        } else {
            // Other items, such as spacers, are moved as they are and now belong to the new
            // layout.
            editorLayout->addItem(item);
        }
    }
    // contentEdit is found by its object name and given stretch 10, so extra height goes to the
    // content box while the other rows keep stretch 0.
    for (int i = 0; i < editorLayout->count(); ++i) {
        const QWidget *widget = editorLayout->itemAt(i)->widget();
        if (widget && widget->objectName() == QLatin1String("contentEdit"))
            editorLayout->setStretch(i, 10);
    }
    editorContent->setLayout(editorLayout);
    scrollArea->setWidget(editorContent);

    // The scroll area is inserted at the old container's index, in front of it; the old container
    // stays in the splitter, hidden.
    const int editorIndex = mainSplitter->indexOf(editorContainer);
    mainSplitter->insertWidget(editorIndex, scrollArea);
    editorContainer->hide();
    // From here editorContainer names the widget inside the scroll area, so later code reaching
    // the form through it finds where the form now lives.
    editorContainer = editorContent;
    return scrollArea;
}

// Stacks `widget` above the tabs in a new column and puts that column in the splitter where the
// tabs were; adding sidebarTabs to the column takes it out of the splitter. Returns the column so
// the caller can place or size it.
QWidget *QuillmateClass::putAboveTabs(QWidget *widget)
{
    const int tabsIndex = mainSplitter->indexOf(sidebarTabs);
    auto *pane = new QWidget;
    pane->setObjectName(QStringLiteral("sidebarPane"));
    auto *column = new QVBoxLayout(pane);
    // No margins and 4 px spacing, so the column lines up with the splitter's edge.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(widget);
    column->addWidget(sidebarTabs);
    mainSplitter->insertWidget(tabsIndex, pane);
    return pane;
}

} // namespace Ui
