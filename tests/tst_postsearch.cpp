/*
 * Checks the store's searchPosts(), countPosts() and listPostsPage() on a fresh data home for each
 * test. Unlike the list model tests, init() does not open the store: each test calls openStore()
 * itself. This lets fixture tests first write an older store file at the store's path, which
 * initialize() must then bring to the current search index layout. LogCapture collects what the
 * store logs during a step, so tests can require no warnings or exact ones. column() runs raw SQL
 * on the store's file to inspect the schema and the index directly.
 */
#include "logcapture.h"
#include "storage/databasemanager.h"
#include "storetesting.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using PostList = DatabaseManager::PostList;
using StoreTesting::firstSite;

// Search and the paged list reads of the store, each test on a fresh data directory.
class TestPostSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void search_findsPostsByFragmentsOfTheirTexts_data();
    void search_findsPostsByFragmentsOfTheirTexts();
    void search_followsSavesUpdatesAndDeletes();
    void search_findsFetchedPostsOnlyOnceTheirBatchCommits();
    void search_ordersNewestFirstAndLaterMadeFirstOnEqualDates();
    void initialize_fileWithoutTheIndex_indexesEveryKeptPost_data();
    void initialize_fileWithoutTheIndex_indexesEveryKeptPost();
    void initialize_indexThatCannotBeBuilt_leavesTheFileAsItWas();
    void pages_giveTheListInWindows_data();
    void pages_giveTheListInWindows();
    void operations_withoutOpenStore_failLogged();

private:
    QString databasePath() const;
    DatabaseManager *openStore();
    void writeFixture(const QStringList &statements);
    QStringList column(const QString &statement);
    int savePost(const QString &title, const QString &content, const QString &excerpt, int status,
        const QDateTime &date);
    void addSamplePosts();

    // One test's temporary data directory, dropped in cleanup() after the store is released.
    std::unique_ptr<TestEnv::FreshDataHome> dataHome;
};

namespace {

const QDateTime firstDate(QDate(2024, 3, 1), QTime(9, 0));

// Keeps the order the store gave, so comparisons also check the order.
QStringList titlesOf(const QList<DatabaseManager::ListedPost> &posts)
{
    QStringList titles;
    for (const DatabaseManager::ListedPost &post : posts)
        titles.append(post.title);
    return titles;
}

QList<int> idsOf(const QList<DatabaseManager::ListedPost> &posts)
{
    QList<int> ids;
    for (const DatabaseManager::ListedPost &post : posts)
        ids.append(post.id);
    return ids;
}

// Same text as one sample's title; full of characters that are query syntax in an FTS5 match, and
// used as an expected search result.
const QString hostileTitle = QStringLiteral("Say \"hi\" * NEAR( -x");

} // namespace

void TestPostSearch::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));
}

// The store stays closed here, so a test can write a fixture file before initialize() first sees
// it.
void TestPostSearch::init()
{
    dataHome = std::make_unique<TestEnv::FreshDataHome>();
    QVERIFY(dataHome->isValid());
}

void TestPostSearch::cleanup()
{
    // The store closes its file before the directory under it is removed.
    DatabaseManager::release();
    dataHome.reset();
}

QString TestPostSearch::databasePath() const
{
    // Built from the organization and application names set in initTestCase(); it must be the file
    // the store itself opens.
    return dataHome->path() + QStringLiteral("/Larkspire/Quillmate/quillmate.db");
}

DatabaseManager *TestPostSearch::openStore()
{
    DatabaseManager *store = DatabaseManager::instance();
    // Null when initialize() fails, so callers can QVERIFY the pointer.
    return store->initialize() ? store : nullptr;
}

