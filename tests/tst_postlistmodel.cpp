/*
 * Checks PostListModel against a real store that is made fresh for each test. Each test saves
 * posts through DatabaseManager, builds a model over one list of the first site (published or
 * drafts), then reads the rows back. It checks the display text, tooltip, id roles and flags, the
 * single placeholder row of an empty list, reading a page at a time, search and reload. init()
 * makes a new data home and opens the store singleton. cleanup() must release that singleton
 * before the directory goes. column() and idsOf() read a model back one row at a time, through
 * rowCount().
 */
#include "storetesting.h"
#include "testenv.h"
#include "ui/postlistmodel.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using PostList = DatabaseManager::PostList;
using StoreTesting::firstSite;

// A fresh store's first site, where savePost() puts a new post.
constexpr int site = 1;

// The list model on a fresh store per test. QAbstractItemModelTester watches it wherever the
// test does not count pages: the tester itself asks for more rows after every change.
class TestPostListModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void entries_showWhatTheListEntriesShow_data();
    void entries_showWhatTheListEntriesShow();
    void toolTip_wholeTitleAndStatus_data();
    void toolTip_wholeTitleAndStatus();
    void emptyList_showsOneDisabledPlaceholderNamingNoPost_data();
    void emptyList_showsOneDisabledPlaceholderNamingNoPost();
    void rows_areReadAPageAtATimeInListOrder();
    void view_readsMoreOnlyWhenScrolledToTheEnd();
    void search_narrowsTheListAndClearingShowsAllAgain();
    void reload_showsWhatTheStoreHoldsNow();

private:
    int savePost(const QString &title, int status, const QDateTime &date,
        const QString &content = QString());
    void addPosts(int count);

    // Owns one test's temporary data directory; made in init() and dropped in cleanup() only after
    // the store has let go of its file.
    std::unique_ptr<TestEnv::FreshDataHome> dataHome;
};

namespace {

// Base date for every post; tests add seconds or days to it so that the newest-first order of the
// lists is known in advance.
const QDateTime firstDate(QDate(2024, 3, 1), QTime(9, 0));

// Reads one role from every row of column 0; an empty list gives its one placeholder row, so the
// result then holds the placeholder text.
QStringList column(const QAbstractItemModel &model, int role = Qt::DisplayRole)
{
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values.append(model.index(row, 0).data(role).toString());
    return values;
}

// The placeholder row has no PostIdRole value, so toInt() would give 0 for it.
QList<int> idsOf(const QAbstractItemModel &model)
{
    QList<int> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.append(model.index(row, 0).data(PostListModel::PostIdRole).toInt());
    return ids;
}

// The flags a QListWidgetItem carries by default; real rows are expected to carry exactly these,
// and the placeholder these minus ItemIsEnabled.
const Qt::ItemFlags listWidgetItemFlags
    = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;

} // namespace

// These names decide where under the data home the store puts its file.
void TestPostListModel::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));
}

void TestPostListModel::init()
{
    // A new directory per test, so that initialize() starts on an empty store each time.
    dataHome = std::make_unique<TestEnv::FreshDataHome>();
    QVERIFY(dataHome->isValid());
    QVERIFY(DatabaseManager::instance()->initialize());
}

void TestPostListModel::cleanup()
{
    // Released first so that the store closes its file before the directory under it is removed.
    DatabaseManager::release();
    dataHome.reset();
}

// Status 1 saves a published post and any other value a draft; id -1 asks for a new post, and
// savePost() sets the id it got, which is returned. It returns -1 on failure, so callers check for
// a value above 0.
int TestPostListModel::savePost(
    const QString &title, int status, const QDateTime &date, const QString &content)
{
    Post post(-1, title, content, QString(), date, QStringLiteral("Ann"),
        status == 1 ? PostStatus::Published : PostStatus::Draft);
    if (!DatabaseManager::instance()->savePost(firstSite, post))
        return -1;
    return post.getId();
}

