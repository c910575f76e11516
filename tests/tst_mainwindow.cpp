/*
 * Tests the Quillmate main window against its expected form: object names, classes and visible
 * text, action icons, shortcuts and tooltips, the order of entries in menus, tool bar, tabs and
 * layouts, layout spacing and margins, sizes, splitter and scroll-area behaviour on resize,
 * start-up contents and the exit action. Helpers turn an object into what a user reads
 * (visibleText) or into a list of entry names (entriesOf), so data-driven tests can compare plain
 * strings. init opens the store through DatabaseManager and sets site 1's display name before
 * every test, because the window reads the store while it is built. Every test builds a fresh
 * window.
 */
#include "logcapture.h"
#include "storage/databasemanager.h"
#include "testenv.h"
#include "ui/quillmate.h"

#include <QtTest>
#include <QtWidgets>

namespace {

// init stores this as site 1's display name. The start-up test expects authorEdit to show it.
const QString authorName = QStringLiteral("林小笺");

// What a user reads on an object of the form: an action's or button's text, a label, a menu
// title, the title of the tab a page sits in. Layouts and plain widgets have none.
QString visibleText(const QObject *object)
{
    // The order matters: QMenu and QAbstractButton are also QWidgets, so the specific kinds are
    // checked before the tab-page case. Any other widget, or a layout, falls through to an empty
    // string.
    if (const auto *action = qobject_cast<const QAction *>(object))
        return action->text();
    if (const auto *menu = qobject_cast<const QMenu *>(object))
        return menu->title();
    if (const auto *button = qobject_cast<const QAbstractButton *>(object))
        return button->text();
    if (const auto *label = qobject_cast<const QLabel *>(object))
        return label->text();
    if (const auto *page = qobject_cast<const QWidget *>(object)) {
        // A tab page's parent is the tab widget's internal stack.
        const QWidget *stack = page->parentWidget();
        // A page counts only when its grandparent is a QTabWidget; centralWidget, for example, has
        // none and yields an empty string.
        if (const auto *tabs
            = qobject_cast<const QTabWidget *>(stack ? stack->parentWidget() : nullptr)) {
            // indexOf takes a non-const pointer; the cast does not change page. An index of -1
            // means the widget is not one of the tabs.
            const int index = tabs->indexOf(const_cast<QWidget *>(page));
            if (index >= 0)
                return tabs->tabText(index);
        }
    }
    return QString();
}

QString entryName(const QAction *action)
{
    // A separator becomes '|', and an action that opens a submenu becomes its menu's object name.
    // That is why the menuBar row lists menuFile, menuBlog and so on.
    if (action->isSeparator())
        return QStringLiteral("|");
    if (action->menu())
        return action->menu()->objectName();
    return action->objectName();
}

QStringList layoutEntries(const QLayout *layout)
{
    QStringList entries;
    // A null layout gives an empty list, because the loop condition tests layout first. A widget
    // or nested layout gives its object name; any other item gives 'spacer'.
    for (int i = 0; layout && i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (const QWidget *widget = item->widget())
            entries << widget->objectName();
        else if (const QLayout *nested = item->layout())
            entries << nested->objectName();
        else
            entries << QStringLiteral("spacer");
    }
    return entries;
}

// The layout the editor rows were moved into: the one that now holds contentEdit.
QLayout *editorRowsLayout(const Quillmate &window)
{
    const auto *contentEdit = window.findChild<QPlainTextEdit *>(QStringLiteral("contentEdit"));
    // The rows are found through contentEdit's parent, because they sit in the scroll area's
    // content widget. The result is null if contentEdit is missing or has no parent.
    return contentEdit && contentEdit->parentWidget() ? contentEdit->parentWidget()->layout()
                                                      : nullptr;
}

// The entries of a layout, tab widget, menu bar, menu or tool bar, by object name;
// "|" stands for a separator.
QStringList entriesOf(const Quillmate &window, const QString &container)
{
    // 'editor rows' is a made-up name, used because that layout is located through contentEdit,
    // not by its own object name.
    if (container == QLatin1String("editor rows"))
        return layoutEntries(editorRowsLayout(window));

    QStringList entries;
    // Matches the first object of that name at any depth. Layouts list their items and tab widgets
    // their pages. Menus, the menu bar and the tool bar fall into the widget branch and list their
    // actions. An absent object or any other kind gives an empty list.
    const QObject *object = window.findChild<QObject *>(container);
    if (const auto *layout = qobject_cast<const QLayout *>(object)) {
        entries = layoutEntries(layout);
    } else if (const auto *tabs = qobject_cast<const QTabWidget *>(object)) {
        for (int i = 0; i < tabs->count(); ++i)
            entries << tabs->widget(i)->objectName();
    } else if (const auto *widget = qobject_cast<const QWidget *>(object)) {
        const QList<QAction *> actions = widget->actions();
        for (const QAction *action : actions)
            entries << entryName(action);
    }
    return entries;
}

QScrollArea *editorScrollArea(const Quillmate &window)
{
    const auto *splitter = window.findChild<QSplitter *>(QStringLiteral("mainSplitter"));
    // The editor scroll area is the splitter's second widget. Null when the splitter is missing or
    // that widget is not a QScrollArea.
    return splitter ? qobject_cast<QScrollArea *>(splitter->widget(1)) : nullptr;
}

class CloseCounter : public QObject
{
    Q_OBJECT

public:
    // Close events seen on every object this filter watches.
    int closes = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            ++closes;
        // Passes the event on without filtering it, so the window still carries out the close.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void construction_logsIdentityAndTitleField_withoutWarnings();
    void formObject_hasClassAndText_data();
    void formObject_hasClassAndText();
    void action_hasItsIconShortcutAndToolTip_data();
    void action_hasItsIconShortcutAndToolTip();
    void container_holdsEntriesInOrder_data();
    void container_holdsEntriesInOrder();
    void layout_hasSpacingAndMargins_data();
    void layout_hasSpacingAndMargins();
    void form_editorWidgetProperties();
    void window_hasTitleMenuBarToolBarAndStatusBar();
    void window_opensAt1024x768_andStopsAt640x480();
    void resize_keepsTheDraggedSplit_editorTakesTheDifference();
    void resize_narrowWindow_keepsListsAtTheirMinimumWidth();
    void editor_livesInScrollArea_formContainerHiddenAndEmpty();
    void editor_contentTakesSpareHeight_andScrollsWhenLow();
    void addButton_isStyled_data();
    void addButton_isStyled();
    void startUp_emptyStore_placeholdersAndNoCategories_editorAtDefaults();
    void startUp_withoutStore_listsStayEmpty();
    void exitAction_closesWindow();
};

void TestMainWindow::initTestCase()
{
    // Set before any window is made; the construction test expects both names in the log.
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));
    // Closing the last window must not end the test run.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestMainWindow::init()
{
    // The window reads the store when it opens and closes it when it goes.
    QVERIFY(DatabaseManager::instance()->initialize());
    // New posts take the shown site's display name as their author.
    QVERIFY(DatabaseManager::instance()->updateSite(Site(1, {}, {}, authorName)));
}

