/*
 * Checks that one store holds several sites whose posts, terms, copies and removals stay apart,
 * and that a file of the older one-site layout opens as site 1. Each test gets a new data
 * directory from init, opens the DatabaseManager singleton through openStore and leaves it to
 * cleanup, which releases the store before the directory is dropped. The anonymous-namespace
 * helpers save posts, read raw rows by SQL to compare before and after, and reach categories and
 * tags through one TermCalls table so that a data row can pick either. Refusals are staged with
 * temporary triggers on the store's own connection and checked through captured log lines.
 */
#include "logcapture.h"
#include "storage/databasemanager.h"
#include "storage/recoverystore.h"
#include "storetesting.h"
#include "sync/syncengine.h"
#include "testenv.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using PostList = DatabaseManager::PostList;
using StoreTesting::firstSite;

// Several sites in one store: their posts and terms never mix, a post copied to another site,
// a site removed with everything of it, and a file of the one-site layout opened as site 1.
// Every test runs the store on a fresh data directory.
class TestSites : public QObject
{
    Q_OBJECT

private slots:
    // Sets the organisation and application names once; databasePath assumes the store's file lies
    // under these two names inside the data home, and the fixture test relies on that.
    void initTestCase();
    // Gives every test its own empty data directory, so no test sees the file of another.
    void init();
    // Releases the singleton before the directory goes, so the next test's openStore starts a new
    // store on its own directory.
    void cleanup();

    void sites_areAddedChangedAndListedByIdNeverReused();

    void sameRemoteIdOnTwoSites_staysTwoPosts();
    void fetchForOneSite_leavesTheOtherSitesPostsAndTermsAlone();
    void sameTermNameOnTwoSites_isTwoTermsWithTheirOwnRemoteIds_data();
    void sameTermNameOnTwoSites_isTwoTermsWithTheirOwnRemoteIds();
    void reads_showTheSiteNamedOnly_data();
    void reads_showTheSiteNamedOnly();
    void savePost_existingPostKeepsItsSiteAndLinksThatSitesTerms();

    void copyPostToSite_makesANewUnsentPostWithoutTheOtherSitesIds();
    void copyPostToSite_refused_writesNothing_data();
    void copyPostToSite_refused_writesNothing();

    void removeSite_takesEverythingOfItAndNothingElse();
    void removeSite_refused_changesNothing_data();
    void removeSite_refused_changesNothing();

    void initialize_previousLayout_becomesSiteOneWithEverythingKept();

private:
    // Where the store keeps its file inside the current data home; only writeFixture uses it, to
    // put a file there before the store opens it.
    QString databasePath() const;
    // Returns the store only when initialize succeeds, so QVERIFY(openStore()) fails the test on a
    // store that did not open.
    DatabaseManager *openStore();
    // Writes a database file from raw SQL statements before the store is opened.
    void writeFixture(const QStringList &statements);

    // Owned by the test object; made anew in init and reset in cleanup after the store is
    // released.
    std::unique_ptr<TestEnv::FreshDataHome> dataHome;
};

namespace {

// Every helper goes through the singleton, so each one works on the store the current test opened.
DatabaseManager *store()
{
    return DatabaseManager::instance();
}

// Forwards to StoreTesting::column; each result row comes back as one string, so a COUNT(*) gives
// a one-element list such as {"0"}.
QStringList column(const QString &statement)
{
    return StoreTesting::column(statement);
}

// Runs one statement on the store's connection; false with a message when it fails.
bool exec(const QString &statement)
{
    // Uses the default connection without opening it, which is the connection the store works on;
    // temporary triggers made here therefore act on the store's own writes.
    QSqlQuery query(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false));
    if (query.exec(statement))
        return true;
    // Prints the statement together with the driver's error, so a failing QVERIFY(exec(...)) shows
    // what went wrong.
    qWarning() << statement << query.lastError().text();
    return false;
}

// Everything the store holds for one site, row by row, to compare before and after.
QStringList contentsOf(int siteId)
{
    // The site number is spliced into each statement with arg.
    const QString site = QString::number(siteId);
    QStringList rows;
    // Five snapshots in a fixed order: posts, categories, tags, category links, tag links. Each is
    // ordered by id so two calls compare equal only when nothing changed. ifnull is needed because
    // in SQLite a NULL anywhere in a || chain turns the whole row NULL. The link tables are
    // reached through the site's posts.
    for (const QString &statement : {
             QStringLiteral("SELECT 'post ' || id || ' ' || title || ' ' || ifnull(content, '') "
                            "|| ' remote=' || ifnull(remote_id, '') || ' status=' || "
                            "ifnull(status, '') || ' unsent=' || ifnull(unsent_changes, '') FROM "
                            "posts WHERE site_id = %1 ORDER BY id"),
             QStringLiteral("SELECT 'category ' || id || ' ' || name || ' remote=' || "
                            "ifnull(remote_id, '') FROM categories WHERE site_id = %1 ORDER BY id"),
             QStringLiteral("SELECT 'tag ' || id || ' ' || name || ' remote=' || ifnull(remote_id, "
                            "'') FROM tags WHERE site_id = %1 ORDER BY id"),
             QStringLiteral("SELECT 'category link ' || post_id || ' ' || category_id FROM "
                            "post_categories WHERE post_id IN (SELECT id FROM posts WHERE site_id "
                            "= %1) ORDER BY post_id, category_id"),
             QStringLiteral("SELECT 'tag link ' || post_id || ' ' || tag_id FROM post_tags WHERE "
                            "post_id IN (SELECT id FROM posts WHERE site_id = %1) ORDER BY "
                            "post_id, tag_id"),
         })
        rows += column(statement.arg(site));
    // The concatenated rows of all five statements; an empty list means the site holds nothing.
    return rows;
}

// Builds an unsaved post with id -1. Its content is a fixed prefix plus the title, so each post's
// text differs. A remote id of -1 is the default and stands for a post the site has not seen yet.
Post makePost(const QString &title, PostStatus status, const QStringList &categories = {},
    const QStringList &tags = {}, int remoteId = -1)
{
    // Every post gets the same publish date and author, so any order among them comes from the
    // store's tie-break or from later UPDATEs.
    Post post(-1, title, QStringLiteral("正文：") + title, QStringLiteral("摘要"),
        QDateTime(QDate(2024, 5, 1), QTime(8, 0)), QStringLiteral("Ann"), status);
    post.setCategories(categories);
    post.setTags(tags);
    post.setRemoteId(remoteId);
    return post;
}

// Saves a new post on the given site and returns the id the store gave it, or -1 when savePost
// fails.
int savePost(int siteId, const QString &title, PostStatus status,
    const QStringList &categories = {}, const QStringList &tags = {}, int remoteId = -1)
{
    Post post = makePost(title, status, categories, tags, remoteId);
    // The id is read from the local post, which savePost fills on success.
    return store()->savePost(siteId, post) ? post.getId() : -1;
}

