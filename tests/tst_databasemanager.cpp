/*
 * Tests DatabaseManager, the process-wide store reached through instance(), on real SQLite files
 * under the fresh data home that init() makes for each test. cleanup() calls release() so the next
 * instance() starts uninitialised. The cases cover creating and upgrading the schema, saving,
 * listing and deleting posts with their terms, term names and site ids, the unsent-changes mark,
 * batches, and the all-or-nothing rule for a save. Most checks compare exact lines captured by
 * LogCapture, so the wording and order of the store's messages are part of what is tested.
 * writeFixture() and column() reach the file through StoreTesting, not through the store.
 */
#include "logcapture.h"
#include "storage/databasemanager.h"
#include "storetesting.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using StoreTesting::firstSite;

// Every test runs the store on a fresh data directory: XDG_DATA_HOME points at a new
// temporary directory, so the store's file is <tmp>/Larkspire/Quillmate/quillmate.db.
class TestDatabaseManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void initialize_firstRun_createsDirectoryFileAndSixTables();
    void initialize_again_keepsDataAndLogsNoMigration();
    void initialize_postsTableWithoutRemoteId_gainsColumnOnce();
    void initialize_remoteIdInOtherLetterCase_isNotTheColumn();
    void initialize_postsTableWithoutUnsentChanges_gainsColumnOnceAndKeepsRows();
    void initialize_olderFile_gainsTermSiteIdsAndKeepsPostsTermsAndLinks();
    void initialize_unopenablePath_failsBeforeAnyTable_data();
    void initialize_unopenablePath_failsBeforeAnyTable();
    void initialize_fileThatIsNoDatabase_opensButFailsOnFirstTable();
    void operations_withoutOpenConnection_failWithoutCrashing_data();
    void operations_withoutOpenConnection_failWithoutCrashing();
    void close_keepsTheConnectionRegisteredAndIsRepeatable();

    void savePost_withoutStoredRow_insertsAndTakesNewId_data();
    void savePost_withoutStoredRow_insertsAndTakesNewId();
    void savePost_logsEveryStepOfANewPost();
    void savePost_withStoredId_updatesRowIncludingRemoteId();
    void savePost_relinksTermsByName();
    void savePost_withEmptyLists_keepsExistingLinks();
    void savePost_matchesTermNamesExactly();
    void savePost_untitledPost_isStoredWithEmptyTitle();
    void savePost_failedStatement_returnsFalseAndTouchesNoLink();
    void getAllPosts_filtersPublishedAndSortsNewestFirst();
    void getAllPosts_listsTermsRemoteIdAndFeaturedMedia();
    void getAllPosts_listsTermsInTheOrderOfTheirPerPostQueries_data();
    void getAllPosts_listsTermsInTheOrderOfTheirPerPostQueries();
    void getAllPosts_withoutLinkTable_logsEachPostAsBefore();
    void listPosts_givesTheListedFieldsAndLogOfGetAllPosts_data();
    void listPosts_givesTheListedFieldsAndLogOfGetAllPosts();
    void getPostById_missingId_returnsDefaultPostAndLogsEmptyError();
    void deletePost_removesLinksKeepsTermsAndNeverReusesId();
    void publishDate_roundTripsToTheMillisecond();
    void publishDate_storedTextReadsAsQtParsesIt_data();
    void publishDate_storedTextReadsAsQtParsesIt();
    void findPostIdByRemoteId_data();
    void findPostIdByRemoteId();
    void unsentChanges_setByCallerKeptBySavePost();
    void unsentChanges_missingPost_failsWithMessage();

    void saveTerm_data();
    void saveTerm();
    void getAllTerms_ordersByCharacterCode();
    void addPostTerm_twice_keepsOneLink();
    void setTermRemoteId_data();
    void setTermRemoteId();

    void batch_endsWithCommitOrRollback_data();
    void batch_endsWithCommitOrRollback();
    void batch_outOfOrder_failsWithMessage_data();
    void batch_outOfOrder_failsWithMessage();
    void failedCommit_leavesNothingStoredAndSaysSo_data();
    void failedCommit_leavesNothingStoredAndSaysSo();
    void savePost_withWhatGoesAlong_isOneWrite_data();
    void savePost_withWhatGoesAlong_isOneWrite();
    void savePost_failingTermLink_failsAndLeavesTheStoreAsItWas_data();
    void savePost_failingTermLink_failsAndLeavesTheStoreAsItWas();
    void initialize_unopenableStore_namesFileAndReason_data();
    void initialize_unopenableStore_namesFileAndReason();

private:
    // The directory the store is expected to create: the fresh data home plus the organisation and
    // application names set in initTestCase().
    QString dataDirectory() const;
    QString databasePath() const;
    // Returns null when initialize() fails, so QVERIFY(store) stops the test at once.
    DatabaseManager *openStore();
    void writeFixture(const QStringList &statements);
    // Tests also use it to run DROP, CREATE and UPDATE statements, and expect an empty list back
    // from those.
    QStringList column(const QString &statement);
    // Every post starts unsaved with id -1. The content wraps the title in a paragraph and the
    // excerpt is fixed, so rereads can be checked against both.
    Post makePost(const QString &title, PostStatus status, const QDateTime &publishDate,
        const QStringList &categories = {}, const QStringList &tags = {});

    std::unique_ptr<TestEnv::FreshDataHome> dataHome;
};

namespace {

// Works for Category and Tag alike, since only getName() is used.
template <typename Term> QStringList namesOf(const QList<Term> &terms)
{
    QStringList names;
    for (const Term &term : terms)
        names.append(term.getName());
    return names;
}

QStringList titlesOf(const QList<Post> &posts)
{
    QStringList titles;
    for (const Post &post : posts)
        titles.append(post.getTitle());
    return titles;
}

// Listed by name, in the order tableNames returns them.
const QStringList sixTables = { QStringLiteral("categories"), QStringLiteral("post_categories"),
    QStringLiteral("post_tags"), QStringLiteral("posts"), QStringLiteral("sites"),
    QStringLiteral("tags") };

// Leaves out SQLite's internal tables and any table whose name starts with post_search, so only
// the tables listed in sixTables are compared.
const QString tableNames = QStringLiteral(
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
    "AND name NOT LIKE 'post_search%' ORDER BY name");

// The posts table as files made before remote ids were kept have it.
const QString legacyPostsTable = QStringLiteral(
    "CREATE TABLE posts (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, content "
    "TEXT, excerpt TEXT, publish_date DATETIME, author TEXT, status INTEGER, featured_image_url "
    "TEXT)");

} // namespace

void TestDatabaseManager::initTestCase()
{
    // These names form the path under the data home, so dataDirectory() depends on them.
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));
}

void TestDatabaseManager::init()
{
    dataHome = std::make_unique<TestEnv::FreshDataHome>();
    QVERIFY(dataHome->isValid());
}

void TestDatabaseManager::cleanup()
{
    // Drops the singleton so the next test's instance() starts uninitialised, and does so before
    // the data home it used is removed.
    DatabaseManager::release();
    dataHome.reset();
}

QString TestDatabaseManager::dataDirectory() const
{
    return dataHome->path() + QStringLiteral("/Larkspire/Quillmate");
}

QString TestDatabaseManager::databasePath() const
{
    return dataDirectory() + QStringLiteral("/quillmate.db");
}

DatabaseManager *TestDatabaseManager::openStore()
{
    DatabaseManager *store = DatabaseManager::instance();
    return store->initialize() ? store : nullptr;
}