void TestMainWindow::construction_logsIdentityAndTitleField_withoutWarnings()
{
    LogCapture log;
    {
        // Built, shown and destroyed inside LogCapture's lifetime, so lines logged on close are
        // captured as well.
        Quillmate window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    QCOMPARE(log.linesStartingWith(QStringLiteral("QSettings")),
        (QStringList { QStringLiteral("QSettings组织名: \"Larkspire\""),
            QStringLiteral("QSettings应用名: \"Quillmate\"") }));
    // The title field must be logged as found exactly once during construction and showing.
    QCOMPARE(log.count(QStringLiteral("找到标题输入框")), 1);
    // Slots connected by object name warn about any slot without a matching object.
    QVERIFY2(log.warnings().isEmpty(), qPrintable(log.warnings().join(QLatin1Char('\n'))));
}

void TestMainWindow::formObject_hasClassAndText_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");

    // Each row holds an object name, the exact meta-object class name, and the text visibleText
    // must return; an empty text means the object shows none.
    const struct
    {
        const char *name;
        const char *className;
        const char *text;
    } objects[] = {
        { "actionNew", "QAction", "新建文章" },
        { "actionOpen", "QAction", "打开文章" },
        { "actionSave", "QAction", "保存" },
        { "actionDelete", "QAction", "删除" },
        { "actionExit", "QAction", "退出" },
        { "actionPublish", "QAction", "发布" },
        { "actionFetch", "QAction", "获取远程文章" },
        { "actionSync", "QAction", "同步选中文章" },
        { "actionSettings", "QAction", "设置" },
        { "actionAbout", "QAction", "关于" },
        { "actionNewPage", "QAction", "新建页面" },
        { "centralWidget", "QWidget", "" },
        { "verticalLayout", "QVBoxLayout", "" },
        { "mainSplitter", "QSplitter", "" },
        { "sidebarTabs", "QTabWidget", "" },
        { "postsTab", "QWidget", "已发布" },
        { "verticalLayout_2", "QVBoxLayout", "" },
        { "postsListWidget", "QListView", "" },
        { "draftsTab", "QWidget", "草稿" },
        { "verticalLayout_3", "QVBoxLayout", "" },
        { "draftsListWidget", "QListView", "" },
        { "pagesTab", "QWidget", "页面" },
        { "pagesTabLayout", "QVBoxLayout", "" },
        { "pagesListWidget", "QListView", "" },
        { "editorContainer", "QWidget", "" },
        { "verticalLayout_4", "QVBoxLayout", "" },
        { "titleLayout", "QHBoxLayout", "" },
        { "titleLabel", "QLabel", "标题:" },
        { "titleEdit", "QLineEdit", "" },
        { "contentLabel", "QLabel", "内容:" },
        { "contentEdit", "QPlainTextEdit", "" },
        { "excerptLabel", "QLabel", "摘要:" },
        { "excerptEdit", "QLineEdit", "" },
        { "dateLayout", "QHBoxLayout", "" },
        { "publishDateLabel", "QLabel", "发布日期:" },
        { "publishDateEdit", "QDateTimeEdit", "" },
        { "authorLayout", "QHBoxLayout", "" },
        { "authorLabel", "QLabel", "作者:" },
        { "authorEdit", "QLineEdit", "" },
        { "categoriesLabel", "QLabel", "分类:" },
        { "categoryLayout", "QHBoxLayout", "" },
        { "categoryCombo", "QComboBox", "" },
        { "addCategoryButton", "QPushButton", "添加分类" },
        { "categoriesList", "QListWidget", "" },
        { "removeCategoryButton", "QPushButton", "删除所选分类" },
        { "tagsLabel", "QLabel", "标签:" },
        { "tagLayout", "QHBoxLayout", "" },
        { "tagEdit", "QLineEdit", "" },
        { "addTagButton", "QPushButton", "添加标签" },
        { "tagsList", "QListWidget", "" },
        { "removeTagButton", "QPushButton", "删除所选标签" },
        { "imageLayout", "QHBoxLayout", "" },
        { "featuredImageLabel", "QLabel", "特色图片:" },
        { "featuredImageUrlEdit", "QLineEdit", "" },
        { "uploadImageButton", "QPushButton", "上传图片" },
        { "isDraftCheckBox", "QCheckBox", "保存为草稿" },
        { "buttonLayout", "QHBoxLayout", "" },
        { "saveButton", "QPushButton", "保存" },
        { "deleteButton", "QPushButton", "删除" },
        { "publishButton", "QPushButton", "发布" },
        { "cancelButton", "QPushButton", "取消" },
        { "menuBar", "QMenuBar", "" },
        { "menuFile", "QMenu", "文件" },
        { "menuBlog", "QMenu", "博客" },
        { "menuSettings", "QMenu", "设置" },
        { "menuHelp", "QMenu", "帮助" },
        { "mainToolBar", "QToolBar", "" },
        { "statusBar", "QStatusBar", "" },
    };
    for (const auto &object : objects) {
        // The object name doubles as the row name. Text is decoded as UTF-8 because most entries
        // are not Latin-1.
        QTest::newRow(object.name)
            << QString::fromLatin1(object.name) << QString::fromLatin1(object.className)
            << QString::fromUtf8(object.text);
    }
}