// Builds a file as an older installation left it, on a connection gone before the store opens.
void TestPostSearch::writeFixture(const QStringList &statements)
{
    // An empty text means the file was written; otherwise it says what failed and becomes the
    // QVERIFY2 message.
    const QString failure = StoreTesting::writeFile(databasePath(), statements);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QStringList TestPostSearch::column(const QString &statement)
{
    // Used with statements that give one column; each result row becomes one string.
    return StoreTesting::column(statement);
}

int TestPostSearch::savePost(const QString &title, const QString &content, const QString &excerpt,
    int status, const QDateTime &date)
{
    // Status 1 saves a published post and anything else a draft; -1 is returned on failure, so
    // callers check for a value above 0.
    Post post(-1, title, content, excerpt, date, QStringLiteral("Ann"),
        status == 1 ? PostStatus::Published : PostStatus::Draft);
    if (!DatabaseManager::instance()->savePost(firstSite, post))
        return -1;
    return post.getId();
}

// Older posts first, so each list reads them back in reverse order of making.
void TestPostSearch::addSamplePosts()
{
    // Dated firstDate plus 0 to 5 days in this order. The published list thus reads 秋天, the
    // query-syntax title, the Qt notes, then 春天的花园, and the drafts list reads Garden diary before
    // the café draft.
    const struct
    {
        const char *title;
        const char *content;
        const char *excerpt;
        int status;
    } samples[] = {
        { "春天的花园", "今天去了植物园，看到很多花。", "花园漫步", 1 },
        { "Notes on Qt models", "<p>Lazy loading with fetchMore</p>", "", 1 },
        { "草稿：咖啡店", "新开的咖啡店很安静", nullptr, 0 },
        { "Garden diary", "Tomatoes and basil", "summer GARDEN", 0 },
        { "Say \"hi\" * NEAR( -x", "a AND b OR c", "{title}: x^y", 1 },
        { "秋天", "落叶", "", 1 },
    };
    int n = 0;
    // A null excerpt becomes a null QString and "" an empty one, so both kinds of missing excerpt
    // are stored.
    for (const auto &sample : samples) {
        QVERIFY(savePost(QString::fromUtf8(sample.title), QString::fromUtf8(sample.content),
                    sample.excerpt ? QString::fromUtf8(sample.excerpt) : QString(), sample.status,
                    firstDate.addDays(n++))
            > 0);
    }
}

// Text is split at white space, and every fragment must be found, case ignored, in one post's
// title, content or excerpt. A fragment that runs across two texts, or across two posts, matches
// nothing. Two-character fragments narrow the list, while empty, blank or one-character text does
// not. For example, "AND b" finds the query-syntax post, and also Garden diary through the "and"
// of its content "Tomatoes and basil".
void TestPostSearch::search_findsPostsByFragmentsOfTheirTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("published");
    QTest::addColumn<QStringList>("drafts");

    const QString spring = QStringLiteral("春天的花园");
    const QString qt = QStringLiteral("Notes on Qt models");
    const QString cafe = QStringLiteral("草稿：咖啡店");
    const QString garden = QStringLiteral("Garden diary");
    const QString autumn = QStringLiteral("秋天");
    // Newest first, as the samples' dates give.
    const QStringList allPublished { autumn, hostileTitle, qt, spring };
    const QStringList allDrafts { garden, cafe };

    QTest::newRow("empty text: every post") << QString() << allPublished << allDrafts;
    QTest::newRow("white space only: every post")
        << QStringLiteral(" \t ") << allPublished << allDrafts;
    QTest::newRow("one character does not narrow")
        << QStringLiteral("e") << allPublished << allDrafts;
    QTest::newRow("word in title and excerpt, any case")
        << QStringLiteral("gArDeN") << QStringList() << QStringList { garden };
    QTest::newRow("word inside a longer word, in content")
        << QStringLiteral("fetchmore") << QStringList { qt } << QStringList();
    QTest::newRow("Chinese, three characters inside content")
        << QStringLiteral("植物园") << QStringList { spring } << QStringList();
    QTest::newRow("Chinese, two characters ending the title")
        << QStringLiteral("花园") << QStringList { spring } << QStringList();
    QTest::newRow("Chinese, two characters inside content")
        << QStringLiteral("咖啡") << QStringList() << QStringList { cafe };
    QTest::newRow("Chinese, two characters ending content, no excerpt")
        << QStringLiteral("安静") << QStringList() << QStringList { cafe };
    QTest::newRow("Chinese, a whole two-character title")
        << QStringLiteral("秋天") << QStringList { autumn } << QStringList();
    QTest::newRow("Latin, two characters")
        << QStringLiteral("Qt") << QStringList { qt } << QStringList();
    QTest::newRow("two characters found nowhere")
        << QStringLiteral("zq") << QStringList() << QStringList();
    QTest::newRow("every fragment must be there")
        << QStringLiteral("lazy  qt") << QStringList { qt } << QStringList();
    QTest::newRow("one fragment missing")
        << QStringLiteral("lazy garden") << QStringList() << QStringList();
    QTest::newRow("Chinese and Latin together, not in one post")
        << QStringLiteral("花园 models") << QStringList() << QStringList();
    QTest::newRow("fragments across two posts' columns are not one post")
        << QStringLiteral("花园漫步 fetchMore") << QStringList() << QStringList();
    QTest::newRow("a fragment spanning two columns is not found")
        << QStringLiteral("花园今天") << QStringList() << QStringList();

    // Syntax of FTS5 queries is text like any other.
    QTest::newRow("lone quote") << QStringLiteral("\"") << allPublished << allDrafts;
    QTest::newRow("lone star") << QStringLiteral("*") << allPublished << allDrafts;
    QTest::newRow("quoted word is a quote, a word and a quote")
        << QStringLiteral("\"hi\"") << QStringList { hostileTitle } << QStringList();
    QTest::newRow("unbalanced quote")
        << QStringLiteral("\"hi") << QStringList { hostileTitle } << QStringList();
    QTest::newRow("two quotes") << QStringLiteral("\"\"") << QStringList() << QStringList();
    QTest::newRow("NEAR with parenthesis")
        << QStringLiteral("near(") << QStringList { hostileTitle } << QStringList();
    QTest::newRow("minus sign and letter, two characters")
        << QStringLiteral("-x") << QStringList { hostileTitle } << QStringList();
    QTest::newRow("minus sign before a word")
        << QStringLiteral("-garden") << QStringList() << QStringList();
    QTest::newRow("operator words as text")
        << QStringLiteral("AND b") << QStringList { hostileTitle } << QStringList { garden };
    QTest::newRow("OR between two words is no alternative")
        << QStringLiteral("garden OR fetchmore") << QStringList() << QStringList();
    QTest::newRow("column filter is text")
        << QStringLiteral("title:garden") << QStringList() << QStringList();
    QTest::newRow("column filter written in the post")
        << QStringLiteral("{title}:") << QStringList { hostileTitle } << QStringList();
    QTest::newRow("prefix star is text")
        << QStringLiteral("gard*") << QStringList() << QStringList();
    QTest::newRow("caret and brace")
        << QStringLiteral("x^y") << QStringList { hostileTitle } << QStringList();
    QTest::newRow("parentheses only") << QStringLiteral("()") << QStringList() << QStringList();
}