// Builds a database file the way an older or damaged installation left it, on a connection
// of its own that is gone before the store opens the file.
void TestDatabaseManager::writeFixture(const QStringList &statements)
{
    // writeFile() returns an empty string on success and the reason otherwise.
    const QString failure = StoreTesting::writeFile(databasePath(), statements);
    // QVERIFY2 inside a helper only returns from the helper, so callers check
    // QTest::currentTestFailed() before going on.
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QStringList TestDatabaseManager::column(const QString &statement)
{
    return StoreTesting::column(statement);
}

Post TestDatabaseManager::makePost(const QString &title, PostStatus status,
    const QDateTime &publishDate, const QStringList &categories, const QStringList &tags)
{
    Post post(-1, title, QStringLiteral("<p>%1</p>").arg(title), QStringLiteral("excerpt"),
        publishDate, QStringLiteral("Ann"), status);
    post.setCategories(categories);
    post.setTags(tags);
    return post;
}

void TestDatabaseManager::initialize_firstRun_createsDirectoryFileAndSixTables()
{
    // Nothing exists yet, so whatever directory is found afterwards was made by initialize()
    // itself.
    QVERIFY(!QDir(dataDirectory()).exists());

    LogCapture log;
    QVERIFY(openStore());

    QVERIFY(QFileInfo(databasePath()).isFile());
    // Exactly the six tables, apart from the names tableNames leaves out.
    QCOMPARE(column(tableNames), sixTables);
    // Foreign keys are on for the connection; the FOREIGN KEY failures expected in later tests
    // depend on it.
    QCOMPARE(column(QStringLiteral("PRAGMA foreign_keys")), QStringList { QStringLiteral("1") });
    // A first open logs only the connection line; creating the tables adds nothing to the log.
    QCOMPARE(log.lines(), QStringList { QStringLiteral("数据库连接成功") });
    QCOMPARE(log.warnings(), QStringList());
}

void TestDatabaseManager::initialize_again_keepsDataAndLogsNoMigration()
{
    DatabaseManager *store = openStore();
    QVERIFY(store);
    Post post = makePost(QStringLiteral("kept"), PostStatus::Published,
        QDateTime::currentDateTime(), { QStringLiteral("A") }, { QStringLiteral("t") });
    QVERIFY(store->savePost(firstSite, post));

    LogCapture log;
    // initialize() on a store that is already open logs the same single line, runs no migration,
    // and leaves the post and its links in place.
    QVERIFY(store->initialize());
    QCOMPARE(log.lines(), QStringList { QStringLiteral("数据库连接成功") });
    QCOMPARE(log.warnings(), QStringList());

    const Post reread = store->getPostById(post.getId());
    QCOMPARE(reread.getTitle(), QStringLiteral("kept"));
    QCOMPARE(reread.getCategories(), QStringList { QStringLiteral("A") });
    QCOMPARE(reread.getTags(), QStringList { QStringLiteral("t") });
    // Still one row, so the second open inserted nothing.
    QCOMPARE(
        column(QStringLiteral("SELECT COUNT(*) FROM posts")), QStringList { QStringLiteral("1") });
}

void TestDatabaseManager::initialize_postsTableWithoutRemoteId_gainsColumnOnce()
{
    // A file with the posts table lacking remote_id, holding one row.
    writeFixture({ legacyPostsTable,
        QStringLiteral("INSERT INTO posts (title, status) VALUES ('旧文章', 1)") });
    // A failure inside writeFixture() ends only that helper, so this function stops here on its
    // own.
    if (QTest::currentTestFailed())
        return;

    {
        LogCapture log;
        QVERIFY(openStore());
        // The add-column line appears exactly once. Other migration lines may follow it, so only
        // this one is counted.
        QCOMPARE(log.count(QStringLiteral("添加remote_id列到posts表")), 1);
        QCOMPARE(log.linesStartingWith(QStringLiteral("添加remote_id列失败")), QStringList());
        QCOMPARE(log.warnings(), QStringList());
    }
    // The existing row reads back with remote id -1, the value every local post carries.
    QCOMPARE(DatabaseManager::instance()->getPostById(1).getRemoteId(), -1);
    // After migration the file has the same six tables a new file gets.
    QCOMPARE(column(tableNames), sixTables);

    // Reopened from scratch: the column is now found, so only the connection line is logged.
    DatabaseManager::release();
    LogCapture log;
    QVERIFY(openStore());
    QCOMPARE(log.lines(), QStringList { QStringLiteral("数据库连接成功") });
    QCOMPARE(log.warnings(), QStringList());
}

void TestDatabaseManager::initialize_remoteIdInOtherLetterCase_isNotTheColumn()
{
    // A column named Remote_ID exists. SQLite column names ignore case, so adding remote_id is
    // refused as a duplicate.
    QString table = legacyPostsTable;
    table.replace(QStringLiteral("title TEXT"), QStringLiteral("Remote_ID INTEGER, title TEXT"));
    writeFixture({ table });
    if (QTest::currentTestFailed())
        return;

    LogCapture log;
    QVERIFY(openStore());
    // The store tries to add remote_id because it does not take Remote_ID as that column. The
    // refusal is logged, the remaining columns are then added from unsent_changes on, and the open
    // still succeeds.
    QCOMPARE(log.lines(),
        (QStringList { QStringLiteral("数据库连接成功"), QStringLiteral("添加remote_id列到posts表"),
             QStringLiteral("添加remote_id列失败: duplicate column name: remote_id "
                            "Unable to execute statement") }
            + StoreTesting::postColumnsAddedFrom("unsent_changes")));
    QCOMPARE(column(tableNames), sixTables);
}

void TestDatabaseManager::initialize_postsTableWithoutUnsentChanges_gainsColumnOnceAndKeepsRows()
{
    // remote_id is present this time, so migration starts at unsent_changes.
    QString table = legacyPostsTable;
    table.replace(
        QStringLiteral("title TEXT"), QStringLiteral("remote_id INTEGER DEFAULT -1, title TEXT"));
    // One row with every value set and one with only title and status, to check that adding
    // columns loses nothing.
    writeFixture({ table,
        QStringLiteral(
            "INSERT INTO posts (title, content, author, status, remote_id, "
            "featured_image_url) VALUES ('旧文章', '正文', 'Ann', 1, 42, 'https://img/a.png')"),
        QStringLiteral("INSERT INTO posts (title, status) VALUES ('旧草稿', 0)") });
    if (QTest::currentTestFailed())
        return;

    {
        LogCapture log;
        QVERIFY(openStore());
        QCOMPARE(log.lines(),
            (QStringList { QStringLiteral("数据库连接成功") }
                + StoreTesting::postColumnsAddedFrom("unsent_changes")));
        QCOMPARE(log.warnings(), QStringList());
    }
    QCOMPARE(column(tableNames), sixTables);
    // The new column exists in the file itself, not only in the log.
    QCOMPARE(column(QStringLiteral("SELECT name FROM pragma_table_info('posts') WHERE name = "
                                   "'unsent_changes'")),
        QStringList { QStringLiteral("unsent_changes") });

    DatabaseManager *store = DatabaseManager::instance();
    const Post old = store->getPostById(1);
    QCOMPARE(old.getTitle(), QStringLiteral("旧文章"));
    QCOMPARE(old.getContent(), QStringLiteral("正文"));
    QCOMPARE(old.getAuthor(), QStringLiteral("Ann"));
    QCOMPARE(old.getRemoteId(), 42);
    QCOMPARE(old.getFeaturedImageUrl(), QStringLiteral("https://img/a.png"));
    QCOMPARE(store->getPostById(2).getTitle(), QStringLiteral("旧草稿"));
    // Rows from before the column have nothing waiting to be sent.
    bool ok = false;
    // ok tells a read that worked and answered false apart from a read that failed.
    QVERIFY(!store->hasUnsentChanges(1, &ok));
    QVERIFY(ok);
    // The migrated row, written without any site, is found under firstSite by its remote id 42.
    QCOMPARE(store->findPostIdByRemoteId(firstSite, 42), 1);

    DatabaseManager::release();
    LogCapture log;
    QVERIFY(openStore());
    QCOMPARE(log.lines(), QStringList { QStringLiteral("数据库连接成功") });
}

void TestDatabaseManager::initialize_olderFile_gainsTermSiteIdsAndKeepsPostsTermsAndLinks()
{
    // A file as the first versions wrote it: no remote ids anywhere, no unsent-changes mark.
    writeFixture({ legacyPostsTable,
        QStringLiteral("CREATE TABLE categories (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT "
                       "NOT NULL UNIQUE)"),
        QStringLiteral("CREATE TABLE tags (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT "
                       "NULL UNIQUE)"),
        QStringLiteral("CREATE TABLE post_categories (post_id INTEGER, category_id INTEGER, "
                       "PRIMARY KEY (post_id, category_id))"),
        QStringLiteral("CREATE TABLE post_tags (post_id INTEGER, tag_id INTEGER, PRIMARY KEY "
                       "(post_id, tag_id))"),
        QStringLiteral("INSERT INTO posts (title, content, publish_date, author, status) VALUES "
                       "('旧文章', '正文', '2023-04-05T06:07:08.000', 'Ann', 1), "
                       "('旧草稿', '草稿正文', '2023-05-05T06:07:08.000', 'Ann', 0)"),
        QStringLiteral("INSERT INTO categories (name) VALUES ('旅行'), ('美食')"),
        QStringLiteral("INSERT INTO tags (name) VALUES ('qt')"),
        QStringLiteral("INSERT INTO post_categories VALUES (1, 1), (1, 2), (2, 2)"),
        QStringLiteral("INSERT INTO post_tags VALUES (1, 1)") });
    if (QTest::currentTestFailed())
        return;

    {
        LogCapture log;
        QVERIFY(openStore());
        // The migration order as logged: posts columns first, then remote_id on categories and
        // tags, both term tables rebuilt, and finally the publish dates converted, counting two
        // posts.
        QCOMPARE(log.lines(),
            (QStringList {
                 QStringLiteral("数据库连接成功"), QStringLiteral("添加remote_id列到posts表") }
                + StoreTesting::postColumnsAddedFrom("unsent_changes")
                + QStringList { QStringLiteral("添加remote_id列到categories表"),
                    QStringLiteral("添加remote_id列到tags表"),
                    QStringLiteral("重建categories表，名称按站点区分"),
                    QStringLiteral("重建tags表，名称按站点区分"),
                    QStringLiteral("发布日期已按本机时区转换为UTC时间，文章数: 2") }));
        QCOMPARE(log.warnings(), QStringList());
    }
    DatabaseManager *store = DatabaseManager::instance();
    const Post old = store->getPostById(1);
    QCOMPARE(old.getTitle(), QStringLiteral("旧文章"));
    QCOMPARE(old.getContent(), QStringLiteral("正文"));
    // Links survive the rebuild of the term tables: post 1 still has both categories and its tag.
    QCOMPARE(old.getCategories(), (QStringList { QStringLiteral("旅行"), QStringLiteral("美食") }));
    QCOMPARE(old.getTags(), QStringList { QStringLiteral("qt") });
    QCOMPARE(store->getPostById(2).getCategories(), QStringList { QStringLiteral("美食") });
    // The May draft sorts before the April post, newest first.
    QCOMPARE(titlesOf(store->getAllPosts(firstSite, false)),
        (QStringList { QStringLiteral("旧草稿"), QStringLiteral("旧文章") }));
    QCOMPARE(namesOf(store->getAllCategories(firstSite)),
        (QStringList { QStringLiteral("旅行"), QStringLiteral("美食") }));
    // Terms from before the column have no site id until the site names them.
    QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM categories WHERE remote_id IS NULL")),
        QStringList { QStringLiteral("2") });
    // Term id 1 is the first name inserted into each table. Setting site ids on them must work on
    // the rebuilt tables.
    QVERIFY(store->setCategoryRemoteId(1, 5));
    QVERIFY(store->setTagRemoteId(1, 9));
    QCOMPARE(column(QStringLiteral("SELECT name FROM categories WHERE remote_id = 5")),
        QStringList { QStringLiteral("旅行") });

    // The ids set before the reopen are still in the file, and the migration does not run again.
    DatabaseManager::release();
    LogCapture log;
    QVERIFY(openStore());
    QCOMPARE(log.lines(), QStringList { QStringLiteral("数据库连接成功") });
    QCOMPARE(column(QStringLiteral("SELECT name FROM tags WHERE remote_id = 9")),
        QStringList { QStringLiteral("qt") });
}

void TestDatabaseManager::initialize_unopenablePath_failsBeforeAnyTable_data()
{
    QTest::addColumn<bool>("fileIsDirectory");
    QTest::newRow("a directory where the file belongs") << true;
    QTest::newRow("a plain file where the data directory belongs") << false;
}

void TestDatabaseManager::initialize_unopenablePath_failsBeforeAnyTable()
{
    QFETCH(bool, fileIsDirectory);
    // A directory at the database file's path: the folder exists, but the file cannot be opened.
    if (fileIsDirectory) {
        QVERIFY(QDir().mkpath(databasePath()));
    } else {
        // The parent is made and a plain file takes the data directory's own name, so nothing can
        // be created under it.
        QVERIFY(QDir().mkpath(QFileInfo(dataDirectory()).path()));
        QFile blocker(dataDirectory());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }

    LogCapture log;
    QVERIFY(!DatabaseManager::instance()->initialize());
    // Only the failure line: no table statement is tried once opening fails.
    QCOMPARE(log.lines(), QStringList { QStringLiteral("数据库连接失败") });
}

// SQLite opens any existing file without reading it; a file that is not a database
// shows itself only at the first statement.
void TestDatabaseManager::initialize_fileThatIsNoDatabase_opensButFailsOnFirstTable()
{
    QVERIFY(QDir().mkpath(dataDirectory()));
    QFile garbage(databasePath());
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    // 4096 bytes of "x", not a SQLite header.
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();

    LogCapture log;
    QVERIFY(!DatabaseManager::instance()->initialize());
    // The connection is reported as made; the first CREATE is what fails, with SQLite's message
    // and the driver's text joined.
    QCOMPARE(log.lines(),
        (QStringList { QStringLiteral("数据库连接成功"),
            QStringLiteral("创建posts表失败: file is not a database Unable to "
                           "execute statement") }));
    // The file keeps its size, so the store did not overwrite it.
    QCOMPARE(QFileInfo(databasePath()).size(), 4096);
}