// Titles in the order the store returned the posts, so order checks compare whole lists.
QStringList titlesOf(const QList<Post> &posts)
{
    QStringList titles;
    for (const Post &post : posts)
        titles.append(post.getTitle());
    return titles;
}

// The same for the lighter ListedPost rows that listPosts and listPostsPage return.
QStringList titlesOf(const QList<DatabaseManager::ListedPost> &posts)
{
    QStringList titles;
    for (const DatabaseManager::ListedPost &post : posts)
        titles.append(post.title);
    return titles;
}

// Works for any term type with getName; keeps the order the store gave.
template <typename Term> QStringList namesOf(const QList<Term> &terms)
{
    QStringList names;
    for (const Term &term : terms)
        names.append(term.getName());
    return names;
}

// Categories and tags are kept the same way; a test row names which.
struct TermCalls
{
    // Maps each remote id to a term name for a site; callers use key(name, 0) for the remote id of
    // a name and value(id) for the name of a remote id.
    QHash<int, QString> (DatabaseManager::*namesBySiteId)(int siteId);
    // Table name spliced into raw SQL checks.
    const char *table;
    // A free function, because saveCategory and saveTag take different term types and could not
    // share one member pointer type.
    bool (*save)(int siteId, const QString &name, int *id);
    // Gives one local term its remote id.
    bool (DatabaseManager::*setRemoteId)(int termId, int remoteId);
    // Takes a site's complete list of remote ids; a test shows that a term whose id is not listed
    // loses it but keeps its row.
    bool (DatabaseManager::*keepRemoteIds)(int siteId, const QList<int> &remoteIds);
};

// Saves a category by name and reports its id through the out pointer, which must not be null.
bool saveCategoryNamed(int siteId, const QString &name, int *id)
{
    Category category(-1, name);
    const bool saved = store()->saveCategory(siteId, category);
    *id = category.getId();
    return saved;
}

// Tag counterpart of saveCategoryNamed, with the same out-pointer rule.
bool saveTagNamed(int siteId, const QString &name, int *id)
{
    Tag tag(-1, name);
    const bool saved = store()->saveTag(siteId, tag);
    *id = tag.getId();
    return saved;
}

// Calls for categories, chosen by data rows whose tags column is false.
const TermCalls categoryCalls { &DatabaseManager::categoryNamesBySiteId, "categories",
    &saveCategoryNamed,
    &DatabaseManager::setCategoryRemoteId, &DatabaseManager::keepCategoryRemoteIds };
// Calls for tags, chosen when the tags column is true.
const TermCalls tagCalls { &DatabaseManager::tagNamesBySiteId, "tags", &saveTagNamed,
    &DatabaseManager::setTagRemoteId, &DatabaseManager::keepTagRemoteIds };

// The reads that list or look up a site's posts or terms.
enum class Read {
    AllPosts,
    PublishedPosts,
    ListedPosts,
    PublishedPage,
    DraftsPage,
    PublishedCount,
    // Searches four characters, long enough for the trigram index's full-text match.
    SearchOfThreeOrMore,
    // A two-character fragment through the page filter, shorter than one trigram.
    SearchOfTwo,
    SearchCount,
    Categories,
    Tags,
    // The remote id of the category named 旅行 on the site, 0 when it has none.
    RemoteIdOfName,
    // The category name holding remote id 5 on the site, "-" when none does.
    NameOfRemoteId,
};

// Returns one list of strings per read so that each data row can compare it with a QStringList.
// The category map is fetched for every case but only the last two use it.
QStringList read(int siteId, Read what)
{
    const QHash<int, QString> categories = store()->categoryNamesBySiteId(siteId);
    switch (what) {
    case Read::AllPosts:
        return titlesOf(store()->getAllPosts(siteId, false));
    case Read::PublishedPosts:
        return titlesOf(store()->getAllPosts(siteId, true));
    case Read::ListedPosts:
        return titlesOf(store()->listPosts(siteId, false));
    case Read::PublishedPage:
        return titlesOf(store()->listPostsPage(siteId, PostList::Published, 0, 10));
    case Read::DraftsPage:
        return titlesOf(store()->listPostsPage(siteId, PostList::Drafts, 0, 10));
    case Read::PublishedCount:
        // Counts come back as a one-element list of their decimal text.
        return { QString::number(store()->countPosts(siteId, PostList::Published)) };
    case Read::SearchOfThreeOrMore:
        return titlesOf(
            store()->searchPosts(siteId, QStringLiteral("共同话题"), PostList::Published));
    case Read::SearchOfTwo:
        return titlesOf(
            store()->listPostsPage(siteId, PostList::Drafts, 0, 10, QStringLiteral("共同")));
    case Read::SearchCount:
        return { QString::number(
            store()->countPosts(siteId, PostList::Published, QStringLiteral("共同"))) };
    case Read::Categories:
        return namesOf(store()->getAllCategories(siteId));
    case Read::Tags:
        return namesOf(store()->getAllTags(siteId));
    case Read::RemoteIdOfName:
        // With 0 as the default, a name that no remote id maps to gives "0" instead of failing.
        return { QString::number(categories.key(QStringLiteral("旅行"), 0)) };
    case Read::NameOfRemoteId:
        return { categories.value(5, QStringLiteral("-")) };
    }
    // Reached only for a value outside the enum; it yields an empty list.
    return {};
}

} // namespace

// Lets Read be a column type in the data tables.
Q_DECLARE_METATYPE(Read)

void TestSites::initTestCase()
{
    // Makes the store's file land under the path databasePath builds.
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));
}

void TestSites::init()
{
    // A new directory for this test; the store opened later writes into it.
    dataHome = std::make_unique<TestEnv::FreshDataHome>();
    // A directory that could not be made fails the test before the store is touched.
    QVERIFY(dataHome->isValid());
}

void TestSites::cleanup()
{
    // Order matters: the store lets go of the file first, then the directory is dropped.
    DatabaseManager::release();
    dataHome.reset();
}

QString TestSites::databasePath() const
{
    // Relative to the current data home, so it is valid only between init and cleanup.
    return dataHome->path() + QStringLiteral("/Larkspire/Quillmate/quillmate.db");
}

DatabaseManager *TestSites::openStore()
{
    // initialize opens the file, or builds it or brings an older layout up to date, as the fixture
    // test checks.
    return store()->initialize() ? store() : nullptr;
}