void TestMainWindow::formObject_hasClassAndText()
{
    QFETCH(QString, objectName);
    QFETCH(QString, className);
    QFETCH(QString, text);

    const Quillmate window;
    const QList<QObject *> found = window.findChildren<QObject *>(objectName);
    // Exactly one match is required, so a duplicate object name fails even when the first match is
    // right. The class name is compared exactly, so a subclass fails too.
    QCOMPARE(found.size(), 1);
    QCOMPARE(QString::fromLatin1(found.first()->metaObject()->className()), className);
    QCOMPARE(visibleText(found.first()), text);
}

void TestMainWindow::action_hasItsIconShortcutAndToolTip_data()
{
    QTest::addColumn<QString>("actionName");
    QTest::addColumn<QString>("iconPath");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<QString>("toolTip");

    // An empty icon path means the action must have no icon, and a default QKeySequence means no
    // shortcut.
    QTest::newRow("actionNew") << "actionNew"
                               << ":/icons/new.png" << QKeySequence(QKeySequence::New)
                               << "新建一篇文章 (Ctrl+N)";
    QTest::newRow("actionOpen") << "actionOpen"
                                << ":/icons/open.png" << QKeySequence(QKeySequence::Open)
                                << "打开列表中选中的文章 (Ctrl+O)";
    QTest::newRow("actionSave") << "actionSave"
                                << ":/icons/save.png" << QKeySequence(QKeySequence::Save)
                                << "把文章保存到本机 (Ctrl+S)";
    QTest::newRow("actionDelete") << "actionDelete"
                                  << ":/icons/delete.png" << QKeySequence() << "删除当前文章";
    QTest::newRow("actionExit") << "actionExit"
                                << "" << QKeySequence(Qt::CTRL | Qt::Key_Q) << "退出羽笺 (Ctrl+Q)";
    QTest::newRow("actionPublish")
        << "actionPublish"
        << ":/icons/publish.png" << QKeySequence() << "发布当前文章到WordPress网站";
    QTest::newRow("actionFetch") << "actionFetch"
                                 << ":/icons/refresh.png" << QKeySequence(Qt::Key_F5)
                                 << "从WordPress网站获取文章、页面、分类和标签 (F5)";
    QTest::newRow("actionSync") << "actionSync"
                                << ":/icons/sync.png"
                                << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)
                                << "把当前文章同步到WordPress网站 (Ctrl+Shift+S)";
    QTest::newRow("actionSettings")
        << "actionSettings"
        << ":/icons/settings.png" << QKeySequence() << "设置WordPress网站的地址和账号";
    QTest::newRow("actionAbout") << "actionAbout"
                                 << "" << QKeySequence() << "关于羽笺";
    QTest::newRow("actionNewPage") << "actionNewPage"
                                   << "" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)
                                   << "新建一个页面 (Ctrl+Shift+N)";
}