void TestDatabaseManager::operations_withoutOpenConnection_failWithoutCrashing_data()
{
    QTest::addColumn<bool>("initializeThenClose");
    QTest::addColumn<QString>("errorText");
    // QSqlError::text() joins the database text and the driver text, here the same words twice.
    QTest::newRow("never initialised, default connection open elsewhere")
        << false << QStringLiteral("Driver not loaded Driver not loaded");
    // A closed connection fails every statement without an error text from the driver.
    QTest::newRow("closed") << true << QString();
}

void TestDatabaseManager::operations_withoutOpenConnection_failWithoutCrashing()
{
    QFETCH(bool, initializeThenClose);
    QFETCH(QString, errorText);
    const QString defaultName = QLatin1String(QSqlDatabase::defaultConnection);
    DatabaseManager *store = DatabaseManager::instance();
    // Initialised in both rows first, so the default connection exists and is registered.
    QVERIFY(store->initialize());
    if (initializeThenClose) {
        store->close();
    } else {
        // The default connection is left registered by an earlier store and opened again by
        // another user of it; a new store that was never initialised must still not use it.
        DatabaseManager::release();
        // The default connection is still open after release(); this is the situation the new
        // store must not make use of.
        QVERIFY(QSqlDatabase::database(defaultName).isOpen());
        store = DatabaseManager::instance();
    }
    // Closes the default connection when the test ends, whichever row ran, so later tests do not
    // find it open.
    const auto closeDefault
        = qScopeGuard([&] { QSqlDatabase::database(defaultName, false).close(); });

    LogCapture log;
    Post post = makePost(QStringLiteral("t"), PostStatus::Draft, QDateTime::currentDateTime(),
        { QStringLiteral("A") }, { QStringLiteral("t") });
    // Every operation below returns its failure value without crashing, and ids passed in stay -1.
    QVERIFY(!store->savePost(firstSite, post));
    QCOMPARE(post.getId(), -1);
    QVERIFY(!store->deletePost(1));
    QVERIFY(store->getAllPosts(firstSite, false).isEmpty());
    QCOMPARE(store->getPostById(1).getId(), -1);
    Category category(-1, QStringLiteral("A"));
    QVERIFY(!store->saveCategory(firstSite, category));
    QCOMPARE(category.getId(), -1);
    Tag tag(-1, QStringLiteral("t"));
    QVERIFY(!store->saveTag(firstSite, tag));
    QCOMPARE(tag.getId(), -1);
    QVERIFY(store->getAllCategories(firstSite).isEmpty());
    QVERIFY(store->getAllTags(firstSite).isEmpty());
    QVERIFY(store->getPostCategories(1).isEmpty());
    QVERIFY(store->getPostTags(1).isEmpty());
    QVERIFY(!store->addPostCategory(1, 1));
    QVERIFY(!store->addPostTag(1, 1));

    // The save's failure line also carries the SQL text, so only its start is matched, and it must
    // appear once.
    QCOMPARE(log.linesStartingWith(QStringLiteral("保存文章失败: ") + errorText
                    + QStringLiteral(" SQL=INSERT INTO posts "))
                 .size(),
        1);
    // Each other operation logs exactly one line: its prefix followed by the row's error text,
    // which is empty for a closed connection.
    for (const char *prefix :
        { "删除文章失败: ", "获取文章失败: ", "根据ID获取文章失败: ", "保存分类失败: ",
            "保存标签失败: ", "获取分类失败: ", "获取标签失败: ", "获取文章分类失败: ",
            "获取文章标签失败: ", "添加文章分类失败: ", "添加文章标签失败: " }) {
        const QString line = QString::fromUtf8(prefix) + errorText;
        QVERIFY2(log.count(line) == 1, qPrintable(line));
    }
}

void TestDatabaseManager::close_keepsTheConnectionRegisteredAndIsRepeatable()
{
    DatabaseManager *store = openStore();
    QVERIFY(store);
    const QString name = QLatin1String(QSqlDatabase::defaultConnection);

    LogCapture log;
    // close() twice in a row logs no warning.
    store->close();
    store->close();
    // The connection name stays registered after close() and after release(); only whether it is
    // open changes.
    QVERIFY(QSqlDatabase::contains(name));
    QVERIFY(!QSqlDatabase::database(name, false).isOpen());
    DatabaseManager::release();
    QVERIFY(QSqlDatabase::contains(name));
    QCOMPARE(log.warnings(), QStringList());
}

void TestDatabaseManager::savePost_withoutStoredRow_insertsAndTakesNewId_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("choiceLine");
    // -1 and 0 both count as never stored and log the same line.
    QTest::newRow("never stored (-1)") << -1 << QStringLiteral("插入本地创建的新文章，远程ID= 7");
    QTest::newRow("zero") << 0 << QStringLiteral("插入本地创建的新文章，远程ID= 7");
    // An id with no row behind it logs its own line, yet the post gets the next free id, 1, not
    // 99.
    QTest::newRow("id without a row") << 99 << QStringLiteral("插入新文章: ID= 99 远程ID= 7");
}

void TestDatabaseManager::savePost_withoutStoredRow_insertsAndTakesNewId()
{
    QFETCH(int, id);
    QFETCH(QString, choiceLine);
    DatabaseManager *store = openStore();
    QVERIFY(store);

    Post post = makePost(QStringLiteral("new"), PostStatus::Draft, QDateTime::currentDateTime(),
        { QStringLiteral("A") }, { QStringLiteral("t") });
    post.setId(id);
    post.setRemoteId(7);
    LogCapture log;
    QVERIFY(store->savePost(firstSite, post));

    // The table was empty, so AUTOINCREMENT hands out 1 in all three rows.
    QCOMPARE(post.getId(), 1);
    QVERIFY(log.contains(choiceLine));
    QVERIFY(log.contains(QStringLiteral("为新文章分配ID: 1")));
    QCOMPARE(column(QStringLiteral("SELECT id FROM posts")), QStringList { QStringLiteral("1") });
    QCOMPARE(namesOf(store->getPostCategories(1)), QStringList { QStringLiteral("A") });
    QCOMPARE(namesOf(store->getPostTags(1)), QStringList { QStringLiteral("t") });
    // Remote id 7 is stored with the new row.
    QCOMPARE(store->getPostById(1).getRemoteId(), 7);
}

void TestDatabaseManager::savePost_logsEveryStepOfANewPost()
{
    DatabaseManager *store = openStore();
    QVERIFY(store);
    // A is stored first with id 1 and is found by name during the save; B is new and gets id 2.
    Category existing(-1, QStringLiteral("A"));
    QVERIFY(store->saveCategory(firstSite, existing));

    Post post = makePost(QStringLiteral("t"), PostStatus::Draft, QDateTime::currentDateTime(),
        { QStringLiteral("A"), QStringLiteral("B") });
    LogCapture log;
    // Captured only around this save, so the earlier saveCategory() call's lines are not in the
    // list below.
    QVERIFY(store->savePost(firstSite, post));

    // saveCategory reports the new category, then savePost reports it again.
    QCOMPARE(log.lines(),
        (QStringList {
            QStringLiteral("保存文章到数据库: ID= -1 远程ID= -1 标题= \"t\" 状态= 0"),
            QStringLiteral("插入本地创建的新文章，远程ID= -1"),
            QStringLiteral("为新文章分配ID: 1"),
            QStringLiteral("开始处理文章分类关联，文章ID= 1 ，分类数量= 2"),
            QStringLiteral("正在处理分类: \"A\""),
            QStringLiteral("找到已存在的分类: ID= 1 名称= \"A\""),
            QStringLiteral("正在处理分类: \"B\""),
            QStringLiteral("创建新分类: ID= 2 名称= \"B\""),
            QStringLiteral("创建新分类: ID= 2 名称= \"B\""),
            QStringLiteral("文章保存成功: ID= 1 标题= \"t\""),
        }));
}

void TestDatabaseManager::savePost_withStoredId_updatesRowIncludingRemoteId()
{
    DatabaseManager *store = openStore();
    QVERIFY(store);
    Post post = makePost(QStringLiteral("before"), PostStatus::Draft, QDateTime::currentDateTime());
    QVERIFY(store->savePost(firstSite, post));
    // The first save inserted row 1.
    QCOMPARE(post.getId(), 1);

    post.setTitle(QStringLiteral("after"));
    post.setContent(QStringLiteral("new body"));
    post.setStatus(PostStatus::Published);
    post.setRemoteId(321);
    post.setFeaturedImageUrl(QStringLiteral("https://example.org/a.png"));
    LogCapture log;
    // The same id again gives an update of row 1, covering title, content, status, remote id and
    // featured URL.
    QVERIFY(store->savePost(firstSite, post));

    QCOMPARE(post.getId(), 1);
    QVERIFY(log.contains(QStringLiteral("更新已存在的文章: ID= 1 远程ID= 321")));
    // Still one row: no second copy was inserted.
    QCOMPARE(
        column(QStringLiteral("SELECT COUNT(*) FROM posts")), QStringList { QStringLiteral("1") });
    const Post reread = store->getPostById(1);
    QCOMPARE(reread.getTitle(), QStringLiteral("after"));
    QCOMPARE(reread.getContent(), QStringLiteral("new body"));
    QCOMPARE(reread.getStatus(), PostStatus::Published);
    QCOMPARE(reread.getRemoteId(), 321);
    QCOMPARE(reread.getFeaturedImageUrl(), QStringLiteral("https://example.org/a.png"));
}