// Posts numbered from 0, every third a draft, the later-numbered one newer.
void TestPostListModel::addPosts(int count)
{
    DatabaseManager *store = DatabaseManager::instance();
    // One batch for all the posts. A failed QVERIFY returns only from this helper, so callers must
    // check QTest::currentTestFailed() afterwards.
    QVERIFY(store->beginBatch());
    for (int n = 0; n < count; ++n)
        QVERIFY(savePost(QStringLiteral("第%1篇").arg(n), n % 3 ? 1 : 0, firstDate.addSecs(n * 60))
            > 0);
    QVERIFY(store->commitBatch());
}

// Display text is the title, cut to 30 characters with "..." added when longer, then a space and
// the date as four-digit year, month and day in parentheses. The 31-character title keeps its
// first 30 characters; year 999 is padded to 0999.
void TestPostListModel::entries_showWhatTheListEntriesShow_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("text");

    QTest::newRow("short title") << QStringLiteral("春天的花园") << firstDate
                                 << QStringLiteral("春天的花园 (2024-03-01)");
    QTest::newRow("30 characters, not cut")
        << QStringLiteral("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十")
        << firstDate
        << QStringLiteral(
               "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十 (2024-03-01)");
    QTest::newRow("31 characters, cut to 30")
        << QStringLiteral("A title that runs to thirty-one") << firstDate
        << QStringLiteral("A title that runs to thirty-on... (2024-03-01)");
    QTest::newRow("markers in the title stay")
        << QStringLiteral("100% %1 %2") << firstDate << QStringLiteral("100% %1 %2 (2024-03-01)");
    QTest::newRow("untitled") << QString() << firstDate << QStringLiteral(" (2024-03-01)");
    QTest::newRow("year of three digits")
        << QStringLiteral("old") << QDateTime(QDate(999, 5, 6), QTime(1, 2))
        << QStringLiteral("old (0999-05-06)");
}

// The tooltip holds the whole, uncut title, and the post id is given under both PostIdRole and
// Qt::UserRole.
void TestPostListModel::entries_showWhatTheListEntriesShow()
{
    QFETCH(QString, title);
    QFETCH(QDateTime, date);
    QFETCH(QString, text);

    const int id = savePost(title, 1, date);
    QVERIFY(id > 0);
    PostListModel model(site, PostList::Published, QStringLiteral("暂无已发布文章"));
    QAbstractItemModelTester tester(&model);

    QCOMPARE(model.rowCount(), 1);
    const QModelIndex entry = model.index(0, 0);
    QCOMPARE(entry.data().toString(), text);
    QCOMPARE(entry.data(Qt::ToolTipRole).toString(), title + QStringLiteral("\n状态：已发布"));
    QCOMPARE(entry.data(PostListModel::PostIdRole), QVariant(id));
    QCOMPARE(entry.data(Qt::UserRole), QVariant(id));
    QCOMPARE(model.flags(entry), listWidgetItemFlags);
}

// The tooltip's status line joins the local status with the site's word. Pending, private and
// future each add a second part after " · ", while "publish" on a published post and an empty word
// on a draft add nothing.
void TestPostListModel::toolTip_wholeTitleAndStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("siteStatus");
    QTest::addColumn<QString>("toolTip");

    const QString title = QStringLiteral("A title that runs to thirty-one");
    QTest::newRow("published") << 1 << "publish" << title + "\n状态：已发布";
    QTest::newRow("draft never sent") << 0 << "" << title + "\n状态：草稿";
    QTest::newRow("draft the site holds for review")
        << 0 << "pending" << title + "\n状态：草稿 · 待审";
    QTest::newRow("private") << 1 << "private" << title + "\n状态：已发布 · 私密";
    QTest::newRow("scheduled") << 1 << "future" << title + "\n状态：已发布 · 定时";
}

void TestPostListModel::toolTip_wholeTitleAndStatus()
{
    QFETCH(int, status);
    QFETCH(QString, siteStatus);
    QFETCH(QString, toolTip);
    Post post(-1, QStringLiteral("A title that runs to thirty-one"), QString(), QString(),
        firstDate, QStringLiteral("Ann"), status == 1 ? PostStatus::Published : PostStatus::Draft);
    post.setSiteStatus(siteStatusFromWord(siteStatus));
    QVERIFY(DatabaseManager::instance()->savePost(firstSite, post));

    // No tester here, and an empty placeholder; the list is picked from the status so that the one
    // post is in it.
    PostListModel model(site, status == 1 ? PostList::Published : PostList::Drafts, QString());

    QCOMPARE(column(model, Qt::ToolTipRole), QStringList { toolTip });
}