void TestMainWindow::action_hasItsIconShortcutAndToolTip()
{
    QFETCH(QString, actionName);
    QFETCH(QString, iconPath);
    QFETCH(QKeySequence, shortcut);
    QFETCH(QString, toolTip);

    const Quillmate window;
    const auto *action = window.findChild<QAction *>(actionName);
    QVERIFY(action);
    // The action must be owned directly by the window, not by a menu or the tool bar.
    QCOMPARE(action->parent(), &window);
    QCOMPARE(action->shortcut(), shortcut);
    // Status tips must stay empty; only the tooltip carries the help text.
    QCOMPARE(action->statusTip(), QString());
    QCOMPARE(action->toolTip(), toolTip);

    if (iconPath.isEmpty()) {
        QVERIFY(action->icon().isNull());
        return;
    }
    const QImage expected(iconPath);
    QVERIFY2(!expected.isNull(), qPrintable(iconPath + QStringLiteral(" is not in the resources")));
    // The icon is rendered at the resource image's own size, and both images are converted to one
    // format, so only pixel values decide the match.
    QCOMPARE(action->icon()
                 .pixmap(expected.size())
                 .toImage()
                 .convertToFormat(QImage::Format_ARGB32_Premultiplied),
        expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void TestMainWindow::container_holdsEntriesInOrder_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QStringList>("entries");

    // '|' marks a separator. Menus in the menu bar appear under their menu's object name through
    // entryName.
    QTest::newRow("menuBar") << "menuBar"
                             << QStringList { "menuFile", "menuBlog", "menuView", "menuSettings",
                                    "menuHelp" };
    QTest::newRow("menuFile") << "menuFile"
                              << QStringList { "actionNew", "actionNewPage", "actionOpen",
                                     "actionSave", "actionInsertImage", "actionMediaLibrary",
                                     "actionDelete", "|",
                                     "actionExit" };
    QTest::newRow("menuBlog") << "menuBlog"
                              << QStringList { "actionPublish", "actionFetch", "actionSync" };
    QTest::newRow("menuSettings") << "menuSettings" << QStringList { "actionSettings" };
    QTest::newRow("menuHelp") << "menuHelp" << QStringList { "actionAbout" };
    QTest::newRow("menuView") << "menuView" << QStringList { "actionPreview" };
    QTest::newRow("mainToolBar") << "mainToolBar"
                                 << QStringList { "actionNew", "actionSave",
                                        "actionInsertImage", "actionMediaLibrary", "actionDelete",
                                        "actionPublish", "actionFetch", "actionSync", "|",
                                        "actionPreview" };
    QTest::newRow("verticalLayout") << "verticalLayout" << QStringList { "mainSplitter" };
    QTest::newRow("sidebarTabs") << "sidebarTabs"
                                 << QStringList { "postsTab", "draftsTab", "pagesTab" };
    QTest::newRow("verticalLayout_2") << "verticalLayout_2" << QStringList { "postsListWidget" };
    QTest::newRow("verticalLayout_3") << "verticalLayout_3" << QStringList { "draftsListWidget" };
    QTest::newRow("pagesTabLayout") << "pagesTabLayout" << QStringList { "pagesListWidget" };
    // verticalLayout_4 must be empty, because its rows have been moved into the scroll area's
    // content.
    QTest::newRow("verticalLayout_4, emptied") << "verticalLayout_4" << QStringList();
    QTest::newRow("editor rows") << "editor rows"
                                 << QStringList { "titleLayout", "contentLabel",
                                        "contentFormatCombo", "contentEdit", "excerptLabel",
                                        "excerptEdit", "dateLayout", "authorLayout",
                                        "categoriesLabel", "categoryLayout", "categoriesList",
                                        "removeCategoryButton", "tagsLabel", "tagLayout",
                                        "tagsList", "removeTagButton", "imageLayout",
                                        "postSettingsPanel", "isDraftCheckBox", "buttonLayout" };
    QTest::newRow("titleLayout") << "titleLayout" << QStringList { "titleLabel", "titleEdit" };
    QTest::newRow("dateLayout") << "dateLayout"
                                << QStringList { "publishDateLabel", "publishDateEdit" };
    QTest::newRow("authorLayout") << "authorLayout" << QStringList { "authorLabel", "authorEdit" };
    QTest::newRow("categoryLayout")
        << "categoryLayout" << QStringList { "categoryCombo", "addCategoryButton" };
    QTest::newRow("tagLayout") << "tagLayout" << QStringList { "tagEdit", "addTagButton" };
    QTest::newRow("imageLayout") << "imageLayout"
                                 << QStringList { "featuredImageLabel", "featuredImageUrlEdit",
                                        "uploadImageButton" };
    QTest::newRow("buttonLayout") << "buttonLayout"
                                  << QStringList { "saveButton", "deleteButton", "publishButton",
                                         "cancelButton" };
}

void TestMainWindow::container_holdsEntriesInOrder()
{
    QFETCH(QString, container);
    QFETCH(QStringList, entries);

    const Quillmate window;
    QCOMPARE(entriesOf(window, container), entries);
}

void TestMainWindow::layout_hasSpacingAndMargins_data()
{
    QTest::addColumn<QString>("layoutName");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("margin"); // -1: left at the toolkit's default

    QTest::newRow("verticalLayout") << "verticalLayout" << 0 << 0;
    QTest::newRow("verticalLayout_2") << "verticalLayout_2" << 6 << 11;
    QTest::newRow("verticalLayout_3") << "verticalLayout_3" << 6 << 11;
    QTest::newRow("verticalLayout_4") << "verticalLayout_4" << 6 << 0;
    // The seven row layouts need spacing 6 and default item alignment; their margins are not
    // checked.
    for (const char *row : { "titleLayout", "dateLayout", "authorLayout", "categoryLayout",
             "tagLayout", "imageLayout", "buttonLayout" })
        QTest::newRow(row) << row << 6 << -1;
}

void TestMainWindow::layout_hasSpacingAndMargins()
{
    QFETCH(QString, layoutName);
    QFETCH(int, spacing);
    QFETCH(int, margin);

    const Quillmate window;
    const auto *layout = window.findChild<QBoxLayout *>(layoutName);
    QVERIFY(layout);
    QCOMPARE(layout->spacing(), spacing);
    // Every item must keep the default, empty alignment.
    for (int i = 0; i < layout->count(); ++i)
        QCOMPARE(layout->itemAt(i)->alignment(), Qt::Alignment());
    // All four margins must equal margin.
    if (margin >= 0)
        QCOMPARE(layout->contentsMargins(), QMargins(margin, margin, margin, margin));
}

void TestMainWindow::form_editorWidgetProperties()
{
    const Quillmate window;
    const auto *splitter = window.findChild<QSplitter *>(QStringLiteral("mainSplitter"));
    // The splitter must be horizontal and sit directly in the central widget, with the posts tab
    // current at start.
    QCOMPARE(splitter->orientation(), Qt::Horizontal);
    QCOMPARE(splitter->parentWidget(), window.centralWidget());
    const auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("sidebarTabs"));
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("postsTab"));

    // contentEdit is at least 300 high, while the category and tag lists are at most 100 high.
    QCOMPARE(window.findChild<QPlainTextEdit *>(QStringLiteral("contentEdit"))->minimumSize(),
        QSize(0, 300));
    QCOMPARE(
        window.findChild<QListWidget *>(QStringLiteral("categoriesList"))->maximumHeight(), 100);
    QCOMPARE(window.findChild<QListWidget *>(QStringLiteral("tagsList"))->maximumHeight(), 100);
    QVERIFY(window.findChild<QComboBox *>(QStringLiteral("categoryCombo"))->isEditable());
    QVERIFY(window.findChild<QDateTimeEdit *>(QStringLiteral("publishDateEdit"))->calendarPopup());
}