void TestDatabaseManager::savePost_relinksTermsByName()
{
    DatabaseManager *store = openStore();
    QVERIFY(store);
    Post post = makePost(QStringLiteral("p"), PostStatus::Draft, QDateTime::currentDateTime(),
        { QStringLiteral("Old"), QStringLiteral("A") },
        { QStringLiteral("old"), QStringLiteral("x") });
    QVERIFY(store->savePost(firstSite, post));

    post.setCategories({ QStringLiteral("A"), QStringLiteral("B") });
    post.setTags({ QStringLiteral("x"), QStringLiteral("y") });
    // The second save replaces the old links rather than adding to them.
    QVERIFY(store->savePost(firstSite, post));

    const Post reread = store->getPostById(post.getId());
    // A was created before B, so term-id order and the order given agree here.
    QCOMPARE(reread.getCategories(), (QStringList { QStringLiteral("A"), QStringLiteral("B") }));
    QCOMPARE(reread.getTags(), (QStringList { QStringLiteral("x"), QStringLiteral("y") }));
    // Unlinked terms stay in their tables.
    QCOMPARE(namesOf(store->getAllCategories(firstSite)),
        (QStringList { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Old") }));
    QCOMPARE(namesOf(store->getAllTags(firstSite)),
        (QStringList { QStringLiteral("old"), QStringLiteral("x"), QStringLiteral("y") }));
}

void TestDatabaseManager::savePost_withEmptyLists_keepsExistingLinks()
{
    DatabaseManager *store = openStore();
    QVERIFY(store);
    Post post = makePost(QStringLiteral("p"), PostStatus::Draft, QDateTime::currentDateTime(),
        { QStringLiteral("A") }, { QStringLiteral("t") });
    QVERIFY(store->savePost(firstSite, post));

    post.setCategories({});
    post.setTags({});
    // Empty lists leave the links alone rather than removing them. Clearing tags takes
    // PostSave::clearTags, which is tested further down.
    QVERIFY(store->savePost(firstSite, post));

    QCOMPARE(namesOf(store->getPostCategories(post.getId())), QStringList { QStringLiteral("A") });
    QCOMPARE(namesOf(store->getPostTags(post.getId())), QStringList { QStringLiteral("t") });
}

void TestDatabaseManager::savePost_matchesTermNamesExactly()
{
    DatabaseManager *store = openStore();
    QVERIFY(store);
    Category news(-1, QStringLiteral("News"));
    // These names differ only in case from the ones the post uses below.
    QVERIFY(store->saveCategory(firstSite, news));
    Tag qt(-1, QStringLiteral("Qt"));
    QVERIFY(store->saveTag(firstSite, qt));

    Post post = makePost(QStringLiteral("p"), PostStatus::Draft, QDateTime::currentDateTime(),
        { QStringLiteral("news") }, { QStringLiteral("qt") });
    QVERIFY(store->savePost(firstSite, post));

    // Names are matched exactly, so "news" and "qt" become new terms next to "News" and "Qt".
    // Upper case sorts first.
    QCOMPARE(namesOf(store->getAllCategories(firstSite)),
        (QStringList { QStringLiteral("News"), QStringLiteral("news") }));
    QCOMPARE(namesOf(store->getAllTags(firstSite)),
        (QStringList { QStringLiteral("Qt"), QStringLiteral("qt") }));
    QCOMPARE(
        namesOf(store->getPostCategories(post.getId())), QStringList { QStringLiteral("news") });
    QCOMPARE(namesOf(store->getPostTags(post.getId())), QStringList { QStringLiteral("qt") });
}

// A default Post has a null title, which the driver would bind as NULL into a NOT NULL column.
void TestDatabaseManager::savePost_untitledPost_isStoredWithEmptyTitle()
{
    DatabaseManager *store = openStore();
    QVERIFY(store);
    Post post;
    // The title is null, not only empty.
    QVERIFY(post.getTitle().isNull());
    QVERIFY(store->savePost(firstSite, post));
    QCOMPARE(post.getId(), 1);
    // The title reads back as an empty string.
    QCOMPARE(store->getPostById(1).getTitle(), QString(""));
    // typeof shows the stored value is text, not NULL.
    QCOMPARE(column(QStringLiteral("SELECT typeof(title) FROM posts")),
        QStringList { QStringLiteral("text") });
}

void TestDatabaseManager::savePost_failedStatement_returnsFalseAndTouchesNoLink()
{
    DatabaseManager *store = openStore();
    QVERIFY(store);
    // The posts table is removed behind the store's back, so the insert must fail.
    QCOMPARE(column(QStringLiteral("DROP TABLE posts")), QStringList());

    Post post = makePost(QStringLiteral("p"), PostStatus::Draft, QDateTime::currentDateTime(),
        { QStringLiteral("A") }, { QStringLiteral("t") });
    LogCapture log;
    QVERIFY(!store->savePost(firstSite, post));

    // On failure the id is left as it was.
    QCOMPARE(post.getId(), -1);
    // The failure line holds the driver message and the whole INSERT with named placeholders,
    // site_id bound last.
    QCOMPARE(log.linesStartingWith(QStringLiteral("保存文章失败: ")),
        QStringList { QStringLiteral(
            "保存文章失败: no such table: posts Unable to execute statement SQL=INSERT INTO "
            "posts (title, content, excerpt, publish_date, author, status, "
            "featured_image_url, remote_id, site_status, site_modified, featured_media, "
            "site_featured_media, site_id) VALUES (:title, :content, :excerpt, :publish_date, "
            ":author, :status, :featured_image_url, :remote_id, :site_status, :site_modified, "
            ":featured_media, :site_featured_media, :site_id)") });
    // No category or tag row exists afterwards.
    QVERIFY(store->getAllCategories(firstSite).isEmpty());
    QVERIFY(store->getAllTags(firstSite).isEmpty());
    QVERIFY(log.linesStartingWith(QStringLiteral("文章保存成功")).isEmpty());
}

void TestDatabaseManager::getAllPosts_filtersPublishedAndSortsNewestFirst()
{
    DatabaseManager *store = openStore();
    QVERIFY(store);
    const QDate day(2025, 5, 1);
    // Saved out of date order, so the order read back comes from the dates.
    Post middleDraft
        = makePost(QStringLiteral("middle draft"), PostStatus::Draft, QDateTime(day, QTime(12, 0)));
    // One millisecond after the draft, so only the milliseconds put it first.
    Post newest = makePost(
        QStringLiteral("newest"), PostStatus::Published, QDateTime(day, QTime(12, 0, 0, 1)));
    // A year earlier but at a later clock time, so ordering by clock time alone would place it
    // wrong.
    Post oldest = makePost(
        QStringLiteral("oldest"), PostStatus::Published, QDateTime(day.addYears(-1), QTime(23, 0)));
    // The draft is saved first and gets id 1, as the log line checked below shows.
    QVERIFY(store->savePost(firstSite, middleDraft));
    QVERIFY(store->savePost(firstSite, oldest));
    QVERIFY(store->savePost(firstSite, newest));

    LogCapture log;
    QCOMPARE(titlesOf(store->getAllPosts(firstSite, true)),
        (QStringList { QStringLiteral("newest"), QStringLiteral("oldest") }));
    // The logged query filters by site and by status 1, and orders by date and then id, both
    // descending.
    QVERIFY(log.contains(QStringLiteral(
        "执行查询获取文章: SELECT id, title, content, excerpt, publish_date, author, status, "
        "featured_image_url, remote_id, site_status, site_modified, featured_media, "
        "site_featured_media FROM posts WHERE site_id = :site_id AND status = 1 ORDER BY "
        "publish_date DESC, id DESC")));
    QVERIFY(log.contains(QStringLiteral("从数据库加载了 2 篇文章 (仅已发布)")));

    // All three, with the draft between the two published posts.
    QCOMPARE(titlesOf(store->getAllPosts(firstSite, false)),
        (QStringList {
            QStringLiteral("newest"), QStringLiteral("middle draft"), QStringLiteral("oldest") }));
    QVERIFY(log.contains(QStringLiteral("从数据库加载了 3 篇文章 (全部)")));
    QVERIFY(log.contains(QStringLiteral("加载文章: ID= 1 标题= \"middle draft\" 状态= 0")));
}

void TestDatabaseManager::getAllPosts_listsTermsRemoteIdAndFeaturedMedia()
{
    DatabaseManager *store = openStore();
    QVERIFY(store);
    Post post
        = makePost(QStringLiteral("synced"), PostStatus::Published, QDateTime::currentDateTime(),
            { QStringLiteral("B"), QStringLiteral("A") }, { QStringLiteral("t") });
    post.setRemoteId(77);
    post.setFeaturedMediaId(5);
    post.setFeaturedImageUrl(QStringLiteral("https://example.org/i.png"));
    QVERIFY(store->savePost(firstSite, post));

    const QList<Post> listed = store->getAllPosts(firstSite, false);
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().getRemoteId(), 77);
    QCOMPARE(listed.first().getFeaturedMediaId(), 5);
    QCOMPARE(
        listed.first().getCategories(), (QStringList { QStringLiteral("B"), QStringLiteral("A") }));
    QCOMPARE(listed.first().getTags(), QStringList { QStringLiteral("t") });
    QCOMPARE(listed.first().getFeaturedImageUrl(), QStringLiteral("https://example.org/i.png"));

    LogCapture log;
    const Post reread = store->getPostById(post.getId());
    QCOMPARE(reread.getRemoteId(), 77);
    QCOMPARE(reread.getFeaturedMediaId(), 5);
    QCOMPARE(reread.getTitle(), QStringLiteral("synced"));
    QCOMPARE(reread.getContent(), QStringLiteral("<p>synced</p>"));
    QCOMPARE(reread.getExcerpt(), QStringLiteral("excerpt"));
    QCOMPARE(reread.getAuthor(), QStringLiteral("Ann"));
    QCOMPARE(reread.getStatus(), PostStatus::Published);
    // getPostById() logs the request, the row it found, and one line each for categories and tags,
    // with names joined by ", ".
    QCOMPARE(log.lines(),
        (QStringList { QStringLiteral("获取文章详情: 本地ID= 1"),
            QStringLiteral("找到文章: 本地ID= 1 远程ID= 77 标题= \"synced\" 状态= 1"),
            QStringLiteral("加载了文章分类: B, A"), QStringLiteral("加载了文章标签: t") }));
}

void TestDatabaseManager::getPostById_missingId_returnsDefaultPostAndLogsEmptyError()
{
    DatabaseManager *store = openStore();
    QVERIFY(store);
    LogCapture log;
    const Post missing = store->getPostById(42);
    QCOMPARE(missing.getId(), -1);
    // A missing row is reported with the failure prefix and an empty error text.
    QCOMPARE(log.lines(),
        (QStringList {
            QStringLiteral("获取文章详情: 本地ID= 42"), QStringLiteral("根据ID获取文章失败: ") }));
}

void TestDatabaseManager::deletePost_removesLinksKeepsTermsAndNeverReusesId()
{
    DatabaseManager *store = openStore();
    QVERIFY(store);
    Post post = makePost(QStringLiteral("gone"), PostStatus::Draft, QDateTime::currentDateTime(),
        { QStringLiteral("A"), QStringLiteral("B") }, { QStringLiteral("t") });
    QVERIFY(store->savePost(firstSite, post));

    QVERIFY(store->deletePost(post.getId()));

    // Both link tables are empty after the only post is deleted.
    QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM post_categories")),
        QStringList { QStringLiteral("0") });
    QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM post_tags")),
        QStringList { QStringLiteral("0") });
    QVERIFY(store->getPostTags(post.getId()).isEmpty());
    // The terms stay: two categories and one tag.
    QCOMPARE(store->getAllCategories(firstSite).size(), 2);
    QCOMPARE(store->getAllTags(firstSite).size(), 1);
    // Deleting an id that has no row still returns true.
    QVERIFY(store->deletePost(999));

    Post next = makePost(QStringLiteral("next"), PostStatus::Draft, QDateTime::currentDateTime());
    QVERIFY(store->savePost(firstSite, next));
    // Id 1 is not handed out again: AUTOINCREMENT goes on at 2.
    QCOMPARE(next.getId(), 2);
}