// Builds a database file the way an older installation left it, on a connection of its own
// that is gone before the store opens the file.
void TestSites::writeFixture(const QStringList &statements)
{
    // StoreTesting::writeFile returns an empty string on success and an error message otherwise.
    const QString failure = StoreTesting::writeFile(databasePath(), statements);
    // QVERIFY2 returns only from this helper, so the caller must check currentTestFailed itself.
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// ---- The sites themselves ----

void TestSites::sites_areAddedChangedAndListedByIdNeverReused()
{
    // A new store starts with exactly one site, id 1, whose fields are all empty.
    QVERIFY(openStore());
    QCOMPARE(store()->sites(), QList<Site> { Site(1, QString(), QString(), QString()) });

    // addSite returns the new site's id: 2 here, after the first site.
    const int second = store()->addSite(Site(-1, QStringLiteral("https://b.example.org"),
        QStringLiteral("bob"), QStringLiteral("博客乙")));
    QCOMPARE(second, 2);
    // Fields left null are stored empty.
    const int third = store()->addSite(Site());
    // A site built with no fields still gets the next id, 3.
    QCOMPARE(third, 3);
    // Changes site 1 in place; the id picks the row.
    QVERIFY(store()->updateSite(Site(1, QStringLiteral("https://a.example.org"),
        QStringLiteral("ann"), QStringLiteral("博客甲"))));

    // Sites come back ordered by id, with the empty fields of site 3 kept empty.
    QCOMPARE(store()->sites(),
        (QList<Site> { Site(1, QStringLiteral("https://a.example.org"), QStringLiteral("ann"),
                           QStringLiteral("博客甲")),
            Site(2, QStringLiteral("https://b.example.org"), QStringLiteral("bob"),
                QStringLiteral("博客乙")),
            Site(3, QString(), QString(), QString()) }));
    // site() looks up one site by id; id 4 does not exist yet, so the lookup is empty.
    QCOMPARE(store()->site(2)->getDisplayName(), QStringLiteral("博客乙"));
    QVERIFY(!store()->site(4));

    {
        // Collects the warnings logged inside this scope only.
        LogCapture log;
        // An update naming an id that does not exist fails and logs exactly one warning, whose
        // error text is empty.
        QVERIFY(!store()->updateSite(Site(9, QStringLiteral("x"), QString(), QString())));
        QCOMPARE(log.warnings(), QStringList { QStringLiteral("quillmate.db: 保存站点失败: ") });
    }
    // Removing site 3 frees no id: the next addSite gives 4, not 3.
    QVERIFY(store()->removeSite(3));
    QCOMPARE(store()->addSite(Site()), 4);
}

// ---- Posts and terms stay in their site ----

void TestSites::sameRemoteIdOnTwoSites_staysTwoPosts()
{
    // Remote ids belong to a site: the same number 7 on two sites must give two local posts.
    QVERIFY(openStore());
    const int onFirst
        = savePost(firstSite, QStringLiteral("甲站的7"), PostStatus::Published, {}, {}, 7);
    const int second = store()->addSite(Site());

    // Before any post on site 2, its lookup of remote id 7 misses, even though site 1 has one.
    QCOMPARE(store()->findPostIdByRemoteId(second, 7), -1);
    const int onSecond
        = savePost(second, QStringLiteral("乙站的7"), PostStatus::Published, {}, {}, 7);
    // Local ids are shared by all sites and keep growing.
    QVERIFY(onSecond > onFirst);
    // Each site's lookup finds only its own post with remote id 7.
    QCOMPARE(store()->findPostIdByRemoteId(second, 7), onSecond);
    QCOMPARE(store()->findPostIdByRemoteId(firstSite, 7), onFirst);
    QCOMPARE(store()->getPostById(onFirst).getTitle(), QStringLiteral("甲站的7"));
    // siteOfPost reports the owning site by id.
    QCOMPARE(store()->siteOfPost(onFirst), 1);
    QCOMPARE(store()->siteOfPost(onSecond), second);
}

// What a fetch of the second site stores (its term lists, then its posts through the merge):
// posts with the first site's remote ids and terms with its names and ids are new rows of the
// second site, and nothing of the first site changes.
void TestSites::fetchForOneSite_leavesTheOtherSitesPostsAndTermsAlone()
{
    // Site 1 gets two posts with remote ids 1 and 2; their terms are made on site 1 by name as the
    // posts are saved.
    QVERIFY(openStore());
    QVERIFY(savePost(firstSite, QStringLiteral("甲一"), PostStatus::Published,
                { QStringLiteral("旅行") }, { QStringLiteral("qt") }, 1)
        > 0);
    QVERIFY(savePost(firstSite, QStringLiteral("甲二"), PostStatus::Draft,
                { QStringLiteral("美食") }, {}, 2)
        > 0);
    // Site 1's categories get remote ids 5 and 6; saveCategory succeeds for names the posts
    // already brought in.
    for (const auto &[name, remoteId] : { std::pair { "旅行", 5 }, std::pair { "美食", 6 } }) {
        Category category(-1, QString::fromUtf8(name));
        QVERIFY(store()->saveCategory(firstSite, category));
        QVERIFY(store()->setCategoryRemoteId(category.getId(), remoteId));
    }
    Tag tag(-1, QStringLiteral("qt"));
    QVERIFY(store()->saveTag(firstSite, tag));
    // Site 1's tag qt gets remote id 8.
    QVERIFY(store()->setTagRemoteId(tag.getId(), 8));
    // Snapshot of site 1, compared after the fetch for site 2.
    const QStringList firstBefore = contentsOf(1);

    const int second = store()->addSite(Site());
    // Site 2 gets 旅行 with the same remote id 5 as on site 1, and 科技 with 7, as a term list fetched
    // for it would store them.
    for (const auto &[name, remoteId] : { std::pair { "旅行", 5 }, std::pair { "科技", 7 } }) {
        Category category(-1, QString::fromUtf8(name));
        QVERIFY(store()->saveCategory(second, category));
        QVERIFY(store()->setCategoryRemoteId(category.getId(), remoteId));
    }
    // The full term lists of site 2: categories 5 and 7, no tags.
    QVERIFY(store()->keepCategoryRemoteIds(second, { 5, 7 }));
    QVERIFY(store()->keepTagRemoteIds(second, {}));
    // The engine is bound to site 2; its posts are handed to storeFetchedPosts directly, and a
    // client built from an empty connection is enough for that.
    WordPressAPI client(SiteConnection {});
    SyncEngine engine(&client, store(), second);
    // 乙一 carries remote id 1 like site 1's 甲一 and the tag qt, which site 2 lacks; 乙三 has remote id
    // 3 and category 科技.
    const SyncEngine::FetchResult result
        = engine.storeFetchedPosts({ makePost(QStringLiteral("乙一"), PostStatus::Published,
                                         { QStringLiteral("旅行") }, { QStringLiteral("qt") }, 1),
            makePost(
                QStringLiteral("乙三"), PostStatus::Draft, { QStringLiteral("科技") }, {}, 3) });

    // Both posts are new rows of site 2: two stored, none failed, and no local id updated, so
    // remote id 1 did not match site 1's post.
    QCOMPARE(result.stored, 2);
    QCOMPARE(result.failed, 0);
    QCOMPARE(result.updatedIds, QList<int>());
    // Site 1's posts, terms and links are all as before.
    QCOMPARE(contentsOf(1), firstBefore);
    // Posts of the same time: the later-made first.
    QCOMPARE(titlesOf(store()->getAllPosts(second, false)),
        (QStringList { QStringLiteral("乙三"), QStringLiteral("乙一") }));
    QCOMPARE(namesOf(store()->getAllCategories(second)),
        (QStringList { QStringLiteral("旅行"), QStringLiteral("科技") }));
    // The merge made site 2 its own qt tag.
    QCOMPARE(namesOf(store()->getAllTags(second)), QStringList { QStringLiteral("qt") });
}

void TestSites::sameTermNameOnTwoSites_isTwoTermsWithTheirOwnRemoteIds_data()
{
    // One run for categories and one for tags.
    QTest::addColumn<bool>("tags");
    QTest::newRow("categories") << false;
    QTest::newRow("tags") << true;
}

void TestSites::sameTermNameOnTwoSites_isTwoTermsWithTheirOwnRemoteIds()
{
    // Picks the calls table for this row; everything below is the same for both kinds.
    QFETCH(bool, tags);
    const TermCalls &calls = tags ? tagCalls : categoryCalls;
    QVERIFY(openStore());
    // Calls the chosen member through the singleton for a given site.
    const auto names = [&calls](int siteId) { return (store()->*calls.namesBySiteId)(siteId); };
    const QString name = QStringLiteral("随笔");
    int onFirst = -1;
    // The first site's term named 随笔, given remote id 5.
    QVERIFY(calls.save(firstSite, name, &onFirst));
    QVERIFY((store()->*calls.setRemoteId)(onFirst, 5));
    const int second = store()->addSite(Site());

    // On a new site the name has no remote id and remote id 5 maps to nothing.
    QCOMPARE(names(second).key(name, 0), 0);
    QVERIFY(!names(second).contains(5));
    int onSecond = -1;
    // The same name on site 2 is a second local term with its own id.
    QVERIFY(calls.save(second, name, &onSecond));
    QVERIFY(onSecond != onFirst);
    // The same site id on the second site is that site's: the first keeps its own.
    QVERIFY((store()->*calls.setRemoteId)(onSecond, 5));
    QCOMPARE(names(second).value(5), name);
    // A second site's whole list without 5 forgets only that site's.
    QVERIFY((store()->*calls.keepRemoteIds)(second, { 9 }));
    // After the list {9}, site 2's term no longer has remote id 5, so the name maps to no remote
    // id again.
    QCOMPARE(names(second).key(name, 0), 0);

    // Site 1's term still has remote id 5 and the name.
    QCOMPARE(names(1).key(name, 0), 5);
    QCOMPARE(names(1).value(5), name);
    // Both rows remain in id order: site 1's keeps 5, while site 2's remote id is NULL and prints
    // as "-", e.g. "1:5" then "2:-".
    QCOMPARE(column(QStringLiteral("SELECT site_id || ':' || ifnull(remote_id, '-') FROM %1 "
                                   "ORDER BY id")
                        .arg(QLatin1String(calls.table))),
        (QStringList { QStringLiteral("1:5"), QStringLiteral("%1:-").arg(second) }));
}

void TestSites::reads_showTheSiteNamedOnly_data()
{
    // Each row runs one read on both sites and states what each must show.
    QTest::addColumn<Read>("what");
    QTest::addColumn<QStringList>("onFirst");
    QTest::addColumn<QStringList>("onSecond");

    // 甲 titles belong to site 1 and 乙 titles to site 2; the first of each pair is published, the
    // second a draft.
    const QString a1 = QStringLiteral("甲一"), a2 = QStringLiteral("甲二");
    const QString b1 = QStringLiteral("乙一"), b2 = QStringLiteral("乙二");
    // Drafts are dated later by the test, so whole lists show the draft before the published post.
    QTest::newRow("every post") << Read::AllPosts << QStringList { a2, a1 }
                                << QStringList { b2, b1 };
    QTest::newRow("published posts")
        << Read::PublishedPosts << QStringList { a1 } << QStringList { b1 };
    QTest::newRow("listed posts") << Read::ListedPosts << QStringList { a2, a1 }
                                  << QStringList { b2, b1 };
    QTest::newRow("page of the published")
        << Read::PublishedPage << QStringList { a1 } << QStringList { b1 };
    QTest::newRow("page of the drafts")
        << Read::DraftsPage << QStringList { a2 } << QStringList { b2 };
    // One published post on each site.
    QTest::newRow("count") << Read::PublishedCount << QStringList { "1" } << QStringList { "1" };
    QTest::newRow("search of a long fragment")
        << Read::SearchOfThreeOrMore << QStringList { a1 } << QStringList { b1 };
    QTest::newRow("search of two characters")
        << Read::SearchOfTwo << QStringList { a2 } << QStringList { b2 };
    QTest::newRow("search count") << Read::SearchCount << QStringList { "1" }
                                  << QStringList { "1" };
    // Site 2 has its own 旅行 plus 科技, which only it has.
    QTest::newRow("categories") << Read::Categories << QStringList { "旅行" }
                                << QStringList { "旅行", "科技" };
    // Site 2's tags are deleted in the test, so its list is empty.
    QTest::newRow("tags") << Read::Tags << QStringList { "qt" } << QStringList();
    // 旅行 has remote id 5 on site 1 and 9 on site 2.
    QTest::newRow("site id of a term name")
        << Read::RemoteIdOfName << QStringList { "5" } << QStringList { "9" };
    // Remote id 5 names 旅行 on site 1 but 科技 on site 2.
    QTest::newRow("term name of a site id")
        << Read::NameOfRemoteId << QStringList { "旅行" } << QStringList { "科技" };
}

void TestSites::reads_showTheSiteNamedOnly()
{
    // Site 2 is read before site 1 so that neither order of reads can hide a leak.
    QFETCH(Read, what);
    QFETCH(QStringList, onFirst);
    QFETCH(QStringList, onSecond);
    QVERIFY(openStore());
    // Every post holds the same words, so only the site can tell them apart.
    const auto savePosts = [](int siteId, const QString &published, const QString &draft) {
        for (const auto &[title, status] : { std::pair { published, PostStatus::Published },
                 std::pair { draft, PostStatus::Draft } }) {
            Post post = makePost(title, status, { QStringLiteral("旅行") });
            post.setContent(QStringLiteral("一个共同话题"));
            if (status == PostStatus::Published)
                post.setTags({ QStringLiteral("qt") });
            // QVERIFY inside a lambda that returns void only leaves the lambda on failure, not the
            // test.
            QVERIFY(store()->savePost(siteId, post));
        }
    };
    // Drafts dated later, so that the whole lists show an order.
    savePosts(firstSite, QStringLiteral("甲一"), QStringLiteral("甲二"));
    // Status 0 is a draft; moving drafts a month past makePost's date gives them a later date.
    QVERIFY(exec(QStringLiteral("UPDATE posts SET publish_date = '2024-06-01T08:00:00.000' "
                                "WHERE status = 0")));
    // Site 1's only category, 旅行, gets remote id 5.
    QVERIFY(store()->setCategoryRemoteId(store()->getAllCategories(firstSite).at(0).getId(), 5));
    const int second = store()->addSite(Site());
    // The UPDATE below touches site 1's drafts again, setting the same date they already have.
    savePosts(second, QStringLiteral("乙一"), QStringLiteral("乙二"));
    QVERIFY(exec(QStringLiteral("UPDATE posts SET publish_date = '2024-06-01T08:00:00.000' "
                                "WHERE status = 0")));
    // Removes site 2's tag links first, then its tags, so the tag reads differ between the sites.
    QVERIFY(exec(QStringLiteral("DELETE FROM post_tags WHERE post_id IN (SELECT id FROM posts "
                                "WHERE site_id = %1)")
                     .arg(second)));
    QVERIFY(exec(QStringLiteral("DELETE FROM tags WHERE site_id = %1").arg(second)));
    // Site 2's 科技 takes remote id 5, the same number as site 1's 旅行.
    Category other(-1, QStringLiteral("科技"));
    QVERIFY(store()->saveCategory(second, other));
    QVERIFY(store()->setCategoryRemoteId(other.getId(), 5));
    // The first category listed for site 2 is 旅行, which gets remote id 9.
    QVERIFY(store()->setCategoryRemoteId(store()->getAllCategories(second).at(0).getId(), 9));

    QCOMPARE(read(second, what), onSecond);
    QCOMPARE(read(firstSite, what), onFirst);
}

// A post opened before the user chose another site is saved again, naming the site now shown:
// it stays where it was, and a new term name of it is made in its own site.
void TestSites::savePost_existingPostKeepsItsSiteAndLinksThatSitesTerms()
{
    // The post and its category 旅行 are made on site 1.
    QVERIFY(openStore());
    Post post = makePost(QStringLiteral("甲一"), PostStatus::Draft, { QStringLiteral("旅行") });
    QVERIFY(store()->savePost(firstSite, post));
    const int second = store()->addSite(Site());
    // Site 2 has a category of the same name, which the post must not be linked to.
    Category sameName(-1, QStringLiteral("旅行"));
    QVERIFY(store()->saveCategory(second, sameName));

    post.setCategories({ QStringLiteral("旅行"), QStringLiteral("新名") });
    post.setTags({ QStringLiteral("qt") });
    // Saving again while naming site 2, with one known name, one new name and a new tag.
    QVERIFY(store()->savePost(second, post));

    // The post stays on site 1, and site 2 gains no post, category or tag.
    QCOMPARE(store()->siteOfPost(post.getId()), 1);
    QCOMPARE(store()->getAllPosts(second, false).size(), 0);
    QCOMPARE(namesOf(store()->getAllCategories(second)), QStringList { QStringLiteral("旅行") });
    QCOMPARE(store()->getAllTags(second).size(), 0);
    // The new name 新名 and the tag qt were made on site 1, the post's own site.
    QCOMPARE(namesOf(store()->getAllCategories(firstSite)),
        (QStringList { QStringLiteral("新名"), QStringLiteral("旅行") }));
    QCOMPARE(namesOf(store()->getAllTags(firstSite)), QStringList { QStringLiteral("qt") });
    // The post has category links, and none of them points to site 2's 旅行.
    QVERIFY(!namesOf(store()->getPostCategories(post.getId())).isEmpty());
    for (const Category &category : store()->getPostCategories(post.getId()))
        QVERIFY(category.getId() != sameName.getId());
}

// ---- Copying a post ----

void TestSites::copyPostToSite_makesANewUnsentPostWithoutTheOtherSitesIds()
{
    QVERIFY(openStore());
    // The source carries everything tied to site 1: remote id 31, a site status, a site modified
    // time and featured media ids.
    Post source = makePost(QStringLiteral("草稿也可以去另一个博客"), PostStatus::Published,
        { QStringLiteral("旅行"), QStringLiteral("美食") }, { QStringLiteral("qt") }, 31);
    source.setSiteStatus(SiteStatus::Private);
    source.setSiteModified(QDateTime(QDate(2024, 5, 2), QTime(3, 4), Qt::UTC));
    source.setFeaturedMediaId(12);
    source.setSiteFeaturedMediaId(12);
    source.setFeaturedImageUrl(QStringLiteral("https://a.example.org/cover.png"));
    QVERIFY(store()->savePost(firstSite, source));
    // The source as read back, to compare the copy and the source afterwards.
    const Post before = store()->getPostById(source.getId());
    const int second = store()->addSite(Site());
    // Site 2 already knows 美食 with remote id 40; the copy must reuse it.
    Category known(-1, QStringLiteral("美食"));
    QVERIFY(store()->saveCategory(second, known));
    QVERIFY(store()->setCategoryRemoteId(known.getId(), 40));

    // Returns the new post's local id, or -1 when refused.
    const int copyId = store()->copyPostToSite(source.getId(), second);

    // The copy is a new row on site 2 with a higher id.
    QVERIFY(copyId > source.getId());
    QCOMPARE(store()->siteOfPost(copyId), second);
    const Post copy = store()->getPostById(copyId);
    // Text, date, author, status and the featured image URL come across unchanged.
    QCOMPARE(copy.getTitle(), before.getTitle());
    QCOMPARE(copy.getContent(), before.getContent());
    QCOMPARE(copy.getExcerpt(), before.getExcerpt());
    QCOMPARE(copy.getPublishDate(), before.getPublishDate());
    QCOMPARE(copy.getAuthor(), before.getAuthor());
    QCOMPARE(copy.getStatus(), PostStatus::Published);
    QCOMPARE(copy.getFeaturedImageUrl(), before.getFeaturedImageUrl());
    // A post's terms come in the order of their ids, which differ between the sites.
    QStringList categories = copy.getCategories();
    categories.sort();
    QCOMPARE(categories, (QStringList { QStringLiteral("旅行"), QStringLiteral("美食") }));
    QCOMPARE(copy.getTags(), before.getTags());
    // Everything that refers to site 1's copy of the post is reset: no remote id, no site status
    // or modified time, and media ids back to -1.
    QCOMPARE(copy.getRemoteId(), -1);
    QCOMPARE(siteStatusWord(copy.getSiteStatus()), QString());
    QVERIFY(!copy.getSiteModified().isValid());
    QCOMPARE(copy.getFeaturedMediaId(), -1);
    QCOMPARE(copy.getSiteFeaturedMediaId(), -1);
    // The copy is marked as having unsent changes; ok confirms the lookup itself succeeded.
    bool ok = false;
    QVERIFY(store()->hasUnsentChanges(copyId, &ok));
    QVERIFY(ok);

    // The source stays as it was; the copy uses the site's own terms and makes the missing.
    const Post after = store()->getPostById(source.getId());
    // The source keeps its remote id and categories, and site 1 still holds only the source.
    QCOMPARE(after.getRemoteId(), 31);
    QCOMPARE(after.getCategories(), before.getCategories());
    QCOMPARE(titlesOf(store()->getAllPosts(firstSite, false)), QStringList { before.getTitle() });
    // Site 2 made 旅行 and kept its own 美食, whose remote id is still 40.
    QCOMPARE(namesOf(store()->getAllCategories(second)),
        (QStringList { QStringLiteral("旅行"), QStringLiteral("美食") }));
    QCOMPARE(store()->categoryNamesBySiteId(second).key(QStringLiteral("美食")), 40);
    // The copy is in the search index and is found under site 2.
    QCOMPARE(
        titlesOf(store()->searchPosts(second, QStringLiteral("另一个博客"), PostList::Published)),
        QStringList { before.getTitle() });
}

void TestSites::copyPostToSite_refused_writesNothing_data()
{
    // postId and siteId are the arguments; the two flags stage a refused tag link and a running
    // batch; warning is the log line expected.
    QTest::addColumn<int>("postId");
    QTest::addColumn<int>("siteId");
    QTest::addColumn<bool>("refuseTagLinks");
    QTest::addColumn<bool>("inBatch");
    QTest::addColumn<QString>("warning");

    // Site 9 does not exist.
    QTest::newRow("no such site") << 1 << 9 << false << false
                                  << QStringLiteral("复制文章失败: 没有这个站点 ID= 9");
    // Site 2 exists but post 42 does not.
    QTest::newRow("no such post") << 42 << 2 << false << false
                                  << QStringLiteral("复制文章失败: 没有这篇文章 ID= 42");
    // The copy's insert into post_tags is aborted by the trigger; the warning carries the
    // trigger's message and the driver's text.
    QTest::newRow("a link refused")
        << 1 << 2 << true << false
        << QStringLiteral("添加文章标签失败: refused Unable to fetch row");
    // The same refusal while a batch is open, so the copy's failure must not discard the batch's
    // earlier work.
    QTest::newRow("a link refused inside a batch")
        << 1 << 2 << true << true
        << QStringLiteral("添加文章标签失败: refused Unable to fetch row");
}

void TestSites::copyPostToSite_refused_writesNothing()
{
    QFETCH(int, postId);
    QFETCH(int, siteId);
    QFETCH(bool, refuseTagLinks);
    QFETCH(bool, inBatch);
    QFETCH(QString, warning);
    QVERIFY(openStore());
    // The only post gets id 1, which the rows use as postId; its tag qt forces the copy to insert
    // a tag link.
    QCOMPARE(savePost(firstSite, QStringLiteral("原文"), PostStatus::Draft,
                 { QStringLiteral("旅行") }, { QStringLiteral("qt") }),
        1);
    // Site 2 exists, so only the rows naming other ids hit missing rows.
    QCOMPARE(store()->addSite(Site()), 2);
    // A trigger on the store's own connection plays a link the file refuses.
    if (refuseTagLinks)
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER refuse_tag_links BEFORE INSERT ON "
                                    "post_tags BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    // Snapshot of site 1 before any batch work.
    const QStringList first = contentsOf(1);
    if (inBatch)
        QVERIFY(store()->beginBatch());
    // A post saved inside the batch before the copy; it must survive the copy's failure.
    const int keptInBatch
        = inBatch ? savePost(firstSite, QStringLiteral("同一批"), PostStatus::Draft) : -1;

    LogCapture log;
    // Every case returns -1.
    QCOMPARE(store()->copyPostToSite(postId, siteId), -1);

    // On failure the message prints every captured line.
    QVERIFY2(log.lines().contains(warning), qPrintable(log.lines().join('\n')));
    if (inBatch) {
        // The batch still commits, and the post saved in it is there.
        QVERIFY(store()->commitBatch());
        QCOMPARE(store()->getPostById(keptInBatch).getTitle(), QStringLiteral("同一批"));
        // Removing the batch post lets site 1 be compared with the snapshot taken before it was
        // saved.
        QVERIFY(exec(QStringLiteral("DELETE FROM posts WHERE id = %1").arg(keptInBatch)));
    }
    // No post, term or link of the copy is left on site 2, and site 1 is untouched.
    QCOMPARE(contentsOf(1), first);
    QCOMPARE(contentsOf(2), QStringList());
}

// ---- Removing a site ----

void TestSites::removeSite_takesEverythingOfItAndNothingElse()
{
    QVERIFY(openStore());
    // Site 1's post uses the same category name, tag name and remote id 7 as site 2's first post
    // below.
    QVERIFY(savePost(firstSite, QStringLiteral("甲一"), PostStatus::Published,
                { QStringLiteral("旅行") }, { QStringLiteral("qt") }, 7)
        > 0);
    // Snapshot of site 1, compared after removal.
    const QStringList first = contentsOf(1);
    const int second = store()->addSite(Site(
        -1, QStringLiteral("https://b.example.org"), QStringLiteral("bob"), QStringLiteral("乙")));
    // 将被删除 appears in both titles of site 2, so the search index can be checked for them
    // afterwards.
    const int gone = savePost(second, QStringLiteral("乙一 将被删除"), PostStatus::Published,
        { QStringLiteral("旅行") }, { QStringLiteral("qt") }, 7);
    QVERIFY(savePost(second, QStringLiteral("乙二 将被删除"), PostStatus::Draft) > 0);
    // A recovery copy of a site 2 post; removing the site must drop it.
    QVERIFY(store()->recovery()->save(store()->getPostById(gone), second));
    QCOMPARE(store()->postCountOfSite(second), 2);
    QCOMPARE(store()->postCountOfSite(1), 1);

    // Removes site 2 with its posts, terms, links, search entries and recovery copy.
    QVERIFY(store()->removeSite(second));

    QCOMPARE(store()->sites(), QList<Site> { Site(1, QString(), QString(), QString()) });
    QCOMPARE(store()->postCountOfSite(second), 0);
    // A post that no longer exists reads back with id -1.
    QCOMPARE(store()->getPostById(gone).getId(), -1);
    QCOMPARE(
        column(QStringLiteral("SELECT COUNT(*) FROM categories WHERE site_id = %1").arg(second)),
        QStringList { QStringLiteral("0") });
    QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM tags WHERE site_id = %1").arg(second)),
        QStringList { QStringLiteral("0") });
    // No link row is left pointing to a post that is gone.
    QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM post_categories WHERE post_id NOT IN "
                                   "(SELECT id FROM posts)")),
        QStringList { QStringLiteral("0") });
    QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM post_tags WHERE post_id NOT IN (SELECT "
                                   "id FROM posts)")),
        QStringList { QStringLiteral("0") });
    // The quoted phrase is four characters, long enough for the trigram index; no indexed text of
    // the removed posts matches.
    QCOMPARE(column(QStringLiteral(
                 "SELECT COUNT(*) FROM post_search WHERE post_search MATCH '\"将被删除\"'")),
        QStringList { QStringLiteral("0") });
    // The recovery copy of site 2's post is gone.
    QVERIFY(!store()->recovery()->load());
    QCOMPARE(contentsOf(1), first);

    // A copy of the editor's work on a post of a site that stays is kept.
    const int third = store()->addSite(Site());
    QCOMPARE(third, second + 1);
    // A recovery copy for site 1's post survives the removal of another site.
    QVERIFY(store()->recovery()->save(store()->getPostById(1), 1));
    QVERIFY(store()->removeSite(third));
    // value_or gives an empty Copy when nothing was kept, so the check fails on the title instead
    // of reading an empty optional.
    QCOMPARE(store()->recovery()->load().value_or(RecoveryStore::Copy()).post.getTitle(),
        QStringLiteral("甲一"));
}