void TestMainWindow::window_hasTitleMenuBarToolBarAndStatusBar()
{
    const Quillmate window;
    QCOMPARE(window.windowTitle(), QStringLiteral("羽笺"));
    QCOMPARE(window.objectName(), QStringLiteral("QuillmateClass"));
    QCOMPARE(window.menuBar()->objectName(), QStringLiteral("menuBar"));
    QCOMPARE(window.statusBar()->objectName(), QStringLiteral("statusBar"));
    QCOMPARE(window.statusBar()->currentMessage(), QString());
    QCOMPARE(window.centralWidget()->objectName(), QStringLiteral("centralWidget"));
    auto *toolBar = window.findChild<QToolBar *>(QStringLiteral("mainToolBar"));
    QCOMPARE(window.toolBarArea(toolBar), Qt::TopToolBarArea);
}

void TestMainWindow::window_opensAt1024x768_andStopsAt640x480()
{
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A shown window opens at 1024x768 with a 640x480 minimum.
    QCOMPARE(window.size(), QSize(1024, 768));
    QCOMPARE(window.minimumSize(), QSize(640, 480));

    window.resize(100, 100);
    // QTRY_COMPARE waits for the window system to apply the resize; 100x100 must be clamped to the
    // minimum.
    QTRY_COMPARE(window.size(), QSize(640, 480));
}