void TestDatabaseManager::publishDate_roundTripsToTheMillisecond()
{
    DatabaseManager *store = openStore();
    QVERIFY(store);
    // 890 ms, to check that the milliseconds survive.
    const QDateTime date(QDate(2026, 3, 4), QTime(5, 6, 7, 890));
    Post post = makePost(QStringLiteral("dated"), PostStatus::Published, date);
    QVERIFY(store->savePost(firstSite, post));

    // Stored as the instant in UTC, ISO text with milliseconds, so text order is time order.
    QCOMPARE(column(QStringLiteral("SELECT publish_date FROM posts")),
        QStringList { date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")) });
    // Read back equal to the local date it was saved as.
    QCOMPARE(store->getPostById(post.getId()).getPublishDate(), date);
    QCOMPARE(store->getAllPosts(firstSite, true).first().getPublishDate(), date);
}

// The same cases run on categories and on tags: each family has its own statements and texts.
void TestDatabaseManager::publishDate_storedTextReadsAsQtParsesIt_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("as the store writes it") << QStringLiteral("2026-03-04T05:06:07.890Z");
    QTest::newRow("local time, as earlier versions wrote it")
        << QStringLiteral("2026-03-04T05:06:07.890");
    QTest::newRow("leap day") << QStringLiteral("2024-02-29T23:59:59.999");
    // A day that does not exist. Whatever Qt's parser makes of it, valid or not, is the expected
    // result.
    QTest::newRow("no such day") << QStringLiteral("2023-02-29T10:00:00.000");
    QTest::newRow("no such hour") << QStringLiteral("2023-02-28T25:00:00.000");
    QTest::newRow("midnight as 24:00") << QStringLiteral("2023-02-28T24:00:00.000");
    QTest::newRow("year 0") << QStringLiteral("0000-01-01T00:00:00.000");
    QTest::newRow("in UTC") << QStringLiteral("2023-02-28T10:00:00.000Z");
    QTest::newRow("with an offset") << QStringLiteral("2023-02-28T10:00:00.000+05:30");
    QTest::newRow("without milliseconds") << QStringLiteral("2023-02-28T10:00:00");
    QTest::newRow("space for T") << QStringLiteral("2023-02-28 10:00:00.000");
    QTest::newRow("letters for digits") << QStringLiteral("2023-0x-28T10:00:00.000");
    // An empty text parses to an invalid date, so the store must give an invalid one as well.
    QTest::newRow("empty") << QString();
}

// Dates are read without QDateTime::fromString() where the text allows it; the result must be
// the instant it gives, whatever the file holds, in local time (text without a zone is local
// time already).
void TestDatabaseManager::publishDate_storedTextReadsAsQtParsesIt()
{
    QFETCH(QString, stored);
    DatabaseManager *store = openStore();
    QVERIFY(store);
    Post post
        = makePost(QStringLiteral("dated"), PostStatus::Published, QDateTime::currentDateTime());
    QVERIFY(store->savePost(firstSite, post));
    // Overwrites the stored text directly, bypassing the store's own writing.
    column(QStringLiteral("UPDATE posts SET publish_date = '%1'").arg(stored));

    // The reference value comes from Qt's own ISO parser with milliseconds.
    const QDateTime parsed = QDateTime::fromString(stored, Qt::ISODateWithMs);
    // Text with Z or an offset parses in that zone and is turned into local time. Text with no
    // zone already parses as local, which is what the store must return.
    const QDateTime expected
        = parsed.timeSpec() == Qt::LocalTime ? parsed : parsed.toLocalTime();
    const QDateTime read = store->getPostById(post.getId()).getPublishDate();
    QCOMPARE(read.isValid(), expected.isValid());
    QCOMPARE(read, expected);
    // Equal instants are not enough: the time spec, the offset and the printed form must match
    // too.
    QCOMPARE(read.timeSpec(), expected.timeSpec());
    QCOMPARE(read.offsetFromUtc(), expected.offsetFromUtc());
    QCOMPARE(read.toString(Qt::ISODateWithMs), expected.toString(Qt::ISODateWithMs));
    // listPosts() must read the date the same way as getPostById().
    QCOMPARE(store->listPosts(firstSite, true).first().publishDate, expected);
}

void TestDatabaseManager::findPostIdByRemoteId_data()
{
    QTest::addColumn<int>("remoteId");
    QTest::addColumn<QString>("expectedTitle");

    QTest::newRow("a post the site has") << 7 << QStringLiteral("synced");
    // Copies stored twice by older versions: the oldest is the one kept up to date.
    QTest::newRow("two copies") << 9 << QStringLiteral("first copy");
    QTest::newRow("no post has it") << 8 << QString();
    // Every local post carries -1; none of them is a site's post.
    QTest::newRow("the local marker") << -1 << QString();
    QTest::newRow("zero") << 0 << QString();
}

void TestDatabaseManager::findPostIdByRemoteId()
{
    QFETCH(int, remoteId);
    QFETCH(QString, expectedTitle);
    DatabaseManager *store = openStore();
    QVERIFY(store);
    QHash<QString, int> ids;
    // A local post (-1), one synced post and two copies sharing remote id 9, saved in that order
    // so the first copy has the lower id.
    const QList<QPair<QString, int>> rows { { QStringLiteral("local"), -1 },
        { QStringLiteral("synced"), 7 }, { QStringLiteral("first copy"), 9 },
        { QStringLiteral("second copy"), 9 } };
    for (const auto &row : rows) {
        Post post = makePost(row.first, PostStatus::Published, QDateTime::currentDateTime());
        post.setRemoteId(row.second);
        QVERIFY(store->savePost(firstSite, post));
        ids.insert(row.first, post.getId());
    }

    LogCapture log;
    bool ok = false;
    const int id = store->findPostIdByRemoteId(firstSite, remoteId, &ok);
    QVERIFY(ok);
    // No title means no post is expected: -1, with ok still true.
    QCOMPARE(id, expectedTitle.isNull() ? -1 : ids.value(expectedTitle));
    QCOMPARE(log.warnings(), QStringList());

    // A failed look-up is told apart from a post that is not there.
    store->close();
    QCOMPARE(store->findPostIdByRemoteId(firstSite, 7, &ok), -1);
    QVERIFY(!ok);
    QCOMPARE(log.count(QStringLiteral("根据远程ID查找文章失败: ")), 1);
}

void TestDatabaseManager::unsentChanges_setByCallerKeptBySavePost()
{
    DatabaseManager *store = openStore();
    QVERIFY(store);
    Post post = makePost(QStringLiteral("t"), PostStatus::Draft, QDateTime::currentDateTime());
    QVERIFY(store->savePost(firstSite, post));
    Post other = makePost(QStringLiteral("other"), PostStatus::Draft, QDateTime::currentDateTime());
    QVERIFY(store->savePost(firstSite, other));
    bool ok = false;
    // A new post has no unsent mark.
    QVERIFY(!store->hasUnsentChanges(post.getId(), &ok));
    QVERIFY(ok);

    QVERIFY(store->setUnsentChanges(post.getId(), true));
    // The mark is set for one post only; the other stays unmarked.
    QVERIFY(store->hasUnsentChanges(post.getId()));
    QVERIFY(!store->hasUnsentChanges(other.getId()));
    // Saving the post again, as a fetch or a sync answer does, leaves the mark to its owner.
    post.setTitle(QStringLiteral("t2"));
    // savePost() leaves the mark as it was.
    QVERIFY(store->savePost(firstSite, post));
    QVERIFY(store->hasUnsentChanges(post.getId()));
    // Setting it twice is no failure.
    QVERIFY(store->setUnsentChanges(post.getId(), true));

    QVERIFY(store->setUnsentChanges(post.getId(), false));
    QVERIFY(!store->hasUnsentChanges(post.getId(), &ok));
    QVERIFY(ok);

    // The mark survives closing and opening the file.
    QVERIFY(store->setUnsentChanges(other.getId(), true));
    // Released and reopened, so the mark is read from the file.
    DatabaseManager::release();
    store = openStore();
    QVERIFY(store);
    QVERIFY(store->hasUnsentChanges(other.getId()));
    QVERIFY(!store->hasUnsentChanges(post.getId()));
}

void TestDatabaseManager::unsentChanges_missingPost_failsWithMessage()
{
    DatabaseManager *store = openStore();
    QVERIFY(store);

    LogCapture log;
    // Setting the mark on an id with no row fails and logs its prefix with an empty error.
    QVERIFY(!store->setUnsentChanges(99, true));
    bool ok = true;
    // ok starts true, so the test sees it being set to false.
    QVERIFY(!store->hasUnsentChanges(99, &ok));
    QVERIFY(!ok);
    QCOMPARE(log.lines(),
        (QStringList { QStringLiteral("设置文章未同步标记失败: "),
            QStringLiteral("读取文章未同步标记失败: ") }));

    store->close();
    // On a closed store both calls fail and log again, bringing each line's count to 2.
    QVERIFY(!store->setUnsentChanges(1, true));
    QVERIFY(!store->hasUnsentChanges(1, &ok));
    QVERIFY(!ok);
    QCOMPARE(log.count(QStringLiteral("设置文章未同步标记失败: ")), 2);
    QCOMPARE(log.count(QStringLiteral("读取文章未同步标记失败: ")), 2);
}

void TestDatabaseManager::saveTerm_data()
{
    QTest::addColumn<bool>("tag");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<int>("idAfter");
    QTest::addColumn<QStringList>("namesAfter");
    QTest::addColumn<QStringList>("lines");

    const QString x = QStringLiteral("X");
    const QString y = QStringLiteral("Y");
    const QString z = QStringLiteral("Z");
    // Every row is made twice, once for categories and once for tags, with the family in the row's
    // name.
    for (const bool tag : { false, true }) {
        const QString family = tag ? QStringLiteral("tag: ") : QStringLiteral("category: ");
        const QString table = tag ? QStringLiteral("tags") : QStringLiteral("categories");
        const QString term = tag ? QStringLiteral("标签") : QStringLiteral("分类");
        // The unique constraint covers site_id and name together, so a name can repeat only across
        // sites.
        const QString uniqueFailed = QStringLiteral("保存%1失败: UNIQUE constraint failed: "
                                                    "%2.site_id, %2.name Unable to fetch row")
                                         .arg(term, table);
        // Returns the new row with tag already added, so each call below goes on appending the
        // remaining columns.
        auto row = [&](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(family + QLatin1String(name))) << tag;
        };
        // X, stored as id 1, is found by name: the id becomes 1 and only the reuse line is logged.
        row("existing name is found, nothing written")
            << QStringList { x } << -1 << x << true << 1 << QStringList { x }
            << QStringList { QStringLiteral("使用已存在的%1: ID= 1 名称= \"X\"").arg(term) };
        // Y is new and is inserted as id 2.
        row("new name is inserted")
            << QStringList { x } << -1 << y << true << 2 << QStringList { x, y }
            << QStringList { QStringLiteral("创建新%1: ID= 2 名称= \"Y\"").arg(term) };
        // Id 1 with name Y renames X in place: the names become Y and Z, the id stays 1, and
        // nothing is logged.
        row("stored id is renamed")
            << QStringList { x, z } << 1 << y << true << 1 << QStringList { y, z } << QStringList();
        // Renaming id 1 to Y, which id 2 already has, breaks the unique constraint: the save fails
        // and both names stay.
        row("rename onto another row's name fails")
            << QStringList { x, y } << 1 << y << false << 1 << QStringList { x, y }
            << QStringList { uniqueFailed };
        // Id 7 has no row: the call succeeds, keeps id 7 and writes nothing.
        row("id without a row stores nothing")
            << QStringList { x } << 7 << y << true << 7 << QStringList { x } << QStringList();
        // Unlike X, the empty name is not found. The insert runs and the unique constraint refuses
        // it, so the id stays -1.
        row("second empty name fails on uniqueness")
            << QStringList { QString("") } << -1 << QString("") << false << -1
            << QStringList { QString("") } << QStringList { uniqueFailed };
    }
}