void TestPostSearch::search_findsPostsByFragmentsOfTheirTexts()
{
    QFETCH(QString, text);
    QFETCH(QStringList, published);
    QFETCH(QStringList, drafts);

    // The store is opened before the samples are saved, since savePost() goes through the open
    // singleton.
    DatabaseManager *store = openStore();
    QVERIFY(store);
    addSamplePosts();
    if (QTest::currentTestFailed())
        return;

    // No warning even for text that is FTS5 syntax: none of it may reach the engine as a malformed
    // query.
    LogCapture log;
    QCOMPARE(titlesOf(store->searchPosts(firstSite, text, PostList::Published)), published);
    QCOMPARE(titlesOf(store->searchPosts(firstSite, text, PostList::Drafts)), drafts);
    // The count for the same text and list must equal the number of posts the search gives.
    QCOMPARE(store->countPosts(firstSite, PostList::Published, text), published.size());
    QCOMPARE(store->countPosts(firstSite, PostList::Drafts, text), drafts.size());
    QCOMPARE(log.warnings(), QStringList());
}

void TestPostSearch::search_followsSavesUpdatesAndDeletes()
{
    DatabaseManager *store = openStore();
    QVERIFY(store);
    addSamplePosts();
    if (QTest::currentTestFailed())
        return;

    // A year after the samples, so this post is newest in any list it lands in.
    Post post(-1, QStringLiteral("旅行笔记"), QStringLiteral("在杭州喝龙井茶"), QString(),
        firstDate.addYears(1), QStringLiteral("Ann"), PostStatus::Draft);
    QVERIFY(store->savePost(firstSite, post));
    QCOMPARE(titlesOf(store->searchPosts(firstSite, QStringLiteral("龙井"), PostList::Drafts)),
        QStringList { QStringLiteral("旅行笔记") });

    // Published under new words: found by them, in the other list, and no longer by the old.
    post.setTitle(QStringLiteral("Travel notes"));
    post.setContent(QStringLiteral("Green tea in Hangzhou"));
    post.setStatus(PostStatus::Published);
    QVERIFY(store->savePost(firstSite, post));
    QCOMPARE(titlesOf(store->searchPosts(firstSite, QStringLiteral("龙井"), PostList::Drafts)),
        QStringList());
    QCOMPARE(titlesOf(store->searchPosts(firstSite, QStringLiteral("龙井"), PostList::Published)),
        QStringList());
    QCOMPARE(titlesOf(store->searchPosts(firstSite, QStringLiteral("笔记"), PostList::Published)),
        QStringList());
    QCOMPARE(
        titlesOf(store->searchPosts(firstSite, QStringLiteral("hangzhou"), PostList::Published)),
        QStringList { QStringLiteral("Travel notes") });

    // After the delete, neither the new texts nor the fragment "tr" of "Travel" find anything, as
    // no sample holds "tr".
    QVERIFY(store->deletePost(post.getId()));
    QCOMPARE(
        titlesOf(store->searchPosts(firstSite, QStringLiteral("hangzhou"), PostList::Published)),
        QStringList());
    QCOMPARE(titlesOf(store->searchPosts(firstSite, QStringLiteral("tr"), PostList::Published)),
        QStringList());
    // The index holds exactly the stored posts' texts: nothing of the deleted one is left.
    QCOMPARE(
        column(QStringLiteral("INSERT INTO post_search (post_search) VALUES ('integrity-check')")),
        QStringList());
}