void TestSites::removeSite_refused_changesNothing_data()
{
    // sites is how many sites to build, removed is the id to remove, the flag stages a trigger
    // that refuses deleting tags.
    QTest::addColumn<int>("sites");
    QTest::addColumn<int>("removed");
    QTest::addColumn<bool>("refuseTagRemoval");
    QTest::addColumn<QString>("warning");

    // A store must keep at least one site.
    QTest::newRow("the only site")
        << 1 << 1 << false << QStringLiteral("删除站点失败: 不能删除唯一的站点 ID= 1");
    QTest::newRow("no such site") << 2 << 5 << false
                                  << QStringLiteral("删除站点失败: 没有这个站点 ID= 5");
    // The trigger aborts once the removal reaches the tags; whatever it deleted before that must
    // come back.
    QTest::newRow("a statement fails half-way")
        << 2 << 2 << true << QStringLiteral("删除站点失败: refused Unable to fetch row");
}

void TestSites::removeSite_refused_changesNothing()
{
    QFETCH(int, sites);
    QFETCH(int, removed);
    QFETCH(bool, refuseTagRemoval);
    QFETCH(QString, warning);
    QVERIFY(openStore());
    // Sites 1 to n, each with one draft in 旅行 tagged qt; the sites after the first get ids in
    // order.
    for (int site = 1; site <= sites; ++site) {
        if (site > 1)
            QCOMPARE(store()->addSite(Site()), site);
        QVERIFY(savePost(site, QStringLiteral("文章%1").arg(site), PostStatus::Draft,
                    { QStringLiteral("旅行") }, { QStringLiteral("qt") })
            > 0);
    }
    if (refuseTagRemoval)
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER refuse_tag_removal BEFORE DELETE ON "
                                    "tags BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    // Snapshot of every site, in site order.
    QStringList before;
    for (int site = 1; site <= sites; ++site)
        before += contentsOf(site);

    LogCapture log;
    QVERIFY(!store()->removeSite(removed));

    QVERIFY2(log.lines().contains(warning), qPrintable(log.lines().join('\n')));
    QStringList after;
    for (int site = 1; site <= sites; ++site)
        after += contentsOf(site);
    // Every site's posts, terms and links equal the snapshot, and the number of sites is
    // unchanged.
    QCOMPARE(after, before);
    QCOMPARE(store()->sites().size(), sites);
}