void TestMainWindow::resize_keepsTheDraggedSplit_editorTakesTheDifference()
{
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *splitter = window.findChild<QSplitter *>(QStringLiteral("mainSplitter"));
    // As if the user had dragged the handle.
    splitter->setSizes({ 400, splitter->width() - 400 - splitter->handleWidth(), 0 });
    QTRY_COMPARE(splitter->sizes().at(0), 400);
    const int editorBefore = splitter->sizes().at(1);

    window.resize(window.width() + 200, window.height());
    // All 200 added pixels must go to the editor while the sidebar stays at the dragged 400.
    QTRY_COMPARE(splitter->sizes().at(1), editorBefore + 200);
    QCOMPARE(splitter->sizes().at(0), 400);
}

void TestMainWindow::resize_narrowWindow_keepsListsAtTheirMinimumWidth()
{
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto *splitter = window.findChild<QSplitter *>(QStringLiteral("mainSplitter"));
    const auto *posts = window.findChild<QListView *>(QStringLiteral("postsListWidget"));

    // A quarter of 640 is 160, narrower than the 200 pixels the filled lists ask for.
    window.resize(640, 700);
    QTRY_COMPARE(window.width(), 640);

    // The posts list asks for a minimum width of 200, and after layout its real width must not
    // fall below that.
    QCOMPARE(posts->minimumWidth(), 200);
    QTRY_VERIFY(posts->width() >= 200);
    const QList<int> laidOut = splitter->sizes();
    // Sidebar, one handle and editor must fill the splitter exactly, so the third, hidden widget
    // takes no space.
    QCOMPARE(laidOut.at(0) + splitter->handleWidth() + laidOut.at(1), splitter->width());
}