void TestDatabaseManager::saveTerm()
{
    QFETCH(bool, tag);
    QFETCH(QStringList, existing);
    QFETCH(int, id);
    QFETCH(QString, name);
    QFETCH(bool, saved);
    QFETCH(int, idAfter);
    QFETCH(QStringList, namesAfter);
    QFETCH(QStringList, lines);
    DatabaseManager *store = openStore();
    QVERIFY(store);

    // Existing names are saved first and take ids 1, 2 in list order.
    for (const QString &existingName : existing) {
        Category category(-1, existingName);
        Tag existingTag(-1, existingName);
        QVERIFY(tag ? store->saveTag(firstSite, existingTag)
                    : store->saveCategory(firstSite, category));
    }

    // Captured only around the save under test.
    LogCapture log;
    if (tag) {
        Tag term(id, name);
        QCOMPARE(store->saveTag(firstSite, term), saved);
        QCOMPARE(term.getId(), idAfter);
    } else {
        Category term(id, name);
        QCOMPARE(store->saveCategory(firstSite, term), saved);
        QCOMPARE(term.getId(), idAfter);
    }
    QCOMPARE(log.lines(), lines);
    QCOMPARE(
        tag ? namesOf(store->getAllTags(firstSite)) : namesOf(store->getAllCategories(firstSite)),
        namesAfter);
}

void TestDatabaseManager::getAllTerms_ordersByCharacterCode()
{
    DatabaseManager *store = openStore();
    QVERIFY(store);
    // Upper case, lower case and CJK names, saved in no particular order.
    for (const char *name : { "b", "中文", "B", "a", "Z", "A" }) {
        Category category(-1, QString::fromUtf8(name));
        QVERIFY(store->saveCategory(firstSite, category));
        Tag tag(-1, QString::fromUtf8(name));
        QVERIFY(store->saveTag(firstSite, tag));
    }
    // Ordered by character code: upper case before lower case, CJK after both.
    const QStringList expected = { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Z"),
        QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("中文") };
    QCOMPARE(namesOf(store->getAllCategories(firstSite)), expected);
    QCOMPARE(namesOf(store->getAllTags(firstSite)), expected);
}

void TestDatabaseManager::addPostTerm_twice_keepsOneLink()
{
    DatabaseManager *store = openStore();
    QVERIFY(store);
    Post post = makePost(QStringLiteral("p"), PostStatus::Draft, QDateTime::currentDateTime());
    QVERIFY(store->savePost(firstSite, post));
    Category category(-1, QStringLiteral("A"));
    QVERIFY(store->saveCategory(firstSite, category));
    Tag tag(-1, QStringLiteral("t"));
    QVERIFY(store->saveTag(firstSite, tag));

    // Each link is added twice, and both calls succeed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QVERIFY(store->addPostCategory(post.getId(), category.getId()));
        QVERIFY(store->addPostTag(post.getId(), tag.getId()));
    }
    // One row each, so the second add was ignored rather than duplicated.
    QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM post_categories")),
        QStringList { QStringLiteral("1") });
    QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM post_tags")),
        QStringList { QStringLiteral("1") });

    // Links must point at stored rows.
    LogCapture log;
    // There is no post 999 and no tag 999, so foreign keys refuse both links.
    QVERIFY(!store->addPostCategory(999, category.getId()));
    QVERIFY(!store->addPostTag(post.getId(), 999));
    QCOMPARE(log.lines(),
        (QStringList { QStringLiteral("添加文章分类失败: FOREIGN KEY constraint failed Unable "
                                      "to fetch row"),
            QStringLiteral("添加文章标签失败: FOREIGN KEY constraint failed Unable "
                           "to fetch row") }));
}

void TestDatabaseManager::getAllPosts_listsTermsInTheOrderOfTheirPerPostQueries_data()
{
    QTest::addColumn<bool>("publishedOnly");
    QTest::newRow("published") << true;
    QTest::newRow("all") << false;
}

// The lists read every post's terms in bulk; each post must still get exactly the names, in
// exactly the order, that reading its terms on their own gives.
void TestDatabaseManager::getAllPosts_listsTermsInTheOrderOfTheirPerPostQueries()
{
    QFETCH(bool, publishedOnly);
    DatabaseManager *store = openStore();
    QVERIFY(store);
    // Term ids, names and list positions in three different orders, terms shared between
    // posts, a post without terms, and relinked posts whose links were written out of order.
    const QList<QStringList> categories = {
        { QStringLiteral("m"), QStringLiteral("B"), QStringLiteral("中文") },
        { QStringLiteral("B"), QStringLiteral("a") },
        {},
        { QStringLiteral("中文"), QStringLiteral("Z"), QStringLiteral("m"), QStringLiteral("a") },
    };
    const QList<QStringList> tags = {
        { QStringLiteral("t2"), QStringLiteral("t1") },
        {},
        { QStringLiteral("t3"), QStringLiteral("t1"), QStringLiteral("T0") },
        { QStringLiteral("t1") },
    };
    QList<Post> posts;
    for (int i = 0; i < categories.size(); ++i) {
        // (i + 1) % 2 makes posts 0 and 2 published and posts 1 and 3 drafts. Dated 1 to 4
        // January, post 0 is the oldest.
        posts.append(makePost(QStringLiteral("post %1").arg(i),
            (i + 1) % 2 ? PostStatus::Published : PostStatus::Draft,
            QDateTime(QDate(2025, 1, 1 + i), QTime(9, 0)), categories.at(i), tags.at(i)));
        QVERIFY(store->savePost(firstSite, posts.last()));
    }
    // Ids go in creation order: categories m 1, B 2, 中文 3, a 4, Z 5, so "a, m" relinks as m then
    // a. Tags t2 1, t1 2, t3 3, T0 4 give t2, t3, T0.
    posts[0].setCategories({ QStringLiteral("a"), QStringLiteral("m") });
    posts[0].setTags({ QStringLiteral("T0"), QStringLiteral("t3"), QStringLiteral("t2") });
    QVERIFY(store->savePost(firstSite, posts[0]));

    const QList<Post> listed = store->getAllPosts(firstSite, publishedOnly);
    QCOMPARE(listed.size(), publishedOnly ? 2 : 4);
    for (const Post &post : listed) {
        // Each listed post's terms equal what its own queries return, name for name and in the
        // same order.
        QCOMPARE(post.getCategories(), namesOf(store->getPostCategories(post.getId())));
        QCOMPARE(post.getTags(), namesOf(store->getPostTags(post.getId())));
    }
    // The relinked post, as its own queries list it: by term id.
    const Post first = listed.last();
    QCOMPARE(first.getTitle(), QStringLiteral("post 0"));
    QCOMPARE(first.getCategories(), (QStringList { QStringLiteral("m"), QStringLiteral("a") }));
    QCOMPARE(first.getTags(),
        (QStringList { QStringLiteral("t2"), QStringLiteral("t3"), QStringLiteral("T0") }));
}

void TestDatabaseManager::getAllPosts_withoutLinkTable_logsEachPostAsBefore()
{
    DatabaseManager *store = openStore();
    QVERIFY(store);
    for (int i = 0; i < 2; ++i) {
        Post post = makePost(QStringLiteral("p%1").arg(i), PostStatus::Published,
            QDateTime::currentDateTime(), { QStringLiteral("A") }, { QStringLiteral("t") });
        QVERIFY(store->savePost(firstSite, post));
    }
    // The tag links are removed while the categories keep working.
    QCOMPARE(column(QStringLiteral("DROP TABLE post_tags")), QStringList());

    LogCapture log;
    const QList<Post> listed = store->getAllPosts(firstSite, false);
    QCOMPARE(listed.size(), 2);
    for (const Post &post : listed) {
        QCOMPARE(post.getCategories(), QStringList { QStringLiteral("A") });
        QVERIFY(post.getTags().isEmpty());
    }
    // One identical failure line per post, as the per-post queries would log, and none for
    // categories.
    QCOMPARE(log.linesStartingWith(QStringLiteral("获取文章标签失败: ")),
        QStringList(2,
            QStringLiteral(
                "获取文章标签失败: no such table: post_tags Unable to execute statement")));
    QVERIFY(log.linesStartingWith(QStringLiteral("获取文章分类失败: ")).isEmpty());
}

void TestDatabaseManager::setTermRemoteId_data()
{
    QTest::addColumn<bool>("tags");
    QTest::newRow("categories") << false;
    QTest::newRow("tags") << true;
}

void TestDatabaseManager::setTermRemoteId()
{
    QFETCH(bool, tags);
    DatabaseManager *store = openStore();
    QVERIFY(store);
    const QString table = tags ? QStringLiteral("tags") : QStringLiteral("categories");
    // Saves a term of the row's family and returns its id, or -1 on failure.
    const auto save = [&](const QString &name) {
        if (tags) {
            Tag tag(-1, name);
            return store->saveTag(firstSite, tag) ? tag.getId() : -1;
        }
        Category category(-1, name);
        return store->saveCategory(firstSite, category) ? category.getId() : -1;
    };
    const auto setRemoteId = [&](int id, int remoteId) {
        return tags ? store->setTagRemoteId(id, remoteId)
                    : store->setCategoryRemoteId(id, remoteId);
    };
    // Names holding the given site id, in id order.
    const auto holders = [&](int remoteId) {
        return column(QStringLiteral("SELECT name FROM %1 WHERE remote_id = %2 ORDER BY id")
                          .arg(table)
                          .arg(remoteId));
    };
    const int oldName = save(QStringLiteral("Old"));
    const int newName = save(QStringLiteral("New"));

    QVERIFY(setRemoteId(oldName, 7));
    QCOMPARE(holders(7), QStringList { QStringLiteral("Old") });
    // The site renamed term 7: its new name takes the id, the old name keeps none.
    QVERIFY(setRemoteId(newName, 7));
    QCOMPARE(holders(7), QStringList { QStringLiteral("New") });
    // remote_id IS NULL yields 1 for Old, which lost the id.
    QCOMPARE(
        column(QStringLiteral("SELECT remote_id IS NULL FROM %1 WHERE name = 'Old'").arg(table)),
        QStringList { QStringLiteral("1") });
    // Setting the same id on the same term again changes nothing.
    QVERIFY(setRemoteId(newName, 7));
    QCOMPARE(holders(7), QStringList { QStringLiteral("New") });

    // The site's whole list names 7 but no longer 9: the term that held 9 forgets it.
    QVERIFY(setRemoteId(oldName, 9));
    // Kept ids 7 and 100: 7 stays with New, 100 matches no term, and 9 is cleared from Old.
    QVERIFY(tags ? store->keepTagRemoteIds(1, { 7, 100 }) : store->keepCategoryRemoteIds(1, { 7, 100 }));
    QCOMPARE(holders(7), QStringList { QStringLiteral("New") });
    QCOMPARE(holders(9), QStringList());

    LogCapture log;
    // No term 999: the call fails, logs the family's prefix with an empty error, and 8 is stored
    // nowhere.
    QVERIFY(!setRemoteId(999, 8));
    QCOMPARE(log.lines(),
        QStringList { tags ? QStringLiteral("记录标签的站点ID失败: ")
                           : QStringLiteral("记录分类的站点ID失败: ") });
    QCOMPARE(holders(8), QStringList());
}

