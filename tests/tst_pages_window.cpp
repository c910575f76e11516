/*
 * Drives the main window against a freshly created database to check how pages differ from posts:
 * which list tab they land in, which editor rows are shown, which pages are offered as a parent,
 * and what a new page is saved with. Each test first writes its items through the static store
 * helper. It then builds and shows a window, which reads those items back, and QTRY macros wait
 * for the lists and the editor to fill. Before every test, init closes the database, deletes its
 * file and initializes it again, so ids and lists never carry over from one test to the next. A
 * MessageBoxHelper collects the message boxes that are shown, so a test can assert through seen()
 * that none appeared or exactly which one did.
 */
#include "messageboxhelper.h"
#include "storage/databasemanager.h"
#include "testenv.h"
#include "ui/quillmate.h"
#include "windowtesting.h"

#include <QtTest>
#include <QtWidgets>

using namespace WindowTesting;

// Pages in the window: a list of their own, never mixed with the posts', and the editor without
// what only posts have, with a parent page and an order instead.
class TestPagesWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void lists_keepPagesApartFromPosts();
    void editor_showsWhatThePostOrPageHas_data();
    void editor_showsWhatThePostOrPageHas();
    void parentChoice_offersTheSitesOtherPagesByTitle();
    void newPage_isSavedWithItsParentAndOrder();

private:
    // Stores a post or page of site 1 and returns its local id.
    static int store(const QString &title, PostType type, PostStatus status, int remoteId = -1,
        int parent = 0);
};

namespace {

// Path of the database file under the writable application data location. That location depends on
// the organization and application names, which initTestCase sets before the first init runs.
QString storeFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/quillmate.db");
}

// Item texts in index order, so a whole list of choices, including the leading none entry, can be
// compared in one QCOMPARE.
QStringList comboTexts(const QComboBox *combo)
{
    QStringList result;
    for (int i = 0; i < combo->count(); ++i)
        result << combo->itemText(i);
    return result;
}

} // namespace

void TestPagesWindow::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));
    // Keeps the closing of a test's window from ending the application before the remaining tests
    // run.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestPagesWindow::init()
{
    // Closing first, then deleting the file and initializing again, gives each test an empty
    // store. QVERIFY stops the test if initialization fails.
    DatabaseManager::instance()->close();
    QFile::remove(storeFile());
    QVERIFY(DatabaseManager::instance()->initialize());
}

int TestPagesWindow::store(
    const QString &title, PostType type, PostStatus status, int remoteId, int parent)
{
    // day is shared by all calls and all tests, and the offset wraps at 20: the first call adds
    // one day to the base date, the second adds two, and the 20th adds none. Items stored one
    // after another therefore get distinct publish dates.
    static int day = 0;
    Post post(-1, title, QStringLiteral("正文"), QString(),
        QDateTime(QDate(2026, 3, 1), QTime(8, 0)).addDays(++day % 20), QStringLiteral("安"),
        status);
    post.setType(type);
    post.setRemoteId(remoteId);
    post.setParentId(parent);
    // Returns -1 if the save fails. Otherwise the post was built with id -1, and the id read back
    // afterwards is the one the save assigned.
    if (!DatabaseManager::instance()->savePost(1, post))
        return -1;
    return post.getId();
}

void TestPagesWindow::lists_keepPagesApartFromPosts()
{
    // One published item and one draft of each type. The posts tab must get only the published
    // post, the drafts tab only the post draft, and the pages tab both pages whatever their
    // status.
    store(QStringLiteral("文章"), PostType::Post, PostStatus::Published, 7);
    store(QStringLiteral("草稿"), PostType::Post, PostStatus::Draft);
    // The same number as the post: the site's page 7 is another item.
    store(QStringLiteral("关于"), PostType::Page, PostStatus::Published, 7);
    store(QStringLiteral("页面草稿"), PostType::Page, PostStatus::Draft);

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    const auto *tabs = child<QTabWidget>(window, "sidebarTabs");
    // Three tabs, with the pages tab third (index 2).
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(2), QStringLiteral("页面"));
    // QTRY waits for the pages list to fill after show; the other lists are read only once this
    // count is reached.
    QTRY_COMPARE(entryCount(child<QListView>(window, "pagesListWidget")), 2);
    QCOMPARE(texts(child<QListView>(window, "postsListWidget")).size(), 1);
    QVERIFY(texts(child<QListView>(window, "postsListWidget")).first().startsWith("文章"));
    QCOMPARE(texts(child<QListView>(window, "draftsListWidget")).size(), 1);
    QVERIFY(texts(child<QListView>(window, "draftsListWidget")).first().startsWith("草稿"));
    const QStringList pages = texts(child<QListView>(window, "pagesListWidget"));
    // The page draft, stored last, is expected first. On failure the message lists the actual
    // titles.
    QVERIFY2(pages.at(0).startsWith("页面草稿") && pages.at(1).startsWith("关于"),
        qPrintable(pages.join(", ")));
    // Loading the lists must not have shown any message box.
    QVERIFY(boxes.seen().isEmpty());
}

// Runs the editor test once for a post and once for a page.
void TestPagesWindow::editor_showsWhatThePostOrPageHas_data()
{
    QTest::addColumn<bool>("page");
    QTest::newRow("post") << false;
    QTest::newRow("page") << true;
}