void TestMainWindow::editor_livesInScrollArea_formContainerHiddenAndEmpty()
{
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const auto *splitter = window.findChild<QSplitter *>(QStringLiteral("mainSplitter"));
    // Three widgets: sidebarPane with sidebarTabs as its layout's second item, the editor scroll
    // area, and the hidden editorContainer.
    QCOMPARE(splitter->count(), 3);
    QCOMPARE(splitter->widget(0)->objectName(), QStringLiteral("sidebarPane"));
    QCOMPARE(splitter->widget(0)->layout()->itemAt(1)->widget()->objectName(),
        QStringLiteral("sidebarTabs"));
    const QScrollArea *scrollArea = editorScrollArea(window);
    QVERIFY(scrollArea);
    QCOMPARE(scrollArea->parentWidget(), splitter);
    // widgetResizable lets the content widget follow the viewport's size until its minimum height
    // forces the scroll bar.
    QVERIFY(scrollArea->widgetResizable());
    QCOMPARE(scrollArea->frameShape(), QFrame::NoFrame);
    QCOMPARE(scrollArea->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(scrollArea->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

    // editorContainer stays in the splitter but hidden; its layout verticalLayout_4 is empty and
    // it has no child widgets left.
    const QWidget *formContainer = splitter->widget(2);
    QCOMPARE(formContainer->objectName(), QStringLiteral("editorContainer"));
    QVERIFY(formContainer->isHidden());
    QCOMPARE(formContainer->layout()->objectName(), QStringLiteral("verticalLayout_4"));
    QCOMPARE(formContainer->layout()->count(), 0);
    QCOMPARE(formContainer->findChildren<QWidget *>(), QList<QWidget *>());

    // Every editor widget, nested rows included, now belongs to the scrolled content.
    const QWidget *content = scrollArea->widget();
    QVERIFY(content);
    const QLayout *rows = editorRowsLayout(window);
    QCOMPARE(rows, content->layout());
    // A sample of the editor widgets, from top-level rows and nested row layouts, must be direct
    // children of the content widget and visible.
    for (const char *name : { "titleEdit", "contentEdit", "publishDateEdit", "categoryCombo",
             "addTagButton", "uploadImageButton", "isDraftCheckBox", "cancelButton" }) {
        const auto *widget = window.findChild<QWidget *>(QLatin1String(name));
        QVERIFY2(widget && widget->parentWidget() == content, name);
        QVERIFY2(widget->isVisible(), name);
    }
    for (int i = 0; i < rows->count(); ++i) {
        const QWidget *widget = rows->itemAt(i)->widget();
        const bool isContent = widget && widget->objectName() == QLatin1String("contentEdit");
        // contentEdit has stretch 10 and every other row 0, so spare height goes to contentEdit
        // alone.
        QCOMPARE(static_cast<const QBoxLayout *>(rows)->stretch(i), isContent ? 10 : 0);
    }
}

void TestMainWindow::editor_contentTakesSpareHeight_andScrollsWhenLow()
{
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QScrollArea *scrollArea = editorScrollArea(window);
    const auto *contentEdit = window.findChild<QPlainTextEdit *>(QStringLiteral("contentEdit"));

    // At 640x480 the form is taller than the view, so the vertical bar appears and contentEdit
    // stays at its 300 minimum.
    window.resize(640, 480);
    QTRY_VERIFY(scrollArea->verticalScrollBar()->isVisible());
    QCOMPARE(contentEdit->height(), 300);

    // At 1024x1400 everything fits, so the bar disappears and contentEdit grows beyond 300.
    window.resize(1024, 1400);
    QTRY_VERIFY(!scrollArea->verticalScrollBar()->isVisible());
    QTRY_VERIFY(contentEdit->height() > 300);
    const int before = contentEdit->height();

    window.resize(1024, 1600);
    // Another 200 pixels of height must all go to contentEdit, since its stretch is the only
    // non-zero one.
    QTRY_COMPARE(contentEdit->height(), before + 200);
}

void TestMainWindow::addButton_isStyled_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("styleSheet");
    QTest::addColumn<QString>("text");

    // The two add buttons differ only in background colour and text.
    QTest::newRow("addCategoryButton, green")
        << "addCategoryButton"
        << "QPushButton { background-color: #4CAF50; color: white; font-weight: bold; }"
        << "添加分类";
    QTest::newRow("addTagButton, blue")
        << "addTagButton"
        << "QPushButton { background-color: #2196F3; color: white; font-weight: bold; }"
        << "添加标签";
}

void TestMainWindow::addButton_isStyled()
{
    QFETCH(QString, buttonName);
    QFETCH(QString, styleSheet);
    QFETCH(QString, text);

    // Shown before checking, so isVisible reflects a window that is on screen.
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto *button = window.findChild<QPushButton *>(buttonName);
    QVERIFY(button);
    QCOMPARE(button->styleSheet(), styleSheet);
    QCOMPARE(button->text(), text);
    // Both buttons must be at least 80 wide, visible and enabled.
    QCOMPARE(button->minimumWidth(), 80);
    QVERIFY(button->isVisible());
    QVERIFY(button->isEnabled());
}

void TestMainWindow::startUp_emptyStore_placeholdersAndNoCategories_editorAtDefaults()
{
    // before and after bracket construction with one second of slack each way, so publishDateEdit
    // must start at the time the window was built.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const Quillmate window;
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    // Filled from the (empty) store at once, so each list shows its placeholder.
    const auto *posts = window.findChild<QListView *>(QStringLiteral("postsListWidget"));
    // One row each, holding the placeholder text. The empty store gives the category combo no
    // items and no text.
    QCOMPARE(posts->model()->rowCount(), 1);
    QCOMPARE(posts->model()->index(0, 0).data().toString(), QStringLiteral("暂无已发布文章"));
    const auto *drafts = window.findChild<QListView *>(QStringLiteral("draftsListWidget"));
    QCOMPARE(drafts->model()->rowCount(), 1);
    QCOMPARE(drafts->model()->index(0, 0).data().toString(), QStringLiteral("暂无草稿"));
    const auto *combo = window.findChild<QComboBox *>(QStringLiteral("categoryCombo"));
    QCOMPARE(combo->count(), 0);
    QCOMPARE(combo->currentText(), QString());

    const auto *titleEdit = window.findChild<QLineEdit *>(QStringLiteral("titleEdit"));
    QCOMPARE(titleEdit->text(), QString());
    QVERIFY(titleEdit->isEnabled());
    QCOMPARE(titleEdit->placeholderText(), QStringLiteral("请在此输入文章标题"));
    QCOMPARE(window.findChild<QPlainTextEdit *>(QStringLiteral("contentEdit"))->toPlainText(),
        QString());
    QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("excerptEdit"))->text(), QString());
    const QDateTime shown
        = window.findChild<QDateTimeEdit *>(QStringLiteral("publishDateEdit"))->dateTime();
    QVERIFY2(shown >= before && shown <= after, qPrintable(shown.toString(Qt::ISODate)));
    // The author field is filled from site 1's display name set in init.
    QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("authorEdit"))->text(), authorName);
    QCOMPARE(window.findChild<QListWidget *>(QStringLiteral("categoriesList"))->count(), 0);
    QCOMPARE(window.findChild<QListWidget *>(QStringLiteral("tagsList"))->count(), 0);
    QCOMPARE(
        window.findChild<QLineEdit *>(QStringLiteral("featuredImageUrlEdit"))->text(), QString());
    // The draft box starts checked.
    QVERIFY(window.findChild<QCheckBox *>(QStringLiteral("isDraftCheckBox"))->isChecked());
    // Every editing field and button must be enabled before any post is opened.
    for (const char *name :
        { "contentEdit", "excerptEdit", "publishDateEdit", "authorEdit", "featuredImageUrlEdit",
            "removeCategoryButton", "removeTagButton", "categoryCombo", "tagEdit" })
        QVERIFY2(window.findChild<QWidget *>(QLatin1String(name))->isEnabled(), name);
}