void TestPostSearch::search_findsFetchedPostsOnlyOnceTheirBatchCommits()
{
    DatabaseManager *store = openStore();
    QVERIFY(store);

    // First round rolled back, second committed. The same remote ids 100 to 102 are used in both
    // rounds, and the search count follows only what was committed: 0, then 3.
    for (const bool commit : { false, true }) {
        QVERIFY(store->beginBatch());
        for (int n = 0; n < 3; ++n) {
            Post post(-1, QStringLiteral("站点文章 %1").arg(n), QStringLiteral("来自站点的正文"),
                QString(), firstDate.addDays(n), QStringLiteral("Ann"), PostStatus::Published);
            post.setRemoteId(100 + n);
            QVERIFY(store->savePost(firstSite, post));
        }
        QVERIFY(commit ? store->commitBatch() : store->rollbackBatch());
        QCOMPARE(store->countPosts(firstSite, PostList::Published, QStringLiteral("站点")),
            commit ? 3 : 0);
    }
    // "1" is one character, so only "文章" narrows; all three committed posts match, newest first.
    QCOMPARE(titlesOf(store->searchPosts(firstSite, QStringLiteral("文章 1"), PostList::Published)),
        (QStringList { QStringLiteral("站点文章 2"), QStringLiteral("站点文章 1"),
            QStringLiteral("站点文章 0") }));
}

void TestPostSearch::search_ordersNewestFirstAndLaterMadeFirstOnEqualDates()
{
    DatabaseManager *store = openStore();
    QVERIFY(store);
    // The twins share a date; the one made later (higher id) must come first, both in a search and
    // in the whole list.
    const int older
        = savePost(QStringLiteral("older"), QStringLiteral("same words"), QString(), 1, firstDate);
    const int firstTwin = savePost(QStringLiteral("twin one"), QStringLiteral("same words"),
        QString(), 1, firstDate.addDays(1));
    const int secondTwin = savePost(QStringLiteral("twin two"), QStringLiteral("same words"),
        QString(), 1, firstDate.addDays(1));
    const int newest = savePost(
        QStringLiteral("newest"), QStringLiteral("same words"), QString(), 1, firstDate.addDays(2));

    const QList<int> expected { newest, secondTwin, firstTwin, older };
    QCOMPARE(idsOf(store->searchPosts(firstSite, QStringLiteral("same"), PostList::Published)),
        expected);
    // A limit of -1 reads the whole list in one page.
    QCOMPARE(idsOf(store->listPostsPage(firstSite, PostList::Published, 0, -1)), expected);
}