void TestDatabaseManager::listPosts_givesTheListedFieldsAndLogOfGetAllPosts_data()
{
    QTest::addColumn<bool>("publishedOnly");
    QTest::addColumn<QString>("dropped");
    QTest::newRow("published") << true << QString();
    QTest::newRow("all") << false << QString();
    QTest::newRow("all, tag links gone") << false << QStringLiteral("post_tags");
    QTest::newRow("published, category links gone") << true << QStringLiteral("post_categories");
    QTest::newRow("categories gone") << false << QStringLiteral("categories");
    QTest::newRow("posts gone") << false << QStringLiteral("posts");
}

// The window lists posts through listPosts(); what it gets, and what the log says, must be what
// getAllPosts() gives, also when some of the statements fail.
void TestDatabaseManager::listPosts_givesTheListedFieldsAndLogOfGetAllPosts()
{
    QFETCH(bool, publishedOnly);
    QFETCH(QString, dropped);
    DatabaseManager *store = openStore();
    QVERIFY(store);
    // The dates include an invalid QDateTime and one a millisecond before midnight, with two of
    // them on the same day.
    const QList<QDateTime> dates = { QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59, 999)),
        QDateTime(), QDateTime(QDate(2023, 12, 31), QTime(0, 0)),
        QDateTime(QDate(2024, 3, 5), QTime(8, 0)) };
    for (int i = 0; i < dates.size(); ++i) {
        // arg() fills only %1, so the titles keep a literal "%2", e.g. "标题 0 with %2".
        Post post = makePost(QStringLiteral("标题 %1 with %2").arg(i),
            i % 2 ? PostStatus::Published : PostStatus::Draft, dates.at(i), { QStringLiteral("A") },
            { QStringLiteral("t"), QStringLiteral("u") });
        QVERIFY(store->savePost(firstSite, post));
    }
    // A post with a null title, dated like the first one.
    Post untitled = makePost(QString(), PostStatus::Published, dates.first());
    QVERIFY(store->savePost(firstSite, untitled));
    // The dropped table makes some statements fail in both calls.
    if (!dropped.isEmpty())
        QCOMPARE(column(QStringLiteral("DROP TABLE %1").arg(dropped)), QStringList());

    LogCapture fullLog;
    const QList<Post> full = store->getAllPosts(firstSite, publishedOnly);
    // The log of getAllPosts() is the reference that listPosts() must reproduce.
    const QStringList expectedLog = fullLog.lines();
    LogCapture listLog;
    const QList<DatabaseManager::ListedPost> listed = store->listPosts(firstSite, publishedOnly);
    // The same lines in the same order, failures included.
    QCOMPARE(listLog.lines(), expectedLog);

    QCOMPARE(listed.size(), full.size());
    for (int i = 0; i < listed.size(); ++i) {
        QCOMPARE(listed.at(i).id, full.at(i).getId());
        QCOMPARE(listed.at(i).title, full.at(i).getTitle());
        QCOMPARE(listed.at(i).publishDate, full.at(i).getPublishDate());
        // The time spec is compared too, so both calls must build the same kind of QDateTime.
        QCOMPARE(listed.at(i).publishDate.timeSpec(), full.at(i).getPublishDate().timeSpec());
        QCOMPARE(listed.at(i).status, full.at(i).getStatus());
    }
    // The list comes back empty only when the posts table is gone.
    QCOMPARE(listed.isEmpty(), dropped == QLatin1String("posts"));
}

void TestDatabaseManager::batch_endsWithCommitOrRollback_data()
{
    QTest::addColumn<bool>("commit");
    QTest::newRow("committed") << true;
    QTest::newRow("rolled back") << false;
}

void TestDatabaseManager::batch_endsWithCommitOrRollback()
{
    QFETCH(bool, commit);
    DatabaseManager *store = openStore();
    QVERIFY(store);
    // One post with category A is stored before the batch.
    Post before = makePost(QStringLiteral("before"), PostStatus::Published,
        QDateTime::currentDateTime(), { QStringLiteral("A") });
    QVERIFY(store->savePost(firstSite, before));

    LogCapture log;
    QVERIFY(store->beginBatch());
    for (int i = 0; i < 3; ++i) {
        Post post = makePost(QStringLiteral("fetched %1").arg(i), PostStatus::Published,
            QDateTime::currentDateTime(), { QStringLiteral("A"), QStringLiteral("B%1").arg(i) },
            { QStringLiteral("t") });
        QVERIFY(store->savePost(firstSite, post));
        // Ids 2, 3 and 4 are handed out inside the batch.
        QCOMPARE(post.getId(), 2 + i);
    }
    // Inside the batch the store reads what the batch wrote.
    QCOMPARE(store->getAllPosts(firstSite, true).size(), 4);
    // Four published posts were visible: the earlier one and three from the batch.
    QVERIFY(commit ? store->commitBatch() : store->rollbackBatch());
    QVERIFY(log.linesStartingWith(QStringLiteral("保存文章失败")).isEmpty());

    const QString posts = column(QStringLiteral("SELECT COUNT(*) FROM posts")).join(',');
    const QStringList categoryNames = namesOf(store->getAllCategories(firstSite));
    // Category links over tag links, joined as "n/m".
    const QString links = column(QStringLiteral("SELECT COUNT(*) FROM post_categories")).join(',')
        + QLatin1Char('/') + column(QStringLiteral("SELECT COUNT(*) FROM post_tags")).join(',');
    if (commit) {
        QCOMPARE(posts, QStringLiteral("4"));
        QCOMPARE(categoryNames,
            (QStringList { QStringLiteral("A"), QStringLiteral("B0"), QStringLiteral("B1"),
                QStringLiteral("B2") }));
        // 1 link for the first post plus 2 for each of the three new ones makes 7 category links;
        // one tag link each makes 3.
        QCOMPARE(links, QStringLiteral("7/3"));
    } else {
        // Rolled back: only the first post, its category A and its single link are left.
        QCOMPARE(posts, QStringLiteral("1"));
        QCOMPARE(categoryNames, QStringList { QStringLiteral("A") });
        QCOMPARE(links, QStringLiteral("1/0"));
    }
    // Back outside a batch, a post is stored at once again.
    Post after = makePost(QStringLiteral("after"), PostStatus::Draft, QDateTime::currentDateTime());
    QVERIFY(store->savePost(firstSite, after));
    // Closing and reopening shows the post was committed, not left in an open transaction.
    store->close();
    QVERIFY(store->initialize());
    QVERIFY(titlesOf(store->getAllPosts(firstSite, false)).contains(QStringLiteral("after")));
}

void TestDatabaseManager::batch_outOfOrder_failsWithMessage_data()
{
    // Each letter is one call, as the loop below reads them.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("closedStore");
    QTest::addColumn<QString>("line");
    QTest::newRow("commit without a batch")
        << QStringLiteral("c") << false << QStringLiteral("提交批量保存失败: 没有未结束的批量保存");
    QTest::newRow("rollback without a batch")
        << QStringLiteral("r") << false << QStringLiteral("回滚批量保存失败: 没有未结束的批量保存");
    QTest::newRow("second begin") << QStringLiteral("bb") << false
                                  << QStringLiteral("开始批量保存失败: 已有未结束的批量保存");
    // Begin, commit, then a second commit with nothing open.
    QTest::newRow("commit twice") << QStringLiteral("bcc") << false
                                  << QStringLiteral("提交批量保存失败: 没有未结束的批量保存");
    // Begin alone, on a store already closed.
    QTest::newRow("begin on a closed store")
        << QStringLiteral("b") << true << QStringLiteral("开始批量保存失败: 数据库未打开");
}

// Each row's last step fails with the line given; every step before it succeeds.
void TestDatabaseManager::batch_outOfOrder_failsWithMessage()
{
    QFETCH(QString, steps);
    QFETCH(bool, closedStore);
    QFETCH(QString, line);
    DatabaseManager *store = openStore();
    QVERIFY(store);
    if (closedStore)
        store->close();

    LogCapture log;
    for (int i = 0; i < steps.size(); ++i) {
        const QChar step = steps.at(i);
        // "b" begins, "c" commits, and any other letter rolls back.
        const bool done = step == QLatin1Char('b') ? store->beginBatch()
            : step == QLatin1Char('c')             ? store->commitBatch()
                                                   : store->rollbackBatch();
        // Every step but the last succeeds.
        QCOMPARE(done, i + 1 < steps.size());
    }
    // Only one line is logged: the last step's failure.
    QCOMPARE(log.lines(), QStringList { line });
}

void TestDatabaseManager::failedCommit_leavesNothingStoredAndSaysSo_data()
{
    QTest::addColumn<bool>("batch");
    QTest::newRow("one post") << false;
    QTest::newRow("a batch of posts") << true;
}