void TestPostListModel::emptyList_showsOneDisabledPlaceholderNamingNoPost_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("text");

    QTest::newRow("no published post")
        << int(PostList::Published) << QString() << QStringLiteral("暂无已发布文章");
    QTest::newRow("no draft, a published post")
        << int(PostList::Drafts) << QString() << QStringLiteral("暂无草稿");
    QTest::newRow("search finds nothing") << int(PostList::Published) << QStringLiteral("花园")
                                          << QStringLiteral("没有找到匹配的文章");
}

// The placeholder text depends on why the list is empty: an empty list shows the text given to the
// model, and a search that finds nothing shows the no-match text instead.
void TestPostListModel::emptyList_showsOneDisabledPlaceholderNamingNoPost()
{
    QFETCH(int, list);
    QFETCH(QString, search);
    QFETCH(QString, text);

    // For the drafts case the store holds a published post, so the draft list is empty while the
    // store is not.
    if (list == int(PostList::Drafts))
        QVERIFY(savePost(QStringLiteral("已发布"), 1, firstDate) > 0);
    PostListModel model(site, PostList(list),
        list == int(PostList::Drafts) ? QStringLiteral("暂无草稿")
                                      : QStringLiteral("暂无已发布文章"));
    QAbstractItemModelTester tester(&model);
    model.setSearchText(search);

    QCOMPARE(column(model), QStringList { text });
    const QModelIndex placeholder = model.index(0, 0);
    QVERIFY(!placeholder.data(PostListModel::PostIdRole).isValid());
    QVERIFY(!placeholder.data(Qt::ToolTipRole).isValid());
    QVERIFY(!(model.flags(placeholder) & Qt::ItemIsEnabled));
    QCOMPARE(model.flags(placeholder), listWidgetItemFlags & ~Qt::ItemIsEnabled);
    // A placeholder list has nothing more to read.
    QVERIFY(!model.canFetchMore(QModelIndex()));
}

void TestPostListModel::rows_areReadAPageAtATimeInListOrder()
{
    // Every third post (n = 0, 3, 6, …) is a draft, so both lists get posts, and each list is
    // expected to need several fetches.
    addPosts(2 * PostListModel::pageSize + 120);
    if (QTest::currentTestFailed())
        return;
    DatabaseManager *store = DatabaseManager::instance();

    for (const PostList list : { PostList::Published, PostList::Drafts }) {
        QList<int> expected;
        // The expected order comes from the whole site's listing, filtered to the list's status.
        for (const DatabaseManager::ListedPost &post : store->listPosts(firstSite, false)) {
            if (post.status
                == (list == PostList::Published ? PostStatus::Published : PostStatus::Draft))
                expected.append(post.id);
        }

        PostListModel model(site, list, QStringLiteral("暂无"));
        // The size before any fetch is recorded too. The first read must be exactly one page, each
        // fetch may add at most a page, and the last size must equal the whole list.
        QList<int> sizes { model.rowCount() };
        while (model.canFetchMore(QModelIndex())) {
            model.fetchMore(QModelIndex());
            sizes.append(model.rowCount());
        }
        QCOMPARE(idsOf(model), expected);
        QCOMPARE(sizes.first(), PostListModel::pageSize);
        for (qsizetype i = 1; i < sizes.size(); ++i)
            QVERIFY(sizes.at(i) - sizes.at(i - 1) <= PostListModel::pageSize);
        QCOMPARE(sizes.last(), int(expected.size()));
    }
}

