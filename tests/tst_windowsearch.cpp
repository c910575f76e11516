#include "messageboxhelper.h"
#include "storage/databasemanager.h"
#include "storetesting.h"
#include "testenv.h"
#include "ui/quillmate.h"
#include "windowtesting.h"

#include <QtTest>
#include <QtWidgets>

using namespace WindowTesting;
using StoreTesting::firstSite;

// The search field beside the lists' tabs filters the three lists as the user types.
class TestWindowSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void typing_filtersBothLists_data();
    void typing_filtersBothLists();
    void savedPost_isFoundAtOnce_deletedOneIsGone();
    void findShortcut_focusesTheField();
    void escape_clearsTheSearch();
    void searchField_neverHidesATab();

private:
    static int store(const QString &title, const QString &content, PostStatus status, int day,
        PostType type = PostType::Post);
};

namespace {

QString storeFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/quillmate.db");
}

QLineEdit *searchField(const QWidget &window)
{
    return child<QLineEdit>(window, "searchEdit");
}

QStringList tabTitles(const QWidget &window)
{
    const auto *tabs = child<QTabWidget>(window, "sidebarTabs");
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    return titles;
}

} // namespace

void TestWindowSearch::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestWindowSearch::init()
{
    DatabaseManager::instance()->close();
    QFile::remove(storeFile());
    QVERIFY(DatabaseManager::instance()->initialize());
    store(QStringLiteral("春天的花园"), QStringLiteral("玉兰开了"), PostStatus::Published, 3);
    store(QStringLiteral("Garden notes"), QStringLiteral("Tulips and a nightingale"),
        PostStatus::Published, 2);
    store(QStringLiteral("草稿：港口"), QStringLiteral("花园旁边的港口"), PostStatus::Draft, 1);
    store(QStringLiteral("关于花园"), QStringLiteral("About the garden"), PostStatus::Published, 4,
        PostType::Page);
}

int TestWindowSearch::store(
    const QString &title, const QString &content, PostStatus status, int day, PostType type)
{
    Post post(-1, title, content, QString(), QDateTime(QDate(2026, 3, day), QTime(8, 0)),
        QStringLiteral("安"), status);
    post.setType(type);
    if (!DatabaseManager::instance()->savePost(firstSite, post))
        return -1;
    return post.getId();
}

void TestWindowSearch::typing_filtersBothLists_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("published");
    QTest::addColumn<QStringList>("drafts");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QStringList>("tabs");

    const QStringList none { "没有找到匹配的文章" };
    const QStringList page { "关于花园 (2026-03-04)" };
    QTest::newRow("Chinese fragment of two, in a title and in a draft's content")
        << "花园" << QStringList { "春天的花园 (2026-03-03)" }
        << QStringList { "草稿：港口 (2026-03-01)" } << page
        << QStringList { "已发布 (1)", "草稿 (1)", "页面 (1)" };
    QTest::newRow("English word in the content, any case")
        << "NIGHTINGALE" << QStringList { "Garden notes (2026-03-02)" } << none << none
        << QStringList { "已发布 (1)", "草稿 (0)", "页面 (0)" };
    // The published list is the one in view: its tab's neighbour says where the match is.
    QTest::newRow("only a draft matches")
        << "港口" << none << QStringList { "草稿：港口 (2026-03-01)" } << none
        << QStringList { "已发布 (0)", "草稿 (1)", "页面 (0)" };
    QTest::newRow("only a page matches")
        << "about" << none << none << page << QStringList { "已发布 (0)", "草稿 (0)", "页面 (1)" };
    QTest::newRow("nothing matches")
        << "火星" << none << none << none << QStringList { "已发布 (0)", "草稿 (0)", "页面 (0)" };
    QTest::newRow("cleared shows all again, tabs without counts")
        << "" << QStringList { "春天的花园 (2026-03-03)", "Garden notes (2026-03-02)" }
        << QStringList { "草稿：港口 (2026-03-01)" } << page
        << QStringList { "已发布", "草稿", "页面" };
}