void TestMainWindow::startUp_withoutStore_listsStayEmpty()
{
    // As when the data directory cannot be created: nothing to show and nothing to complain
    // about beyond what start-up already logged.
    DatabaseManager::instance()->close();
    LogCapture log;
    const Quillmate window;

    // No list model is made without a store.
    for (const char *name : { "postsListWidget", "draftsListWidget" })
        QVERIFY(!window.findChild<QListView *>(QLatin1String(name))->model()
            || window.findChild<QListView *>(QLatin1String(name))->model()->rowCount() == 0);
    // The category combo stays empty without a store.
    QCOMPARE(window.findChild<QComboBox *>(QStringLiteral("categoryCombo"))->count(), 0);
    // Building the window without a store must log no warnings of its own.
    QVERIFY2(log.warnings().isEmpty(), qPrintable(log.warnings().join(QLatin1Char('\n'))));
}

void TestMainWindow::exitAction_closesWindow()
{
    Quillmate window;
    CloseCounter counter;
    // The filter counts Close events on the window. Because quitOnLastWindowClosed is false, this
    // close does not end the test run.
    window.installEventFilter(&counter);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    window.findChild<QAction *>(QStringLiteral("actionExit"))->trigger();

    // Triggering actionExit must deliver exactly one Close event and leave the window hidden.
    QCOMPARE(counter.closes, 1);
    QVERIFY(!window.isVisible());
}

QUILLMATE_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