// ---- A file of the one-site layout ----

void TestSites::initialize_previousLayout_becomesSiteOneWithEverythingKept()
{
    // The layout the store had before it knew sites, with its search index, and one category
    // removed, so that the next id is not the highest one kept.
    writeFixture({
        QStringLiteral(
            "CREATE TABLE posts (id INTEGER PRIMARY KEY AUTOINCREMENT, remote_id INTEGER "
            "DEFAULT -1, title TEXT NOT NULL, content TEXT, excerpt TEXT, publish_date "
            "DATETIME, author TEXT, status INTEGER, featured_image_url TEXT, "
            "unsent_changes INTEGER DEFAULT 0, site_status TEXT, site_modified TEXT, "
            "featured_media INTEGER DEFAULT -1, site_featured_media INTEGER DEFAULT "
            "-1)"),
        QStringLiteral("CREATE TABLE categories (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT "
                       "NOT NULL UNIQUE, remote_id INTEGER)"),
        QStringLiteral("CREATE TABLE tags (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT "
                       "NULL UNIQUE, remote_id INTEGER)"),
        QStringLiteral("CREATE TABLE post_categories (post_id INTEGER, category_id INTEGER, "
                       "PRIMARY KEY (post_id, category_id), FOREIGN KEY (post_id) REFERENCES "
                       "posts (id) ON DELETE CASCADE, FOREIGN KEY (category_id) REFERENCES "
                       "categories (id) ON DELETE CASCADE)"),
        QStringLiteral("CREATE TABLE post_tags (post_id INTEGER, tag_id INTEGER, PRIMARY KEY "
                       "(post_id, tag_id), FOREIGN KEY (post_id) REFERENCES posts (id) ON DELETE "
                       "CASCADE, FOREIGN KEY (tag_id) REFERENCES tags (id) ON DELETE CASCADE)"),
        QStringLiteral("CREATE INDEX posts_by_list_order ON posts (status + 0, publish_date)"),
        QStringLiteral("CREATE VIRTUAL TABLE post_search USING fts5(title, content, excerpt, "
                       "content='', columnsize=0, tokenize='trigram')"),
        QStringLiteral("CREATE VIRTUAL TABLE post_search_terms USING fts5vocab(post_search, "
                       "'row')"),
        QStringLiteral("CREATE TRIGGER post_search_after_insert AFTER INSERT ON posts BEGIN "
                       "INSERT INTO post_search (rowid, title, content, excerpt) VALUES (new.id, "
                       "ifnull(new.title, '') || ' ', ifnull(new.content, '') || ' ', "
                       "ifnull(new.excerpt, '') || ' '); END"),
        QStringLiteral("CREATE TRIGGER post_search_after_delete AFTER DELETE ON posts BEGIN "
                       "INSERT INTO post_search (post_search, rowid, title, content, excerpt) "
                       "VALUES ('delete', old.id, ifnull(old.title, '') || ' ', "
                       "ifnull(old.content, '') || ' ', ifnull(old.excerpt, '') || ' '); END"),
        QStringLiteral(
            "CREATE TRIGGER post_search_after_update AFTER UPDATE OF id, title, content, excerpt "
            "ON posts BEGIN INSERT INTO post_search (post_search, rowid, title, content, excerpt) "
            "VALUES ('delete', old.id, ifnull(old.title, '') || ' ', ifnull(old.content, '') || "
            "' ', ifnull(old.excerpt, '') || ' '); INSERT INTO post_search (rowid, title, "
            "content, excerpt) VALUES (new.id, ifnull(new.title, '') || ' ', ifnull(new.content, "
            "'') || ' ', ifnull(new.excerpt, '') || ' '); END"),
        QStringLiteral("CREATE TABLE recovery_copy (id INTEGER PRIMARY KEY CHECK (id = 1), "
                       "post_id INTEGER, remote_id INTEGER, title TEXT, content TEXT, excerpt "
                       "TEXT, publish_date TEXT, author TEXT, status INTEGER, categories TEXT, "
                       "tags TEXT, featured_image_url TEXT, saved_at TEXT)"),
        QStringLiteral("INSERT INTO posts (remote_id, title, content, excerpt, publish_date, "
                       "author, status, featured_image_url, unsent_changes, site_status, "
                       "site_modified, featured_media, site_featured_media) VALUES (31, "
                       "'旧文章', '写在有站点之前', '旧摘要', '2023-04-05T06:07:08.000', 'Ann', 1, "
                       "'https://a.example.org/a.png', 1, 'publish', '2023-04-05T06:07:08Z', 12, "
                       "12), (-1, '旧草稿', '草稿正文', NULL, '2023-05-05T06:07:08.000', 'Ann', 0, "
                       "NULL, 0, NULL, NULL, -1, -1)"),
        QStringLiteral("INSERT INTO categories (name, remote_id) VALUES ('旅行', 4), ('美食', "
                       "NULL), ('已删除', 9)"),
        QStringLiteral("DELETE FROM categories WHERE name = '已删除'"),
        QStringLiteral("INSERT INTO tags (name, remote_id) VALUES ('海边', 8)"),
        QStringLiteral("INSERT INTO post_categories VALUES (1, 1), (1, 2), (2, 2)"),
        QStringLiteral("INSERT INTO post_tags VALUES (1, 1)"),
        QStringLiteral("INSERT INTO recovery_copy (id, post_id, remote_id, title, content, "
                       "publish_date, status, categories, tags) VALUES (1, 2, -1, '旧草稿', "
                       "'没保存的字', '2023-05-05T06:07:08.000', 0, '[\"美食\"]', '[]')"),
    });
    // writeFixture's failure only ends writeFixture, so the test stops here itself.
    if (QTest::currentTestFailed())
        return;

    {
        // The first open logs the connection, the post columns added from site_id onward as
        // StoreTesting::postColumnsAddedFrom lists them, a rebuild of each term table with names
        // per site, and a publish date conversion to UTC for both posts, with no warning.
        LogCapture log;
        QVERIFY(openStore());
        QCOMPARE(log.lines(),
            (QStringList { QStringLiteral("数据库连接成功") }
                + StoreTesting::postColumnsAddedFrom("site_id")
                + QStringList { QStringLiteral("重建categories表，名称按站点区分"),
                    QStringLiteral("重建tags表，名称按站点区分"),
                    QStringLiteral("发布日期已按本机时区转换为UTC时间，文章数: 2") }));
        QCOMPARE(log.warnings(), QStringList());
    }
    // The older layout becomes site 1, whose fields are empty.
    QCOMPARE(store()->sites(), QList<Site> { Site(1, QString(), QString(), QString()) });
    QCOMPARE(store()->postCountOfSite(1), 2);

    // The published post keeps its text, remote id and site fields.
    const Post published = store()->getPostById(1);
    QCOMPARE(published.getTitle(), QStringLiteral("旧文章"));
    QCOMPARE(published.getExcerpt(), QStringLiteral("旧摘要"));
    QCOMPARE(published.getRemoteId(), 31);
    QCOMPARE(siteStatusWord(published.getSiteStatus()), QStringLiteral("publish"));
    // The old site_modified text with a trailing Z reads as UTC.
    QCOMPARE(published.getSiteModified(), QDateTime(QDate(2023, 4, 5), QTime(6, 7, 8), Qt::UTC));
    QCOMPARE(published.getSiteFeaturedMediaId(), 12);
    QCOMPARE(published.getCategories(), (QStringList { "旅行", "美食" }));
    QCOMPARE(published.getTags(), QStringList { "海边" });
    // The unsent flag of 1 survives, and remote id 31 is found under site 1.
    QVERIFY(store()->hasUnsentChanges(1));
    QCOMPARE(store()->findPostIdByRemoteId(firstSite, 31), 1);
    QCOMPARE(store()->getPostById(2).getCategories(), QStringList { "美食" });
    // The draft is listed on site 1's drafts page.
    QCOMPARE(titlesOf(store()->listPostsPage(firstSite, PostList::Drafts, 0, 10)),
        QStringList { "旧草稿" });
    // The search index of the old file goes on serving; only the list order index is new.
    QCOMPARE(titlesOf(store()->searchPosts(
                 firstSite, QStringLiteral("有站点之前"), PostList::Published)),
        QStringList { "旧文章" });
    // The old posts_by_list_order index is replaced by posts_by_site_and_list_order and nothing
    // else of that name stays.
    QCOMPARE(column(QStringLiteral(
                 "SELECT name FROM sqlite_master WHERE name LIKE 'posts_by%' ORDER BY name")),
        QStringList { "posts_by_site_and_list_order" });
    // Term remote ids are kept: 旅行 is 4 and the tag with remote id 8 is 海边.
    QCOMPARE(store()->categoryNamesBySiteId(1).key(QStringLiteral("旅行")), 4);
    QCOMPARE(store()->tagNamesBySiteId(1).value(8), QStringLiteral("海边"));
    // The recovery copy of the old file is still loaded.
    QCOMPARE(store()->recovery()->load().value_or(RecoveryStore::Copy()).post.getContent(),
        QStringLiteral("没保存的字"));

    // The same ids, and the next one after the removed category, as before.
    QCOMPARE(column(QStringLiteral("SELECT id || ' ' || name || ' ' || site_id FROM categories "
                                   "ORDER BY id")),
        (QStringList { "1 旅行 1", "2 美食 1" }));
    // The removed category had id 3, so the next id after the rebuild is 4, not 3.
    Category next(-1, QStringLiteral("新分类"));
    QVERIFY(store()->saveCategory(firstSite, next));
    QCOMPARE(next.getId(), 4);
    // The links still refer to the term tables, and still go with their post.
    QCOMPARE(column(QStringLiteral("PRAGMA foreign_key_check")), QStringList());
    QCOMPARE(column(QStringLiteral("PRAGMA foreign_keys")), QStringList { "1" });
    // Deleting post 2 drops its link (2, 2) through the cascade, leaving only post 1's links.
    QVERIFY(store()->deletePost(2));
    QCOMPARE(column(QStringLiteral("SELECT post_id || ':' || category_id FROM post_categories "
                                   "ORDER BY post_id, category_id")),
        (QStringList { "1:1", "1:2" }));
    // Names are now unique per site only.
    const int second = store()->addSite(Site());
    QVERIFY(second > 1);
    Category again(-1, QStringLiteral("旅行"));
    QVERIFY(store()->saveCategory(second, again));
    QVERIFY(again.getId() > 4);

    // Opening the migrated file again logs only the connection line, so nothing is migrated twice.
    DatabaseManager::release();
    LogCapture log;
    QVERIFY(openStore());
    QCOMPARE(log.lines(), QStringList { QStringLiteral("数据库连接成功") });
}

QUILLMATE_TEST_MAIN(TestSites)
#include "tst_sites.moc"