// A commit can fail (a full disk, a deferred constraint); then no part of what it should have
// written may stay, and the log says why.
void TestDatabaseManager::failedCommit_leavesNothingStoredAndSaysSo()
{
    QFETCH(bool, batch);
    DatabaseManager *store = openStore();
    QVERIFY(store);
    Post kept = makePost(QStringLiteral("kept"), PostStatus::Published,
        QDateTime::currentDateTime(), { QStringLiteral("A") }, { QStringLiteral("t") });
    QVERIFY(store->savePost(firstSite, kept));
    // Every later post makes a reference that is only checked, and refused, at commit time.
    QCOMPARE(column(QStringLiteral("CREATE TABLE dangling (post_id INTEGER REFERENCES "
                                   "posts (id) DEFERRABLE INITIALLY DEFERRED)")),
        QStringList());
    QCOMPARE(column(QStringLiteral("CREATE TRIGGER refer_nowhere AFTER INSERT ON posts BEGIN "
                                   "INSERT INTO dangling VALUES (-5); END")),
        QStringList());

    LogCapture log;
    if (batch)
        QVERIFY(store->beginBatch());
    Post post
        = makePost(QStringLiteral("lost"), PostStatus::Published, QDateTime::currentDateTime(),
            { QStringLiteral("A"), QStringLiteral("B") }, { QStringLiteral("u") });
    const QString commitFailed
        = QStringLiteral("FOREIGN KEY constraint failed Unable to commit transaction");
    if (batch) {
        // Inside a batch each save succeeds, since the check waits for the commit.
        QVERIFY(store->savePost(firstSite, post));
        QCOMPARE(post.getId(), 2);
        Post second
            = makePost(QStringLiteral("lost too"), PostStatus::Draft, QDateTime::currentDateTime());
        QVERIFY(store->savePost(firstSite, second));
        // The commit reports the foreign key failure with the batch's prefix.
        QVERIFY(!store->commitBatch());
        QCOMPARE(log.linesStartingWith(QStringLiteral("提交批量保存失败: ")),
            QStringList { QStringLiteral("提交批量保存失败: ") + commitFailed });
    } else {
        // Alone, savePost() commits its own write, so it fails there, logs SQL=COMMIT and gives
        // the id back as -1.
        QVERIFY(!store->savePost(firstSite, post));
        QCOMPARE(post.getId(), -1);
        QCOMPARE(log.linesStartingWith(QStringLiteral("保存文章失败: ")),
            QStringList {
                QStringLiteral("保存文章失败: ") + commitFailed + QStringLiteral(" SQL=COMMIT") });
        QVERIFY(log.linesStartingWith(QStringLiteral("文章保存成功")).isEmpty());
    }

    // Only the post and terms from before the trigger remain: B and u were not kept.
    QCOMPARE(
        titlesOf(store->getAllPosts(firstSite, false)), QStringList { QStringLiteral("kept") });
    QCOMPARE(namesOf(store->getAllCategories(firstSite)), QStringList { QStringLiteral("A") });
    QCOMPARE(namesOf(store->getAllTags(firstSite)), QStringList { QStringLiteral("t") });
    // The trigger's rows went with the rollback.
    QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM dangling")),
        QStringList { QStringLiteral("0") });
    // The store goes on working: the next post is stored once the reference is fixed.
    QCOMPARE(column(QStringLiteral("DROP TRIGGER refer_nowhere")), QStringList());
    Post next = makePost(QStringLiteral("next"), PostStatus::Draft, QDateTime::currentDateTime());
    QVERIFY(store->savePost(firstSite, next));
    QCOMPARE(titlesOf(store->getAllPosts(firstSite, false)).size(), 2);
}

void TestDatabaseManager::savePost_withWhatGoesAlong_isOneWrite_data()
{
    QTest::addColumn<QString>("fixture"); // run on the open store before the save
    QTest::addColumn<bool>("saved");

    QTest::newRow("all of it") << QString() << true;
    // Each trigger aborts one part of the write: updating the mark, clearing tag links, or
    // deleting the copy.
    QTest::newRow("the unsent mark refused")
        << QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF unsent_changes ON posts BEGIN "
                          "SELECT RAISE(ABORT, 'refused'); END")
        << false;
    QTest::newRow("the links cannot be cleared")
        << QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON post_tags BEGIN "
                          "SELECT RAISE(ABORT, 'refused'); END")
        << false;
    QTest::newRow("the copy cannot be deleted")
        << QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON posts BEGIN "
                          "SELECT RAISE(ABORT, 'refused'); END")
        << false;
}

// One user action, or one answer of the site, is one write: the post with its unsent mark,
// its links and the removal of a second copy, all of it or nothing.
void TestDatabaseManager::savePost_withWhatGoesAlong_isOneWrite()
{
    QFETCH(QString, fixture);
    QFETCH(bool, saved);
    DatabaseManager *store = openStore();
    QVERIFY(store);
    const QDateTime date(QDate(2025, 5, 1), QTime(12, 0));
    Post post = makePost(QStringLiteral("旧标题"), PostStatus::Draft, date, {},
        { QStringLiteral("t") });
    QVERIFY(store->savePost(firstSite, post));
    // The second post, which the save below removes as a copy.
    Post copy = makePost(QStringLiteral("副本"), PostStatus::Draft, date);
    QVERIFY(store->savePost(firstSite, copy));
    if (!fixture.isEmpty())
        QCOMPARE(column(fixture), QStringList());

    post.setTitle(QStringLiteral("新标题"));
    post.setTags({});
    // Extras done in the same write as the save: set the unsent mark, clear the tag links, and
    // delete the copy by id.
    DatabaseManager::PostSave also;
    also.unsent = true;
    also.clearTags = true;
    also.deleteCopy = copy.getId();
    QCOMPARE(store->savePost(1, post, also), saved);

    // Saved: only the new title remains and the copy is gone. Refused: both earlier rows stay as
    // they were.
    const QStringList titles = saved
        ? QStringList { QStringLiteral("新标题") }
        : QStringList { QStringLiteral("旧标题"), QStringLiteral("副本") };
    QCOMPARE(column(QStringLiteral("SELECT title FROM posts ORDER BY id")), titles);
    // The mark is set only if everything was written.
    QCOMPARE(store->hasUnsentChanges(post.getId()), saved);
    // Tag links are cleared only on success; otherwise the post's link to t remains.
    QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM post_tags")),
        QStringList { saved ? QStringLiteral("0") : QStringLiteral("1") });
}

void TestDatabaseManager::savePost_failingTermLink_failsAndLeavesTheStoreAsItWas_data()
{
    QTest::addColumn<QString>("fixture"); // run on the open store before the save
    QTest::addColumn<bool>("stored"); // the post was stored before, as "旧标题" in "A"
    QTest::addColumn<bool>("batch");

    const QString refuseCategoryLinks
        = QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON post_categories BEGIN "
                         "SELECT RAISE(ABORT, 'refused'); END");
    const QString refuseTagLinks
        = QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON post_tags BEGIN "
                         "SELECT RAISE(ABORT, 'refused'); END");
    const QString refuseNewTags = QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON tags BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Columns: the refusing trigger, whether the post was stored first, and whether the save runs
    // inside a batch.
    QTest::newRow("new post, category link refused") << refuseCategoryLinks << false << false;
    QTest::newRow("new post, new tag refused") << refuseNewTags << false << false;
    QTest::newRow("stored post, tag link refused") << refuseTagLinks << true << false;
    QTest::newRow("stored post, category links cannot be cleared") << QStringLiteral(
        "CREATE TRIGGER refuse BEFORE DELETE ON post_categories BEGIN "
        "SELECT RAISE(ABORT, 'refused'); END") << true << false;
    QTest::newRow("new post in a batch, tag link refused") << refuseTagLinks << false << true;
    QTest::newRow("stored post in a batch, category link refused")
        << refuseCategoryLinks << true << true;
}

// A post stored without a term the user gave it would look saved and lose the term at the
// next sync, so the whole save is taken back: the post row, its links, new terms.
void TestDatabaseManager::savePost_failingTermLink_failsAndLeavesTheStoreAsItWas()
{
    QFETCH(QString, fixture);
    QFETCH(bool, stored);
    QFETCH(bool, batch);
    DatabaseManager *store = openStore();
    QVERIFY(store);
    const QDateTime date(QDate(2025, 5, 1), QTime(12, 0));
    Post before
        = makePost(QStringLiteral("旧标题"), PostStatus::Draft, date, { QStringLiteral("A") });
    if (stored)
        QVERIFY(store->savePost(firstSite, before));
    // Installed after the earlier save, so only the save under test hits it.
    QCOMPARE(column(fixture), QStringList());

    // In a batch, a post saved before the failing one stays part of it.
    Post neighbour = makePost(QStringLiteral("邻居"), PostStatus::Draft, date);
    if (batch) {
        QVERIFY(store->beginBatch());
        QVERIFY(store->savePost(firstSite, neighbour));
    }
    Post post = makePost(QStringLiteral("新标题"), PostStatus::Published, date,
        { QStringLiteral("B") }, { QStringLiteral("t") });
    // A stored post is saved again under its own id; a new one is saved under -1.
    const int id = stored ? before.getId() : -1;
    post.setId(id);
    LogCapture log;
    QVERIFY(!store->savePost(firstSite, post));
    // The failed save does not end the batch, and its commit still succeeds.
    if (batch)
        QVERIFY(store->commitBatch());

    QCOMPARE(post.getId(), id);
    QVERIFY(log.linesStartingWith(QStringLiteral("文章保存成功")).isEmpty());
    // The refused statement's own line, then what became of the save.
    const QStringList warnings = log.warnings();
    QCOMPARE(warnings.size(), 2);
    // The last warning starts with the file name and gives the post's id, -1 for a new post, and
    // its title.
    QCOMPARE(warnings.constLast(),
        QStringLiteral("quillmate.db: 文章的分类或标签未能关联，保存已撤销: ID= %1 "
                       "标题= \"新标题\"")
            .arg(id));
    // Expected titles: the stored post's earlier title, then the batch neighbour, never the new
    // title.
    QStringList titles;
    if (stored)
        titles.append(QStringLiteral("旧标题"));
    if (batch)
        titles.append(QStringLiteral("邻居"));
    QCOMPARE(column(QStringLiteral("SELECT title FROM posts ORDER BY id")), titles);
    // Category B, new in this save, is gone. A stays only where the earlier save made it.
    QCOMPARE(column(QStringLiteral("SELECT name FROM categories ORDER BY name")),
        stored ? QStringList { QStringLiteral("A") } : QStringList());
    // Tag t is gone in every row.
    QCOMPARE(column(QStringLiteral("SELECT name FROM tags")), QStringList());
    QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM post_tags")),
        QStringList { QStringLiteral("0") });
    // The stored post still links to A.
    if (stored)
        QCOMPARE(
            namesOf(store->getPostCategories(before.getId())), QStringList { QStringLiteral("A") });
}

void TestDatabaseManager::initialize_unopenableStore_namesFileAndReason_data()
{
    QTest::addColumn<bool>("folderIsAFile");
    QTest::addColumn<QString>("reason"); // {folder} stands for the data folder

    QTest::newRow("data folder cannot be made")
        << true << QStringLiteral("无法创建数据目录 {folder}");
    QTest::newRow("file is not a database")
        << false << QStringLiteral("file is not a database Unable to execute statement");
}

void TestDatabaseManager::initialize_unopenableStore_namesFileAndReason()
{
    QFETCH(bool, folderIsAFile);
    QFETCH(QString, reason);
    if (folderIsAFile) {
        // The parent is made and a plain file takes the data directory's name.
        QVERIFY(QDir().mkpath(dataHome->path() + QStringLiteral("/Larkspire")));
        QFile blocker(dataDirectory());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else {
        // The directory exists, but the file holds 4096 bytes of "x".
        QVERIFY(QDir().mkpath(dataDirectory()));
        QFile garbage(databasePath());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        QVERIFY(garbage.write(QByteArray(4096, 'x')) == 4096);
    }

    DatabaseManager *store = DatabaseManager::instance();
    QVERIFY(!store->initialize());

    // filePath() names the intended file even when opening failed.
    QCOMPARE(store->filePath(), databasePath());
    // openError() gives the reason. For the folder row it includes the data directory's path in
    // place of {folder}.
    QCOMPARE(store->openError(), reason.replace(QLatin1String("{folder}"), dataDirectory()));
}

QUILLMATE_TEST_MAIN(TestDatabaseManager)
#include "tst_databasemanager.moc"