void TestPostSearch::initialize_fileWithoutTheIndex_indexesEveryKeptPost_data()
{
    QTest::addColumn<QStringList>("statements");

    // Two posts: a published one with content and no excerpt, and a draft with no content but an
    // excerpt, so each text must be indexed from whichever column holds it.
    const QStringList posts {
        QStringLiteral("INSERT INTO posts (title, content, excerpt, publish_date, status) VALUES "
                       "('旧文章', '写于很久以前', NULL, '2020-01-01T08:00:00.000', 1), "
                       "('old draft', NULL, 'kept as it was', '2020-02-01T08:00:00.000', 0)"),
    };
    // A posts table without the remote_id and unsent_changes columns.
    QTest::newRow("first version's posts table")
        << QStringList { QStringLiteral("CREATE TABLE posts (id INTEGER PRIMARY KEY "
                                        "AUTOINCREMENT, title TEXT NOT NULL, content TEXT, "
                                        "excerpt TEXT, publish_date DATETIME, author TEXT, "
                                        "status INTEGER, featured_image_url TEXT)") }
            + posts;
    QTest::newRow("current posts table")
        << QStringList { QStringLiteral(
               "CREATE TABLE posts (id INTEGER PRIMARY KEY AUTOINCREMENT, remote_id INTEGER "
               "DEFAULT -1, title TEXT NOT NULL, content TEXT, excerpt TEXT, publish_date "
               "DATETIME, author TEXT, status INTEGER, featured_image_url TEXT, unsent_changes "
               "INTEGER DEFAULT 0)") }
            + posts;
    // An index left without its triggers would miss every later change: it is made anew.
    QTest::newRow("index without its triggers") << QStringList {
        QStringLiteral(
            "CREATE TABLE posts (id INTEGER PRIMARY KEY AUTOINCREMENT, remote_id INTEGER "
            "DEFAULT -1, title TEXT NOT NULL, content TEXT, excerpt TEXT, publish_date "
            "DATETIME, author TEXT, status INTEGER, featured_image_url TEXT, unsent_changes "
            "INTEGER DEFAULT 0)"),
        QStringLiteral("CREATE VIRTUAL TABLE post_search USING fts5(title, content, "
                       "excerpt, content='', columnsize=0, tokenize='trigram')")
    } + posts;
    // The earlier layout, whole and filled: a column for each text. Its rows would never match
    // what the triggers of this layout give it to delete, so it is made anew from the posts.
    const QString oldRow = QStringLiteral("ifnull(%1.title, '') || ' ', ifnull(%1.content, '') "
                                          "|| ' ', ifnull(%1.excerpt, '') || ' '");
    QTest::newRow("index of the earlier layout, a column per text") << QStringList {
        QStringLiteral(
            "CREATE TABLE posts (id INTEGER PRIMARY KEY AUTOINCREMENT, remote_id INTEGER "
            "DEFAULT -1, title TEXT NOT NULL, content TEXT, excerpt TEXT, publish_date "
            "DATETIME, author TEXT, status INTEGER, featured_image_url TEXT, unsent_changes "
            "INTEGER DEFAULT 0)"),
        QStringLiteral("CREATE VIRTUAL TABLE post_search USING fts5(title, content, "
                       "excerpt, content='', columnsize=0, tokenize='trigram')"),
        QStringLiteral("CREATE VIRTUAL TABLE post_search_terms USING fts5vocab(post_search, "
                       "'row')"),
        QStringLiteral("CREATE TRIGGER post_search_after_insert AFTER INSERT ON posts BEGIN "
                       "INSERT INTO post_search (rowid, title, content, excerpt) VALUES "
                       "(new.id, %1); END")
            .arg(oldRow.arg(QStringLiteral("new"))),
        QStringLiteral("CREATE TRIGGER post_search_after_delete AFTER DELETE ON posts BEGIN "
                       "INSERT INTO post_search (post_search, rowid, title, content, excerpt) "
                       "VALUES ('delete', old.id, %1); END")
            .arg(oldRow.arg(QStringLiteral("old"))),
        QStringLiteral("CREATE TRIGGER post_search_after_update AFTER UPDATE OF id, title, "
                       "content, excerpt ON posts BEGIN INSERT INTO post_search (post_search, "
                       "rowid, title, content, excerpt) VALUES ('delete', old.id, %1); INSERT "
                       "INTO post_search (rowid, title, content, excerpt) VALUES (new.id, %2); "
                       "END")
            .arg(oldRow.arg(QStringLiteral("old")), oldRow.arg(QStringLiteral("new"))),
    } + posts;
}