// A view asks for more only as its last rows come into view, so a long list shows at once.
void TestPostListModel::view_readsMoreOnlyWhenScrolledToTheEnd()
{
    // 3000 posts, of which 2000 are published, many pages more than the view needs to fill itself.
    addPosts(3000);
    if (QTest::currentTestFailed())
        return;

    PostListModel model(site, PostList::Published, QStringLiteral("暂无已发布文章"));
    QListView view;
    view.resize(240, 300);
    view.setModel(&model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Showing the view reads nothing past the first page.
    QCOMPARE(model.rowCount(), PostListModel::pageSize);

    // Scrolling brings the last rows into view, and the view calls fetchMore() from the event
    // loop, so the count is awaited with QTRY_COMPARE; one more page and no more is read.
    view.scrollToBottom();
    QTRY_COMPARE(model.rowCount(), 2 * PostListModel::pageSize);
    // Post 2999 is published (2999 % 3 = 2) and newest, dated 2999 minutes (two days, 1 h 59 min)
    // after firstDate, so it heads the list.
    QCOMPARE(view.model()->index(0, 0).data().toString(), QStringLiteral("第2999篇 (2024-03-03)"));
}

void TestPostListModel::search_narrowsTheListAndClearingShowsAllAgain()
{
    // "花园" is in this title, in the next post's content only, and in the draft's title; "植物园" is
    // only in this post's content.
    const int garden
        = savePost(QStringLiteral("春天的花园"), 1, firstDate, QStringLiteral("植物园"));
    const int notes = savePost(
        QStringLiteral("Notes"), 1, firstDate.addDays(1), QStringLiteral("花园里的笔记"));
    const int draft = savePost(QStringLiteral("花园草稿"), 0, firstDate.addDays(2));
    QVERIFY(garden > 0 && notes > 0 && draft > 0);

    PostListModel published(site, PostList::Published, QStringLiteral("暂无已发布文章"));
    PostListModel drafts(site, PostList::Drafts, QStringLiteral("暂无草稿"));
    QAbstractItemModelTester publishedTester(&published);
    QAbstractItemModelTester draftsTester(&drafts);
    // Counts resets of the published model only: one for its first search, one for the next new
    // text.
    QSignalSpy resets(&published, &QAbstractItemModel::modelReset);

    for (PostListModel *model : { &published, &drafts })
        model->setSearchText(QStringLiteral("花园"));
    QCOMPARE(published.searchText(), QStringLiteral("花园"));
    // Newest first: notes is a day younger than garden.
    QCOMPARE(idsOf(published), (QList<int> { notes, garden }));
    QCOMPARE(idsOf(drafts), QList<int> { draft });

    published.setSearchText(QStringLiteral("植物园"));
    QCOMPARE(idsOf(published), QList<int> { garden });
    // The same text again reads nothing anew.
    published.setSearchText(QStringLiteral("植物园"));
    // The repeated "植物园" caused no third reset.
    QCOMPARE(resets.size(), 2);

    published.setSearchText(QString());
    QCOMPARE(idsOf(published), (QList<int> { notes, garden }));
    // Clearing the search gives back the whole list, with its display texts.
    QCOMPARE(column(published),
        (QStringList {
            QStringLiteral("Notes (2024-03-02)"), QStringLiteral("春天的花园 (2024-03-01)") }));
}

void TestPostListModel::reload_showsWhatTheStoreHoldsNow()
{
    // Only "第二篇" contains "二篇", so before that post is saved the search shows the no-match
    // placeholder.
    const int first = savePost(QStringLiteral("第一篇"), 1, firstDate);
    PostListModel model(site, PostList::Published, QStringLiteral("暂无已发布文章"));
    QAbstractItemModelTester tester(&model);
    model.setSearchText(QStringLiteral("二篇"));
    QCOMPARE(column(model), QStringList { QStringLiteral("没有找到匹配的文章") });

    // A saved or fetched post is there on the next reload, search included; a deleted one gone.
    const int second = savePost(QStringLiteral("第二篇"), 1, firstDate.addDays(1));
    // The model does not follow the store by itself; it sees the new post only on reload(), with
    // its search text still applied.
    model.reload();
    QCOMPARE(idsOf(model), QList<int> { second });
    QVERIFY(DatabaseManager::instance()->deletePost(second));
    model.reload();
    QCOMPARE(column(model), QStringList { QStringLiteral("没有找到匹配的文章") });
    // With the search cleared, only the first post is left after the second was deleted.
    model.setSearchText(QString());
    QCOMPARE(idsOf(model), QList<int> { first });
}

QUILLMATE_TEST_MAIN(TestPostListModel)
#include "tst_postlistmodel.moc"