void TestPagesWindow::editor_showsWhatThePostOrPageHas()
{
    QFETCH(bool, page);
    const int id = store(page ? QStringLiteral("关于") : QStringLiteral("文章"),
        page ? PostType::Page : PostType::Post, PostStatus::Published, 7);
    Post stored = DatabaseManager::instance()->getPostById(id);
    // Even a site that lets the user make posts sticky offers no sticky page.
    stored.setStickyAllowed(true);
    QVERIFY(DatabaseManager::instance()->savePost(1, stored));

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    // openPost is retried until the item can be opened. The title check then waits until the
    // editor holds it.
    QTRY_VERIFY(openPost(window, id));
    QTRY_COMPARE(lineEdit(window, "titleEdit")->text(), stored.getTitle());

    // Each post-only control must be hidden exactly when the item is a page; passing the name as
    // the message identifies a failing control.
    for (const char *name : { "categoriesList", "tagsList", "categoryCombo", "tagEdit",
             "addCategoryButton", "addTagButton", "stickyCheckBox", "postFormatCombo" })
        QVERIFY2(child<QWidget>(window, name)->isHidden() == page, name);
    // Page-only controls follow the opposite rule.
    for (const char *name : { "parentPageCombo", "menuOrderSpinBox" })
        QVERIFY2(child<QWidget>(window, name)->isHidden() == !page, name);
    QCOMPARE(child<QToolButton>(window, "postSettingsToggle")->text(),
        page ? QStringLiteral("页面设置") : QStringLiteral("文章设置"));

    // Clearing the editor brings the post's rows back.
    click(window, "cancelButton");
    QVERIFY(!child<QWidget>(window, "categoriesList")->isHidden());
    QVERIFY(child<QWidget>(window, "parentPageCombo")->isHidden());
    QVERIFY(boxes.seen().isEmpty());
}

void TestPagesWindow::parentChoice_offersTheSitesOtherPagesByTitle()
{
    // Remote page 10 is the root and remote page 11 sits under it, with the parent given by remote
    // id. Remote page 12 is a draft that has a remote id.
    const int about = store(QStringLiteral("关于"), PostType::Page, PostStatus::Published, 10);
    store(QStringLiteral("团队"), PostType::Page, PostStatus::Published, 11, 10);
    store(QStringLiteral("联系"), PostType::Page, PostStatus::Draft, 12);
    // Neither a page the site has not seen nor a post can be a parent.
    store(QStringLiteral("未同步"), PostType::Page, PostStatus::Draft);
    store(QStringLiteral("文章"), PostType::Post, PostStatus::Published, 13);
    // Local id of remote page 11, found by its remote id and its type.
    const int team = DatabaseManager::instance()->findPostIdByRemoteId(1, 11, PostType::Page);

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    // The combo is fetched once and checked again after each open, so its items must be refilled
    // for whichever page is in the editor.
    auto *parents = child<QComboBox>(window, "parentPageCombo");
    QTRY_VERIFY(openPost(window, team));
    QTRY_COMPARE(lineEdit(window, "titleEdit")->text(), QStringLiteral("团队"));
    // The none entry comes first, then the other pages that have a remote id, excluding the page
    // itself. The parent stored as remote id 10 is the selected entry.
    QCOMPARE(comboTexts(parents), (QStringList { "（无）", "联系", "关于" }));
    QCOMPARE(parents->currentText(), QStringLiteral("关于"));

    // The root may not go under the page that is under it.
    QVERIFY(openPost(window, about));
    QTRY_COMPARE(lineEdit(window, "titleEdit")->text(), QStringLiteral("关于"));
    // For the root, its child (remote 11) is left out as well as the root itself. Because the root
    // has no parent, the none entry is selected.
    QCOMPARE(comboTexts(parents), (QStringList { "（无）", "联系" }));
    QCOMPARE(parents->currentText(), QStringLiteral("（无）"));
    QVERIFY(boxes.seen().isEmpty());
}

void TestPagesWindow::newPage_isSavedWithItsParentAndOrder()
{
    store(QStringLiteral("关于"), PostType::Page, PostStatus::Published, 10);

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    // actionNewPage puts the editor into page mode before any field is set, which the hidden
    // category list confirms.
    trigger(window, "actionNewPage");
    QVERIFY(child<QWidget>(window, "categoriesList")->isHidden());
    lineEdit(window, "titleEdit")->setText(QStringLiteral("团队"));
    auto *parents = child<QComboBox>(window, "parentPageCombo");
    // The parent is picked by its title. If the title were not found, findText would return -1,
    // which clears the selection and makes the parent check below fail.
    parents->setCurrentIndex(parents->findText(QStringLiteral("关于")));
    child<QSpinBox>(window, "menuOrderSpinBox")->setValue(4);
    click(window, "saveButton");
    // Exactly one information box, carrying the same text used for posts, confirms the save.
    QTRY_COMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().at(0), MessageBoxHelper::information("保存成功", "文章已成功保存。"));

    // The new page joins the existing page in the pages list and does not appear among the drafts.
    QTRY_COMPARE(entryCount(child<QListView>(window, "pagesListWidget")), 2);
    QVERIFY(texts(child<QListView>(window, "draftsListWidget")).first() != "团队");
    // The test takes row 0 of the pages list as the new page and reads its local id from that row.
    const int id = entryId(child<QListView>(window, "pagesListWidget"), 0).toInt();
    const Post saved = DatabaseManager::instance()->getPostById(id);
    QCOMPARE(saved.getTitle(), QStringLiteral("团队"));
    QCOMPARE(saved.getType(), PostType::Page);
    // The parent is saved as the chosen page's remote id, 10, not as its local id.
    QCOMPARE(saved.getParentId(), 10);
    QCOMPARE(saved.getMenuOrder(), 4);

    // The new post action still makes a post.
    trigger(window, "actionNew");
    QVERIFY(!child<QWidget>(window, "categoriesList")->isHidden());
    // The action keeps its post label after page mode has been used.
    QCOMPARE(child<QAction>(window, "actionNew")->text(), QStringLiteral("新建文章"));
}

QUILLMATE_TEST_MAIN(TestPagesWindow)
#include "tst_pages_window.moc"