void TestPostSearch::initialize_fileWithoutTheIndex_indexesEveryKeptPost()
{
    QFETCH(QStringList, statements);
    writeFixture(statements);
    if (QTest::currentTestFailed())
        return;

    DatabaseManager *store = nullptr;
    {
        LogCapture log;
        store = openStore();
        QVERIFY(store);
        QCOMPARE(log.warnings(), QStringList());
    }
    // Both fixture posts are kept through the upgrade.
    QCOMPARE(
        column(QStringLiteral("SELECT COUNT(*) FROM posts")), QStringList { QStringLiteral("2") });
    // Whatever the file held, its index is now of the one layout: a post's texts in one column.
    QCOMPARE(column(QStringLiteral("SELECT name FROM pragma_table_info('post_search')")),
        QStringList { QStringLiteral("words") });
    QCOMPARE(titlesOf(store->searchPosts(firstSite, QStringLiteral("以前"), PostList::Published)),
        QStringList { QStringLiteral("旧文章") });
    QCOMPARE(titlesOf(store->searchPosts(firstSite, QStringLiteral("kept"), PostList::Drafts)),
        QStringList { QStringLiteral("old draft") });

    // Later changes reach the index, and opening the file again builds nothing anew (a table
    // made anew would get a new row in the schema).
    QVERIFY(store->deletePost(1));
    QCOMPARE(store->countPosts(firstSite, PostList::Published, QStringLiteral("以前")), 0);
    // The rowids of the index's schema entries; a table dropped and made again would get a
    // different rowid.
    const QString schemaRow = QStringLiteral(
        "SELECT group_concat(rowid) FROM sqlite_master WHERE name LIKE 'post_search%'");
    const QStringList indexRows = column(schemaRow);
    DatabaseManager::release();
    LogCapture log;
    store = openStore();
    QVERIFY(store);
    // On the second open only the connection line is logged, since the index is already in the
    // current layout.
    QCOMPARE(log.lines(), QStringList { QStringLiteral("数据库连接成功") });
    QCOMPARE(column(schemaRow), indexRows);
    // Both two-character fragments, "as" and "it", are found in the kept draft's excerpt "kept as
    // it was".
    QCOMPARE(titlesOf(store->searchPosts(firstSite, QStringLiteral("as it"), PostList::Drafts)),
        QStringList { QStringLiteral("old draft") });
}

// A posts table without the columns the index reads: the store opens and lists as before, the
// file keeps no part of the index, and each search fails with a warning instead of matching.
void TestPostSearch::initialize_indexThatCannotBeBuilt_leavesTheFileAsItWas()
{
    writeFixture({ QStringLiteral("CREATE TABLE posts (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                  "title TEXT NOT NULL, publish_date DATETIME, status INTEGER)"),
        QStringLiteral("INSERT INTO posts (title, publish_date, status) VALUES ('孤本', "
                       "'2020-01-01T08:00:00.000', 1)") });
    if (QTest::currentTestFailed())
        return;

    LogCapture log;
    DatabaseManager *store = openStore();
    QVERIFY(store);
    // The warning carries the SQL error of the failed build.
    QCOMPARE(log.warnings(),
        QStringList { QStringLiteral(
            "quillmate.db: 建立文章搜索索引失败: no such column: content Unable to execute "
            "statement") });
    // No table or trigger named post_search… is left, so the build was undone as a whole.
    QCOMPARE(column(QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE "
                                   "'post_search%'")),
        QStringList());
    // Listing does not need the index, so the kept post is still listed.
    QCOMPARE(titlesOf(store->listPostsPage(firstSite, PostList::Published, 0, 10)),
        QStringList { QStringLiteral("孤本") });

    log.clear();
    QCOMPARE(store->searchPosts(firstSite, QStringLiteral("孤本"), PostList::Published).size(), 0);
    // A failed count gives -1, which a caller can tell apart from 0 matches.
    QCOMPARE(store->countPosts(firstSite, PostList::Published, QStringLiteral("孤本的")), -1);
    // One warning per call, in call order. The two-character search reads post_search_terms, the
    // three-character count reads post_search, so each names a different missing table.
    QCOMPARE(log.warnings(),
        (QStringList {
            QStringLiteral("quillmate.db: 搜索文章失败: no such table: post_search_terms Unable "
                           "to execute statement"),
            QStringLiteral("quillmate.db: 搜索文章失败: no such table: post_search Unable to "
                           "execute statement") }));
}

void TestPostSearch::pages_giveTheListInWindows_data()
{
    QTest::addColumn<QString>("search");
    QTest::newRow("whole list") << QString();
    // "第1" matches 第1篇, 第10篇 to 第19篇 and 第100篇 to 第199篇: 111 posts, 36 of them drafts (12, 15, 18,
    // then 102 to 198 by threes) and 75 published.
    QTest::newRow("searched list") << QStringLiteral("第1");
}