void TestWindowSearch::typing_filtersBothLists()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, published);
    QFETCH(QStringList, drafts);
    QFETCH(QStringList, pages);
    QFETCH(QStringList, tabs);

    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    // Something typed first, so that clearing has something to undo.
    QTest::keyClicks(searchField(window), QStringLiteral("xyz"));
    QTRY_COMPARE(
        texts(child<QListView>(window, "postsListWidget")), QStringList { "没有找到匹配的文章" });

    searchField(window)->setText(typed);

    // The tab titles change with every search here, so they tell when the lists followed.
    QTRY_COMPARE(tabTitles(window), tabs);
    QCOMPARE(texts(child<QListView>(window, "postsListWidget")), published);
    QCOMPARE(texts(child<QListView>(window, "draftsListWidget")), drafts);
    QCOMPARE(texts(child<QListView>(window, "pagesListWidget")), pages);
    QVERIFY(boxes.seen().isEmpty());
}

void TestWindowSearch::savedPost_isFoundAtOnce_deletedOneIsGone()
{
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    searchField(window)->setText(QStringLiteral("灯塔"));
    QTRY_COMPARE(
        texts(child<QListView>(window, "draftsListWidget")), QStringList { "没有找到匹配的文章" });

    trigger(window, "actionNew");
    lineEdit(window, "titleEdit")->setText(QStringLiteral("去看灯塔"));
    trigger(window, "actionSave");
    const QStringList entries = texts(child<QListView>(window, "draftsListWidget"));
    QCOMPARE(entries.size(), 1);
    QVERIFY2(entries.constFirst().startsWith(QStringLiteral("去看灯塔 (")),
        qPrintable(entries.join('|')));

    QCOMPARE(tabTitles(window), (QStringList { "已发布 (0)", "草稿 (1)", "页面 (0)" }));

    boxes.answer(QMessageBox::Yes);
    trigger(window, "actionDelete");
    QCOMPARE(
        texts(child<QListView>(window, "draftsListWidget")), QStringList { "没有找到匹配的文章" });
    QCOMPARE(tabTitles(window), (QStringList { "已发布 (0)", "草稿 (0)", "页面 (0)" }));
}

void TestWindowSearch::findShortcut_focusesTheField()
{
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keySequence(&window, QKeySequence::Find);
    QTRY_VERIFY(searchField(window)->hasFocus());
}

void TestWindowSearch::escape_clearsTheSearch()
{
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keySequence(&window, QKeySequence::Find);
    searchField(window)->insert(QStringLiteral("港口"));
    QTRY_COMPARE(tabTitles(window), (QStringList { "已发布 (0)", "草稿 (1)", "页面 (0)" }));

    QTest::keyClick(searchField(window), Qt::Key_Escape);

    QCOMPARE(searchField(window)->text(), QString());
    QTRY_COMPARE(tabTitles(window), (QStringList { "已发布", "草稿", "页面" }));
    QCOMPARE(entryCount(child<QListView>(window, "postsListWidget")), 2);
}

void TestWindowSearch::searchField_neverHidesATab()
{
    Quillmate window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    searchField(window)->setText(QStringLiteral("花园"));
    QTRY_COMPARE(tabTitles(window), (QStringList { "已发布 (1)", "草稿 (1)", "页面 (1)" }));
    // The lists squeezed as narrow as the splitter lets them be.
    auto *splitter = child<QSplitter>(window, "mainSplitter");
    splitter->setSizes({ 1, window.width() });
    QApplication::processEvents();

    const auto *tabBar = child<QTabWidget>(window, "sidebarTabs")->tabBar();
    for (int i = 0; i < tabBar->count(); ++i) {
        QVERIFY2(tabBar->rect().contains(tabBar->tabRect(i)),
            qPrintable(tabBar->tabText(i) + QStringLiteral(" is cut")));
    }
    // The field sits elsewhere than on the tab bar, and is wholly shown.
    const QRect field(searchField(window)->mapTo(&window, QPoint()), searchField(window)->size());
    const QRect bar(tabBar->mapTo(&window, QPoint()), tabBar->size());
    QVERIFY(!field.intersects(bar));
    QVERIFY(searchField(window)->width() >= searchField(window)->minimumSizeHint().width());
}

QUILLMATE_TEST_MAIN(TestWindowSearch)
#include "tst_windowsearch.moc"