void TestPostSearch::pages_giveTheListInWindows()
{
    QFETCH(QString, search);
    DatabaseManager *store = openStore();
    QVERIFY(store);
    QVERIFY(store->beginBatch());
    // Dates out of the order of making, so that only the dates can give the order.
    for (int n = 0; n < 250; ++n) {
        // 37 and 250 share no factor, so (n * 37) % 250 gives each post a different minute from 0
        // to 249: n = 1 gets minute 37 and n = 7 gets minute 9.
        QVERIFY(savePost(QStringLiteral("第%1篇").arg(n), QString(), QString(), n % 3 ? 1 : 0,
                    firstDate.addSecs(qint64((n * 37) % 250) * 60))
            > 0);
    }
    QVERIFY(store->commitBatch());

    for (const PostList list : { PostList::Published, PostList::Drafts }) {
        const QList<DatabaseManager::ListedPost> all = store->searchPosts(firstSite, search, list);
        QCOMPARE(store->countPosts(firstSite, list, search), all.size());
        // Without search text, the full search must equal the whole site's listing filtered to the
        // list's status, in both ids and titles.
        if (search.isEmpty()) {
            QList<DatabaseManager::ListedPost> expected;
            for (const DatabaseManager::ListedPost &post : store->listPosts(firstSite, false)) {
                if (post.status
                    == (list == PostList::Published ? PostStatus::Published : PostStatus::Draft))
                    expected.append(post);
            }
            QCOMPARE(idsOf(all), idsOf(expected));
            QCOMPARE(titlesOf(all), titlesOf(expected));
        }
        // More than two pages of 16, so the pages include full ones before the last.
        QVERIFY(all.size() > 32);

        QList<DatabaseManager::ListedPost> paged;
        // Pages of 16 read one after another; the last is shorter unless the list size is a
        // multiple of 16.
        for (int offset = 0; offset < all.size(); offset += 16) {
            const QList<DatabaseManager::ListedPost> page
                = store->listPostsPage(firstSite, list, offset, 16, search);
            QCOMPARE(page.size(), qMin<qsizetype>(16, all.size() - offset));
            paged += page;
        }
        // Joined, the pages equal the one full read, post for post: same order, same dates, and
        // only the list's status.
        QCOMPARE(idsOf(paged), idsOf(all));
        for (qsizetype i = 0; i < all.size(); ++i) {
            QCOMPARE(paged.at(i).publishDate, all.at(i).publishDate);
            QCOMPARE(paged.at(i).status,
                list == PostList::Published ? PostStatus::Published : PostStatus::Draft);
            if (i > 0)
                QVERIFY(all.at(i - 1).publishDate >= all.at(i).publishDate);
        }
        // An offset at the end of the list gives nothing, and so does a limit of 0.
        QCOMPARE(store->listPostsPage(firstSite, list, int(all.size()), 40, search).size(), 0);
        QCOMPARE(store->listPostsPage(firstSite, list, 5, 0, search).size(), 0);
    }
}

void TestPostSearch::operations_withoutOpenStore_failLogged()
{
    // Opened first and then closed, so every call below runs on a store that was set up but is no
    // longer open.
    DatabaseManager *store = openStore();
    QVERIFY(store);
    store->close();

    LogCapture log;
    // A failed count gives -1, a failed listing or search gives an empty list.
    QCOMPARE(store->countPosts(firstSite, PostList::Published), -1);
    QCOMPARE(store->listPostsPage(firstSite, PostList::Drafts, 0, 10).size(), 0);
    QCOMPARE(store->searchPosts(firstSite, QStringLiteral("花园"), PostList::Published).size(), 0);
    // Qt says why; the store's line names what failed.
    const QString notOpen = QStringLiteral("default: QSqlQuery::prepare: database not open");
    // For each call, Qt's own prepare warning comes first, then the store's line naming the failed
    // step.
    QCOMPARE(log.warnings(),
        (QStringList { notOpen, QStringLiteral("quillmate.db: 统计文章失败: "), notOpen,
            QStringLiteral("quillmate.db: 获取文章失败: "), notOpen,
            QStringLiteral("quillmate.db: 搜索文章失败: ") }));
}

QUILLMATE_TEST_MAIN(TestPostSearch)
#include "tst_postsearch.moc"
