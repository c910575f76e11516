/*
 * Runs the sync engine against a scripted local test server and a store rebuilt from scratch
 * before every test, then checks the signals the engine emits, the rows left in the store and the
 * requests the server saw. Each test first points the shared client at its own server through
 * useServer, queues answers per request path (some held back and released later), builds a
 * SyncEngine for one site id, and waits on signal spies. The helpers in the anonymous namespace
 * build the JSON bodies the site would send, store local posts the way the program does, and read
 * rows back, some through direct SQL on the default database connection.
 */
#include "api/apirequest.h"
#include "api/wordpressapi.h"
#include "storage/databasemanager.h"
#include "storetesting.h"
#include "sync/syncengine.h"
#include "testenv.h"
#include "testserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

using StoreTesting::firstSite;

// The sync engine without a window: fetches merged into the store, term ids mapped through
// it, and every answer stored on the post it was sent for, against the scripted test server
// and a fresh store in the throwaway data directory.
class TestSyncEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Merge
    void fetch_twice_keepsOneRowPerSitePost();
    void fetch_changedSitePost_updatesItsRowKeepingAuthorAndImage();
    void fetch_samePostOnTwoPages_isStoredOnce();
    void fetch_postWithUnsentEdits_isKeptAndCounted();
    void fetch_itemsWithoutValidId_areSkippedAndCountedOverThePages();
    void fetch_postAndPageOfOneNumber_eachKeepsItsOwnRow();
    void fetch_pagesFail_thePostsAreStoredAndTheFailureTold_data();
    void fetch_pagesFail_thePostsAreStoredAndTheFailureTold();
    void fetch_allRequestsFail_givesOneFetchFailedWithEveryMessage();
    void fetch_siteFallsSilentOnTheSecondPage_failsOnceWithTheTimeout();
    void cancelFetch_data();
    void cancelFetch();

    // Terms
    void fetch_namesSiteTermIdsByTheTermLists();
    void fetch_failedTermList_leavesUnknownTermsOutAndStillStoresThePosts_data();
    void fetch_failedTermList_leavesUnknownTermsOutAndStillStoresThePosts();
    void send_newTermName_isMadeOnTheSiteAndItsIdRecorded_data();
    void send_newTermName_isMadeOnTheSiteAndItsIdRecorded();

    // Answers
    void send_twoAnswersInEitherOrder_eachReachesItsOwnRow_data();
    void send_twoAnswersInEitherOrder_eachReachesItsOwnRow();
    void send_oneOfTwoFails_eachOutcomeNamesItsOwnPost_data();
    void send_oneOfTwoFails_eachOutcomeNamesItsOwnPost();
    void send_postDeletedWhileUnderWay_isNotBroughtBack();
    void send_engineGoneBeforeTheAnswer_nothingIsStored();
    void send_postNeverStored_getsItsFirstRow();
    void send_whileUnderWay_isKnownToBeSending();
    void send_fetchMeanwhileStoredTheNewSitePost_leavesOneRow();
    void send_answerTheStoreRefuses_isToldAsSuchNeverAsSent_data();
    void send_answerTheStoreRefuses_isToldAsSuchNeverAsSent();
    void send_thinAnswer_neverWipesTheLocalPost_data();
    void send_thinAnswer_neverWipesTheLocalPost();

    // Sites
    void fetch_twoSitesAtOnce_eachStoresInItsOwnSite_data();
    void fetch_twoSitesAtOnce_eachStoresInItsOwnSite();
    void send_otherSitesTermsMeanwhile_answerStoredInThePostsOwnSite_data();
    void send_otherSitesTermsMeanwhile_answerStoredInThePostsOwnSite();
    void send_postOfAnotherSite_isNotSent_data();
    void send_postOfAnotherSite_isNotSent();

private:
    // Builds the client on first use only when the test has not already set one; tests call
    // useServer before their first api() call so that the engine reaches their own server.
    WordPressAPI *api()
    {
        if (!client)
            useSite(client, QString());
        return client.get();
    }
    // Reset in both init and cleanup, so each test gets a fresh client and no client outlives the
    // test server it was pointed at.
    std::unique_ptr<WordPressAPI> client;
    // The one store instance, shared by every engine in a test and by the direct SQL helpers
    // below.
    static DatabaseManager *store() { return DatabaseManager::instance(); }
};

namespace {

const QString authorName = QStringLiteral("林小笺");
const QString categoriesPath = QStringLiteral("/wp-json/wp/v2/categories");
const QString tagsPath = QStringLiteral("/wp-json/wp/v2/tags");
const QString postsPath = QStringLiteral("/wp-json/wp/v2/posts");
const QString pagesPath = QStringLiteral("/wp-json/wp/v2/pages");

// init removes this file before initialize, so every test starts without the rows of the one
// before it; the location depends on the application and organization names set in initTestCase.
QString storeFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/quillmate.db");
}

// Turns a list of term ids into the JSON array the site sends in a post's categories and tags
// fields, e.g. {3, 4} becomes [3,4].
QJsonArray idArray(const QList<int> &ids)
{
    QJsonArray array;
    for (const int id : ids)
        array.append(id);
    return array;
}

// A post as the site sends it in edit context.
QByteArray sitePost(int id, const QString &title, const QList<int> &categories = {},
    const QList<int> &tags = {}, const QString &status = QStringLiteral("publish"))
{
    // The author is a number and there is no image address, so tests can check that the local
    // author name and image survive a merge; the content is the site prefix plus the title, so
    // site text and local text can be told apart.
    const QJsonObject object { { "id", id }, { "date", "2024-05-06T07:08:09" },
        { "title", QJsonObject { { "raw", title } } },
        { "content", QJsonObject { { "raw", "站点正文 " + title } } },
        { "excerpt", QJsonObject { { "raw", "站点摘要" } } }, { "author", 1 }, { "status", status },
        { "categories", idArray(categories) }, { "tags", idArray(tags) } };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Joins already serialised items into array text by hand, so deliberately malformed items can be
// passed through verbatim; for {"a", "b"} the text is "[a,b]", and an empty list gives "[]".
QByteArray listOf(const QList<QByteArray> &items)
{
    QByteArray list = "[";
    for (const QByteArray &item : items)
        list += (list.size() > 1 ? "," : "") + item;
    return list + "]";
}

QByteArray term(int id, const QString &name)
{
    return QJsonDocument(QJsonObject { { "id", id }, { "name", name } })
        .toJson(QJsonDocument::Compact);
}

// Queues the answers of one fetch: the posts and terms given.
void enqueueFetch(TestServer &server, const QList<QByteArray> &posts,
    const QList<QByteArray> &categories = {}, const QList<QByteArray> &tags = {})
{
    // Each answer is queued for its own path, so the order of these three calls does not dictate
    // the order in which the engine must ask; the pages path is left to each test that needs it.
    server.enqueueFor(postsPath, TestServer::Response::json(200, listOf(posts)));
    server.enqueueFor(categoriesPath, TestServer::Response::json(200, listOf(categories)));
    server.enqueueFor(tagsPath, TestServer::Response::json(200, listOf(tags)));
}

// Stores a post as the program would and returns its local id.
int storePost(const QString &title, int remoteId = -1, const QString &image = QString())
{
    // A local draft with local text and a fixed local date, so a later merge that overwrote it
    // would show in the title or content.
    Post post(-1, title, QStringLiteral("本地正文 ") + title, QStringLiteral("本地摘要"),
        QDateTime(QDate(2024, 3, 5), QTime(9, 30)), authorName, PostStatus::Draft);
    post.setRemoteId(remoteId);
    post.setFeaturedImageUrl(image);
    // savePost fills in the post's local id, read back below; -1 is returned on failure so that
    // callers checking for an id above 0 catch it.
    if (!DatabaseManager::instance()->savePost(firstSite, post))
        return -1;
    return post.getId();
}

Post row(int id)
{
    return DatabaseManager::instance()->getPostById(id);
}

QStringList storedTitles()
{
    QStringList titles;
    // Sorted so comparisons do not depend on storage order; the expected lists in the tests are
    // written in that sorted, code-point order.
    for (const Post &post : DatabaseManager::instance()->getAllPosts(firstSite, false))
        titles << post.getTitle();
    titles.sort();
    return titles;
}

// The site's id recorded for a stored term, 0 when none is, -1 when there is no such term.
int remoteIdOf(const char *table, const QString &name)
{
    // Has no site filter, so with the same name in two sites it reads whichever row the query
    // returns first; tests that involve two sites use remoteIdIn instead.
    QSqlQuery query(QSqlDatabase::database());
    // The table name is put into the SQL text, since a placeholder cannot stand for a table; only
    // literal table names are passed in.
    query.prepare(
        QStringLiteral("SELECT remote_id FROM %1 WHERE name = :name").arg(QLatin1String(table)));
    query.bindValue(QStringLiteral(":name"), name);
    // No matching row and a failed query both read as -1; a NULL remote_id converts to 0 through
    // toInt.
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toInt();
}

// The same for the term of one site.
int remoteIdIn(const char *table, const QString &name, int siteId)
{
    QSqlQuery query(QSqlDatabase::database());
    // ifnull makes a term with no site id read 0 explicitly, keeping it apart from -1 for a term
    // that is not in that site at all.
    query.prepare(QStringLiteral("SELECT ifnull(remote_id, 0) FROM %1 WHERE name = :name AND "
                                 "site_id = :site_id")
                      .arg(QLatin1String(table)));
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":site_id"), siteId);
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toInt();
}

// The titles of every post of one site.
QStringList titlesOfSite(int siteId)
{
    QSqlQuery query(QSqlDatabase::database());
    // Ordered by local id, i.e. in insertion order; a failed query gives an empty list just as a
    // site with no posts does.
    query.prepare(QStringLiteral("SELECT title FROM posts WHERE site_id = :site_id ORDER BY id"));
    query.bindValue(QStringLiteral(":site_id"), siteId);
    QStringList titles;
    if (query.exec()) {
        while (query.next())
            titles.append(query.value(0).toString());
    }
    return titles;
}

SyncEngine::FetchResult resultOf(const QSignalSpy &finished)
{
    // Reads the first argument of the latest emission; callers must have waited for at least one
    // emission first.
    return finished.constLast().constFirst().value<SyncEngine::FetchResult>();
}

QStringList errorsOfFetch(const QSignalSpy &spy, int argument)
{
    // The error list sits at argument 1 of fetchFinished and argument 0 of fetchFailed, so callers
    // pass the index matching the spy.
    return spy.constLast().at(argument).toStringList();
}

} // namespace

void TestSyncEngine::initTestCase()
{
    // These names decide the application data location and with it where the store file lives;
    // they must be set before the first init.
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));
}

void TestSyncEngine::init()
{
    // The store is closed before its file is removed, then initialize creates a new empty one.
    store()->close();
    QFile::remove(storeFile());
    QVERIFY(store()->initialize());
    // Drops the previous test's client so api() cannot hand out one pointed at a server that no
    // longer exists.
    client.reset();
}

void TestSyncEngine::cleanup()
{
    client.reset();
}

// ---- Merge ----

void TestSyncEngine::fetch_twice_keepsOneRowPerSitePost()
{
    // A local post with no site id, which no fetch may remove or duplicate.
    QVERIFY(storePost("本地草稿") > 0);
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    // Two identical rounds of answers, one per fetch, so the second fetch meets the same site
    // posts again.
    for (int round = 0; round < 2; ++round)
        enqueueFetch(
            server, { sitePost(11, "远程文章"), sitePost(12, "远程草稿", {}, {}, "draft") });
    // The last argument is the site id the engine reads and writes for.
    SyncEngine engine(api(), store(), 1);
    QSignalSpy finished(&engine, &SyncEngine::fetchFinished);
    QSignalSpy failed(&engine, &SyncEngine::fetchFailed);

    engine.fetch();
    QVERIFY(finished.wait());
    // Both site posts are new on the first round: two stored and none counted as updates.
    QCOMPARE(resultOf(finished).stored, 2);
    // No existing row was matched, so no local id is reported as updated.
    QCOMPARE(resultOf(finished).updatedIds, QList<int>());
    engine.fetch();
    QVERIFY(finished.wait());

    // On the second round both posts match their rows by site id, so they count as updates and no
    // new rows appear.
    const SyncEngine::FetchResult second = resultOf(finished);
    QCOMPARE(second.stored, 2);
    QCOMPARE(second.keptUnsent, 0);
    QVERIFY(second.committed);
    QCOMPARE(second.updatedIds.size(), 2);
    QCOMPARE(errorsOfFetch(finished, 1), QStringList());
    QCOMPARE(failed.size(), 0);
    // Three rows: the local draft plus one per site post, even after two fetches.
    QCOMPARE(storedTitles(), (QStringList { "本地草稿", "远程文章", "远程草稿" }));
    bool found = false;
    // The updated ids are the very rows found by site id 11 and 12.
    QVERIFY(second.updatedIds.contains(store()->findPostIdByRemoteId(firstSite, 11, &found)));
    QVERIFY(second.updatedIds.contains(store()->findPostIdByRemoteId(firstSite, 12, &found)));
    // Categories, tags, posts and pages, twice.
    QCOMPARE(server.requestCount(), 8);
}

void TestSyncEngine::fetch_changedSitePost_updatesItsRowKeepingAuthorAndImage()
{
    const QString image = QStringLiteral("https://img.example.org/c.png");
    // The row already carries site id 11 and an image, so the fetch must update it rather than add
    // a row.
    const int id = storePost("旧标题", 11, image);
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    enqueueFetch(server, { sitePost(11, "站点上改过的标题") });
    SyncEngine engine(api(), store(), 1);
    QSignalSpy finished(&engine, &SyncEngine::fetchFinished);

    engine.fetch();
    QVERIFY(finished.wait());

    // The only updated id is the existing row's own local id.
    QCOMPARE(resultOf(finished).updatedIds, QList<int> { id });
    const Post stored = row(id);
    QCOMPARE(stored.getTitle(), QStringLiteral("站点上改过的标题"));
    QCOMPARE(stored.getContent(), QStringLiteral("站点正文 站点上改过的标题"));
    QCOMPARE(stored.getRemoteId(), 11);
    // The site's status text "publish" is turned into the published status.
    QCOMPARE(stored.getStatus(), PostStatus::Published);
    // The site sends its author as a number and no image address: the local ones stay.
    QCOMPARE(stored.getAuthor(), authorName);
    QCOMPARE(stored.getFeaturedImageUrl(), image);
    // Still a single row after the merge.
    QCOMPARE(storedTitles(), QStringList { "站点上改过的标题" });
}

void TestSyncEngine::fetch_samePostOnTwoPages_isStoredOnce()
{
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    // Empty term lists, so only the paging of posts is under test.
    server.enqueueFor(categoriesPath, TestServer::Response::json(200, "[]"));
    server.enqueueFor(tagsPath, TestServer::Response::json(200, "[]"));
    // A post published between the two page requests pushes the last one of page 1 onto page 2.
    server.enqueueFor(postsPath,
        TestServer::Response::page(listOf({ sitePost(11, "甲"), sitePost(12, "乙") }), "2"));
    // Both pages give 2 as the page count, so the fetch stops after page 2; post 12 comes on both
    // pages.
    server.enqueueFor(postsPath,
        TestServer::Response::page(listOf({ sitePost(12, "乙"), sitePost(13, "丙") }), "2"));
    SyncEngine engine(api(), store(), 1);
    QSignalSpy finished(&engine, &SyncEngine::fetchFinished);

    engine.fetch();
    QVERIFY(finished.wait());

    // Three distinct posts from four items: the repeat of post 12 becomes no second row.
    QCOMPARE(storedTitles(), (QStringList { "丙", "乙", "甲" }));
}

void TestSyncEngine::fetch_postWithUnsentEdits_isKeptAndCounted()
{
    const int edited = storePost("本地新标题", 11);
    // Marks the first post as edited locally and not yet sent, which the fetch must respect.
    QVERIFY(store()->setUnsentChanges(edited, true));
    const int synced = storePost("已同步", 12);
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    enqueueFetch(
        server, { sitePost(11, "站点标题"), sitePost(12, "站点改过"), sitePost(13, "新的") });
    SyncEngine engine(api(), store(), 1);
    QSignalSpy finished(&engine, &SyncEngine::fetchFinished);

    engine.fetch();
    QVERIFY(finished.wait());

    const SyncEngine::FetchResult result = resultOf(finished);
    // Post 12 updated and post 13 new make two stored; post 11 is left as it is.
    QCOMPARE(result.stored, 2);
    // Post 11 is counted as kept because of its unsent changes.
    QCOMPARE(result.keptUnsent, 1);
    // Only the row that was actually overwritten appears among the updated ids.
    QCOMPARE(result.updatedIds, QList<int> { synced });
    QCOMPARE(row(edited).getTitle(), QStringLiteral("本地新标题"));
    QCOMPARE(row(edited).getContent(), QStringLiteral("本地正文 本地新标题"));
    // The unsent flag stays on, so the local edit can still go out later.
    QVERIFY(store()->hasUnsentChanges(edited));
    QCOMPARE(row(synced).getTitle(), QStringLiteral("站点改过"));
    QCOMPARE(storedTitles(), (QStringList { "新的", "本地新标题", "站点改过" }));
}

void TestSyncEngine::fetch_itemsWithoutValidId_areSkippedAndCountedOverThePages()
{
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    server.enqueueFor(categoriesPath, TestServer::Response::json(200, "[]"));
    server.enqueueFor(tagsPath, TestServer::Response::json(200, "[]"));
    // Page 1 holds one valid post and one item with no id at all.
    server.enqueueFor(postsPath,
        TestServer::Response::page(
            listOf({ sitePost(11, "好的"), R"({"title":{"raw":"没有ID"}})" }), "2"));
    // A page of nothing but broken items is no empty page: the fetch goes on past it.
    server.enqueueFor(postsPath, TestServer::Response::page(listOf({ R"({"id":"12"})" }), "2"));
    SyncEngine engine(api(), store(), 1);
    QSignalSpy finished(&engine, &SyncEngine::fetchFinished);

    engine.fetch();
    QVERIFY(finished.wait());

    // Only the post with a numeric id is stored.
    QCOMPARE(resultOf(finished).stored, 1);
    // The item with no id and the one whose id is a string are both skipped, counted across the
    // two pages.
    QCOMPARE(resultOf(finished).skipped, 2);
    QCOMPARE(errorsOfFetch(finished, 1), QStringList());
    QCOMPARE(storedTitles(), QStringList { "好的" });
    // The two pages of posts, and the pages after them.
    QCOMPARE(server.requestCount(), 5);
}

void TestSyncEngine::fetch_postAndPageOfOneNumber_eachKeepsItsOwnRow()
{
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    // Builds a page item that reuses id 11, with a parent and menu order so the page fields can be
    // checked.
    const auto page = [](const QString &title, int parent, int order) {
        return QJsonDocument(QJsonObject { { "id", 11 }, { "type", "page" },
                                 { "title", QJsonObject { { "raw", title } } },
                                 { "status", "draft" }, { "parent", parent },
                                 { "menu_order", order } })
            .toJson(QJsonDocument::Compact);
    };
    // WordPress numbers posts and pages from one sequence; a site need not.
    enqueueFetch(server, { sitePost(11, "文章") });
    // Queued after the first fetch's answers; the second round below queues a changed post and a
    // changed page for the second fetch.
    server.enqueueFor(pagesPath, TestServer::Response::json(200, listOf({ page("页面", 0, 0) })));
    enqueueFetch(server, { sitePost(11, "文章改过") });
    server.enqueueFor(
        pagesPath, TestServer::Response::json(200, listOf({ page("页面改过", 7, 3) })));
    // Uses firstSite, the site in which the rows are looked up below.
    SyncEngine engine(api(), store(), firstSite);
    QSignalSpy finished(&engine, &SyncEngine::fetchFinished);

    // Two fetches: the first stores the post and the page, the second updates both.
    for (int round = 0; round < 2; ++round) {
        engine.fetch();
        QVERIFY(finished.wait());
        QCOMPARE(resultOf(finished).stored, 2);
        QCOMPARE(errorsOfFetch(finished, 1), QStringList());
    }
    // On the second round both rows, post and page, count as updates.
    QCOMPARE(resultOf(finished).updatedIds.size(), 2);
    // Looking up by type tells apart the two rows that share site id 11.
    const int postId = store()->findPostIdByRemoteId(firstSite, 11, PostType::Post);
    const int pageId = store()->findPostIdByRemoteId(firstSite, 11, PostType::Page);
    QVERIFY(postId > 0 && pageId > 0 && postId != pageId);
    // Without a type, the lookup by site id gives the post row.
    QCOMPARE(store()->findPostIdByRemoteId(firstSite, 11), postId);
    QCOMPARE(row(postId).getTitle(), QStringLiteral("文章改过"));
    QCOMPARE(row(postId).getType(), PostType::Post);
    const Post stored = row(pageId);
    QCOMPARE(stored.getTitle(), QStringLiteral("页面改过"));
    QCOMPARE(stored.getType(), PostType::Page);
    QCOMPARE(stored.getParentId(), 7);
    QCOMPARE(stored.getMenuOrder(), 3);
    // The post counts as published, and the page, though a draft on the site, is counted only
    // among pages.
    QCOMPARE(store()->countPosts(firstSite, DatabaseManager::PostList::Published), 1);
    QCOMPARE(store()->countPosts(firstSite, DatabaseManager::PostList::Drafts), 0);
    QCOMPARE(store()->countPosts(firstSite, DatabaseManager::PostList::Pages), 1);
}

void TestSyncEngine::fetch_pagesFail_thePostsAreStoredAndTheFailureTold_data()
{
    // Whether a failing pages request is reported in the finished signal's error list.
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("told");
    // A plugin can take the pages route away: that site has no pages.
    QTest::newRow("no pages route (404)") << 404 << false;
    // Any other error status is reported, carrying the site's message.
    QTest::newRow("server error (500)") << 500 << true;
}

void TestSyncEngine::fetch_pagesFail_thePostsAreStoredAndTheFailureTold()
{
    QFETCH(int, status);
    QFETCH(bool, told);
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    enqueueFetch(server, { sitePost(11, "文章") });
    // The posts and term lists succeed; only the pages request gets the error status.
    server.enqueueFor(pagesPath,
        TestServer::Response::json(status, R"({"code":"oops","message":"页面出错了。"})"));
    SyncEngine engine(api(), store(), firstSite);
    QSignalSpy finished(&engine, &SyncEngine::fetchFinished);
    QSignalSpy failed(&engine, &SyncEngine::fetchFailed);

    engine.fetch();
    QVERIFY(finished.wait());
    // A failing pages request never turns the fetch into a failure: fetchFinished still comes.
    QCOMPARE(failed.size(), 0);
    QCOMPARE(resultOf(finished).stored, 1);
    QCOMPARE(storedTitles(), QStringList { "文章" });
    const QStringList errors = errorsOfFetch(finished, 1);
    // With a 404 the list is empty; with a 500 it holds exactly one entry.
    QCOMPARE(errors.size(), told ? 1 : 0);
    if (told)
        QVERIFY2(errors.first().contains(QStringLiteral("页面出错了。")), qPrintable(errors.first()));
    // The engine is idle again once the signal has come.
    QVERIFY(!engine.isFetching());
}

void TestSyncEngine::fetch_allRequestsFail_givesOneFetchFailedWithEveryMessage()
{
    // A stored post that a failed fetch must leave as it was.
    const int kept = storePost("本地文章", 11);
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    // Every request gets the same 500 answer with a code and message in its body.
    server.setDefaultResponse(
        TestServer::Response::json(500, R"({"code":"boom","message":"站点出错了"})"));
    SyncEngine engine(api(), store(), 1);
    QSignalSpy finished(&engine, &SyncEngine::fetchFinished);
    QSignalSpy failed(&engine, &SyncEngine::fetchFailed);

    engine.fetch();
    QVERIFY(failed.wait());

    // Both term lists and the first posts page are asked for; after these all fail, nothing more
    // is requested, not even the pages.
    QCOMPARE(server.requestCount(), 3);
    QCOMPARE(finished.size(), 0);
    QVERIFY(!engine.isFetching());
    const QStringList errors = errorsOfFetch(failed, 0);
    // Every request's own report, each naming its address, once, and nothing about the bodies
    // they consumed.
    for (const QString &path : { categoriesPath + "?per_page=100", tagsPath + "?per_page=100",
             postsPath + "?per_page=100&page=1" }) {
        // The address text each error must carry, with the query string exactly as sent.
        const QString detail = QStringLiteral("\nURL: %1%2").arg(server.baseUrl(), path);
        // Counts the errors naming this address, to show it is reported exactly once.
        const auto mentions = std::count_if(errors.cbegin(), errors.cend(),
            [&detail](const QString &error) { return error.contains(detail); });
        QVERIFY2(mentions == 1, qPrintable(detail + " in " + errors.join(" | ")));
    }
    // Every error reporting an HTTP status must also carry the site's message and code from the
    // body.
    for (const QString &error : errors) {
        if (error.startsWith(QStringLiteral("网络错误 [500]: ")))
            QVERIFY2(error.contains(QStringLiteral("API错误信息: 站点出错了\n错误代码: boom")),
                qPrintable(error));
    }
    // One error per failed request and no extra summary entry.
    QCOMPARE(errors.size(), 3);
    // The failed fetch changes no stored row.
    QCOMPARE(row(kept).getTitle(), QStringLiteral("本地文章"));

    // Nothing is left running: a further fetch starts anew and fails once more, once.
    engine.fetch();
    // A second fetch after the failure is not blocked by any leftover state from the first.
    QVERIFY(failed.wait());
    // Exactly one more failure, so the first fetch produced no late second signal.
    QCOMPARE(failed.size(), 2);
    // Three more requests, the same set as before.
    QCOMPARE(server.requestCount(), 6);
    QCOMPARE(finished.size(), 0);
}

void TestSyncEngine::fetch_siteFallsSilentOnTheSecondPage_failsOnceWithTheTimeout()
{
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    // 300 ms, which the message below gives as 0.3 seconds.
    api()->setTransferTimeout(300);
    server.enqueueFor(categoriesPath, TestServer::Response::json(200, "[]"));
    server.enqueueFor(tagsPath, TestServer::Response::json(200, "[]"));
    server.enqueueFor(
        postsPath, TestServer::Response::page(listOf({ sitePost(11, "第一页") }), "2"));
    // The second posts page is never answered, so the transfer timeout has to end the fetch.
    server.enqueueFor(postsPath, TestServer::Response::silent());
    SyncEngine engine(api(), store(), 1);
    QSignalSpy finished(&engine, &SyncEngine::fetchFinished);
    QSignalSpy failed(&engine, &SyncEngine::fetchFailed);
    QSignalSpy progress(&engine, &SyncEngine::fetchProgress);

    engine.fetch();
    QVERIFY(failed.wait());

    // Both term lists and both posts pages were asked for, then the fetch stopped.
    QCOMPARE(server.requestCount(), 4);
    // The message names the host, the timeout in seconds and the address of the silent page.
    QCOMPARE(errorsOfFetch(failed, 0).constFirst(),
        QStringLiteral("站点 127.0.0.1 在 0.3 秒内没有回应，已停止等待：%1%2")
            .arg(server.baseUrl(), postsPath));
    // The posts' progress ends without a total: no list follows.
    QCOMPARE(progress.constLast().at(0).value<WordPressAPI::Collection>(),
        WordPressAPI::Collection::Posts);
    // Argument 2 of the last progress emission is 0: the posts' progress ends with no total.
    QCOMPARE(progress.constLast().at(2).toInt(), 0);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(failed.size(), 1);
    // Page 1 arrived but nothing is stored, since the fetch failed before its posts were merged.
    QCOMPARE(storedTitles(), QStringList());
    QVERIFY(!engine.isFetching());
}

void TestSyncEngine::cancelFetch_data()
{
    QTest::addColumn<int>("heldRequests"); // answers held back when the fetch is cancelled
    QTest::addColumn<int>("requestsMade");
    // Both term lists are held, and the posts are not yet asked for, so two requests in all.
    QTest::newRow("while the term lists come") << 2 << 2;
    // Both term lists answered, the first posts page held: three requests.
    QTest::newRow("while the first page of posts comes") << 1 << 3;
    // The first page answered with a page count of 2, the second page held: four requests.
    QTest::newRow("while the second page of posts comes") << 1 << 4;
}

void TestSyncEngine::cancelFetch()
{
    QFETCH(int, heldRequests);
    QFETCH(int, requestsMade);
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    // Wraps a page answer and optionally marks it held, so one helper serves every case.
    const auto answer = [](bool hold, const QByteArray &body, const QByteArray &pages = "1") {
        TestServer::Response response = TestServer::Response::page(body, pages);
        if (hold)
            response.action = TestServer::Response::Action::Hold;
        return response;
    };
    // requestsMade also picks the answer to hold: 2 holds both term lists, 3 the first posts page,
    // 4 the second.
    const bool holdLists = requestsMade == 2;
    server.enqueueFor(categoriesPath, answer(holdLists, listOf({ term(3, "随笔") })));
    server.enqueueFor(tagsPath, answer(holdLists, "[]"));
    // Gives 2 as the page count, so the engine goes on to ask for page 2.
    server.enqueueFor(
        postsPath, answer(requestsMade == 3, listOf({ sitePost(11, "远程文章") }), "2"));
    server.enqueueFor(
        postsPath, answer(requestsMade == 4, listOf({ sitePost(12, "第二页") }), "2"));
    SyncEngine engine(api(), store(), 1);
    QSignalSpy finished(&engine, &SyncEngine::fetchFinished);
    QSignalSpy failed(&engine, &SyncEngine::fetchFailed);
    QSignalSpy cancelled(&engine, &SyncEngine::fetchCancelled);

    engine.fetch();
    // Waits until the server holds the expected answers, i.e. the fetch is stopped at the chosen
    // step.
    QTRY_COMPARE(server.heldCount(), heldRequests);
    QCOMPARE(server.requestCount(), requestsMade);
    QVERIFY(engine.isFetching());
    // Cancelled while transfers are still open, not between them.
    engine.cancelFetch();

    // Stopped by the user: told as such, not as a failure with the transfers' messages.
    QTRY_COMPARE(cancelled.size(), 1);
    QVERIFY(!engine.isFetching());
    // The answers held back come after all: nothing more is asked for or stored.
    server.releaseHeld();
    // A request made afterwards arrives after anything the fetch might still ask for.
    QSignalSpy probe(api()->deletePost(1), &ApiRequest::finished);
    QVERIFY(probe.wait());
    // Exactly one request more, the probe: the released answers led to no further request by the
    // fetch.
    QCOMPARE(server.requestCount(), requestsMade + 1);
    // The last request is the probe's DELETE, so no fetch request came after it.
    QCOMPARE(server.requests().constLast().method, QByteArray("DELETE"));
    QCOMPARE(cancelled.size(), 1);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(finished.size(), 0);
    // The released answers were not merged into the store.
    QCOMPARE(storedTitles(), QStringList());

    // The next fetch runs from the start, with nothing left over from this one.
    server.dropQueued();
    // Counting from here means requests of the cancelled fetch cannot skew the check below.
    const int before = server.requestCount();
    enqueueFetch(server, { sitePost(11, "远程文章") });
    engine.fetch();
    QVERIFY(finished.wait());
    QCOMPARE(resultOf(finished).stored, 1);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(storedTitles(), QStringList { "远程文章" });
    // A whole new fetch: two term lists, one posts page and the pages.
    QCOMPARE(server.requestCount(), before + 4);
}

// ---- Terms ----

void TestSyncEngine::fetch_namesSiteTermIdsByTheTermLists()
{
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    // Post 11 names categories 3 and 4 and tag 8; the term lists say what those ids are called.
    enqueueFetch(server, { sitePost(11, "有分类的文章", { 3, 4 }, { 8 }) },
        { term(3, "随笔"), term(4, "技术 &amp; 生活") }, { term(8, "Qt") });
    SyncEngine engine(api(), store(), 1);
    QSignalSpy finished(&engine, &SyncEngine::fetchFinished);
    QSignalSpy termsChanged(&engine, &SyncEngine::termsChanged);

    engine.fetch();
    QVERIFY(finished.wait());

    // Two emissions for this fetch, in which both a category and a tag list arrived.
    QCOMPARE(termsChanged.size(), 2);
    bool found = false;
    const Post stored = row(store()->findPostIdByRemoteId(firstSite, 11, &found));
    QVERIFY(found);
    // The HTML entity in the site's term name is stored decoded.
    QCOMPARE(stored.getCategories(), (QStringList { "随笔", "技术 & 生活" }));
    QCOMPARE(stored.getTags(), QStringList { "Qt" });
    // Each term records the id the site gave it, for later sends.
    QCOMPARE(remoteIdOf("categories", "随笔"), 3);
    QCOMPARE(remoteIdOf("categories", "技术 & 生活"), 4);
    QCOMPARE(remoteIdOf("tags", "Qt"), 8);
    // The posts were asked for once both lists were in.
    QCOMPARE(server.requests().at(2).path, postsPath);
}

void TestSyncEngine::fetch_failedTermList_leavesUnknownTermsOutAndStillStoresThePosts_data()
{
    QTest::addColumn<bool>("categoriesFail");
    QTest::addColumn<QStringList>("categories");
    QTest::addColumn<QStringList>("tags");
    // With the category list broken, only the tag the site named stays on the post, and the other
    // way round.
    QTest::newRow("categories fail") << true << QStringList() << QStringList { "Qt" };
    QTest::newRow("tags fail") << false << QStringList { "随笔" } << QStringList();
}

void TestSyncEngine::fetch_failedTermList_leavesUnknownTermsOutAndStillStoresThePosts()
{
    QFETCH(bool, categoriesFail);
    QFETCH(QStringList, categories);
    QFETCH(QStringList, tags);
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    // Status 200 but a JSON object instead of an array, so the list cannot be read.
    const TestServer::Response broken = TestServer::Response::json(200, "{\"not\":\"a list\"}");
    server.enqueueFor(categoriesPath,
        categoriesFail ? broken : TestServer::Response::json(200, listOf({ term(3, "随笔") })));
    server.enqueueFor(tagsPath,
        categoriesFail ? TestServer::Response::json(200, listOf({ term(8, "Qt") })) : broken);
    server.enqueueFor(
        postsPath, TestServer::Response::json(200, listOf({ sitePost(11, "文章", { 3 }, { 8 }) })));
    SyncEngine engine(api(), store(), 1);
    QSignalSpy finished(&engine, &SyncEngine::fetchFinished);
    QSignalSpy failed(&engine, &SyncEngine::fetchFailed);

    engine.fetch();
    QVERIFY(finished.wait());

    QCOMPARE(failed.size(), 0);
    QCOMPARE(resultOf(finished).stored, 1);
    // The broken list is reported in the finished signal's errors; the fetch itself still
    // succeeds.
    QCOMPARE(errorsOfFetch(finished, 1), QStringList { "无效的响应格式" });
    bool found = false;
    const Post stored = row(store()->findPostIdByRemoteId(firstSite, 11, &found));
    QVERIFY(found);
    // Only terms from the list that arrived are on the post; ids from the failed list are dropped.
    QCOMPARE(stored.getCategories(), categories);
    QCOMPARE(stored.getTags(), tags);
    // No term was made up for the ids the site did not name.
    QStringList termNames;
    for (const Category &category : store()->getAllCategories(firstSite))
        termNames.append(category.getName());
    for (const Tag &tag : store()->getAllTags(firstSite))
        termNames.append(tag.getName());
    termNames.sort();
    // The store holds exactly the named terms, none invented for the unnamed ids.
    QCOMPARE(termNames, QStringList(categories + tags));
}

void TestSyncEngine::send_newTermName_isMadeOnTheSiteAndItsIdRecorded_data()
{
    QTest::addColumn<TestServer::Response>("termAnswer");
    // The site creates the term and answers with its new id 21.
    QTest::newRow("made now") << TestServer::Response::json(201, term(21, "新分类"));
    // The site refuses because the term exists, but its error data gives the id 21, which the
    // engine takes as the term's id.
    QTest::newRow("the site has it already") << TestServer::Response::json(
        400, R"({"code":"term_exists","message":"已存在","data":{"status":400,"term_id":21}})");
}

void TestSyncEngine::send_newTermName_isMadeOnTheSiteAndItsIdRecorded()
{
    QFETCH(TestServer::Response, termAnswer);
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    server.enqueueFor(categoriesPath, termAnswer);
    // The post creation answer names category 21, matching the term's new site id.
    server.enqueueFor(postsPath, TestServer::Response::json(201, sitePost(40, "甲", { 21 })));
    Post post(-1, QStringLiteral("甲"), QStringLiteral("正文"), QString(),
        QDateTime(QDate(2024, 3, 5), QTime(9, 30)), authorName, PostStatus::Published);
    post.setCategories({ QStringLiteral("新分类") });
    QVERIFY(store()->savePost(firstSite, post));
    // Saved locally, the category has a row but no site id yet.
    QCOMPARE(remoteIdOf("categories", "新分类"), 0);
    SyncEngine engine(api(), store(), 1);
    QSignalSpy sent(&engine, &SyncEngine::postSent);
    QSignalSpy failed(&engine, &SyncEngine::sendFailed);

    // Sends the stored post; the second argument is the tag that comes back in the outcome
    // signals.
    engine.send(post, 1);
    QVERIFY(sent.wait());

    QCOMPARE(failed.size(), 0);
    // One request for the term, then one for the post, in that order.
    QCOMPARE(server.requestCount(), 2);
    QCOMPARE(server.requests().at(0).path, categoriesPath);
    const QJsonObject body = QJsonDocument::fromJson(server.requests().at(1).body).object();
    // The post goes out naming its category by the new site id, not by its name.
    QCOMPARE(body.value("categories").toArray(), QJsonArray { 21 });
    QCOMPARE(remoteIdOf("categories", "新分类"), 21);
    QCOMPARE(row(post.getId()).getCategories(), QStringList { "新分类" });
    QCOMPARE(row(post.getId()).getRemoteId(), 40);

    // The next send names it by that id without asking the site again.
    server.enqueueFor(
        postsPath + "/40", TestServer::Response::json(200, sitePost(40, "甲", { 21 })));
    // The stored row now carries site id 40, so this send is an update to /40.
    engine.send(row(post.getId()), 2);
    QVERIFY(sent.wait());
    // Only one more request, the PUT: the term already has its site id.
    QCOMPARE(server.requestCount(), 3);
    QCOMPARE(server.requests().at(2).method, QByteArray("PUT"));
}

// ---- Answers ----

void TestSyncEngine::send_twoAnswersInEitherOrder_eachReachesItsOwnRow_data()
{
    // Which of the two held answers is released first.
    QTest::addColumn<int>("firstReleased");
    QTest::newRow("A answered first") << 0;
    QTest::newRow("B answered first") << 1;
}

void TestSyncEngine::send_twoAnswersInEitherOrder_eachReachesItsOwnRow()
{
    QFETCH(int, firstReleased);
    // No site id, so its send creates a post on the site.
    const int a = storePost("甲");
    // Site id 31, so its send updates that post.
    const int b = storePost("乙", 31);
    QVERIFY(store()->setUnsentChanges(a, true));
    QVERIFY(store()->setUnsentChanges(b, true));
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    // The creation answer gives site id 40 to the new post.
    server.enqueueFor(postsPath, TestServer::Response::held(201, sitePost(40, "甲的站点版本")));
    server.enqueueFor(
        postsPath + "/31", TestServer::Response::held(200, sitePost(31, "乙的站点版本")));
    SyncEngine engine(api(), store(), 1);
    QSignalSpy sent(&engine, &SyncEngine::postSent);

    // Each send carries its own tag, 100 for the first post and 200 for the second.
    engine.send(row(a), 100);
    QTRY_COMPARE(server.heldCount(), 1);
    engine.send(row(b), 200);
    QTRY_COMPARE(server.heldCount(), 2);

    // Releases one held answer by its index, so the answers can arrive in either order.
    server.releaseHeldAt(firstReleased);
    QTRY_COMPARE(sent.size(), 1);
    server.releaseHeld();
    QTRY_COMPARE(sent.size(), 2);

    // Keyed by tag, so the checks hold whichever answer came first.
    QHash<quint64, Post> stored;
    QHash<quint64, bool> updated;
    for (const QList<QVariant> &signal : sent) {
        stored.insert(signal.at(0).toULongLong(), signal.at(1).value<Post>());
        updated.insert(signal.at(0).toULongLong(), signal.at(3).toBool());
    }
    // The first outcome belongs to the send whose answer was released first.
    QCOMPARE(sent.at(0).at(0).toULongLong(), firstReleased == 0 ? 100u : 200u);
    QCOMPARE(stored.value(100).getId(), a);
    QCOMPARE(stored.value(200).getId(), b);
    // Argument 3 is false for the creation and true for the update.
    QCOMPARE(updated.value(100), false);
    QCOMPARE(updated.value(200), true);
    QCOMPARE(row(a).getRemoteId(), 40);
    QCOMPARE(row(a).getTitle(), QStringLiteral("甲的站点版本"));
    QCOMPARE(row(a).getAuthor(), authorName);
    QCOMPARE(row(b).getRemoteId(), 31);
    QCOMPARE(row(b).getTitle(), QStringLiteral("乙的站点版本"));
    // Each post's unsent flag is cleared only by its own answer.
    QVERIFY(!store()->hasUnsentChanges(a));
    QVERIFY(!store()->hasUnsentChanges(b));
    QCOMPARE(storedTitles(), (QStringList { "乙的站点版本", "甲的站点版本" }));
}

void TestSyncEngine::send_oneOfTwoFails_eachOutcomeNamesItsOwnPost_data()
{
    QTest::addColumn<int>("firstReleased");
    QTest::newRow("A's answer first") << 0;
    QTest::newRow("B's failure first") << 1;
}

void TestSyncEngine::send_oneOfTwoFails_eachOutcomeNamesItsOwnPost()
{
    QFETCH(int, firstReleased);
    // Both posts have site ids, so both sends are updates, one to /30 and one to /31.
    const int a = storePost("甲", 30);
    const int b = storePost("乙", 31);
    QVERIFY(store()->setUnsentChanges(a, true));
    QVERIFY(store()->setUnsentChanges(b, true));
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    server.enqueueFor(
        postsPath + "/30", TestServer::Response::held(200, sitePost(30, "甲的站点版本")));
    // The update to /31 is refused with 403 and a code and message.
    server.enqueueFor(postsPath + "/31",
        TestServer::Response::held(403, R"({"code":"rest_cannot_edit","message":"不允许编辑"})"));
    SyncEngine engine(api(), store(), 1);
    QSignalSpy sent(&engine, &SyncEngine::postSent);
    QSignalSpy failed(&engine, &SyncEngine::sendFailed);

    engine.send(row(a), 100);
    QTRY_COMPARE(server.heldCount(), 1);
    engine.send(row(b), 200);
    QTRY_COMPARE(server.heldCount(), 2);
    // Either the success or the failure is released first, depending on the row.
    server.releaseHeldAt(firstReleased);
    // Exactly one outcome after one release, whether it is a success or a failure.
    QTRY_COMPARE(sent.size() + failed.size(), 1);
    server.releaseHeld();
    QTRY_COMPARE(sent.size() + failed.size(), 2);

    // Only the first post was sent, under its own tag 100; the failure carries tag 200.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.constFirst().at(0).toULongLong(), 100u);
    QCOMPARE(failed.constFirst().at(0).toULongLong(), 200u);
    const QString url = server.baseUrl() + postsPath + "/31";
    // The failure carries the transfer's report, with the address, message and code, then a
    // summary with the status.
    QCOMPARE(failed.constFirst().at(1).toStringList(),
        (QStringList {
            QStringLiteral("网络错误 [403]: Error transferring %1 - server replied: Forbidden\n"
                           "URL: %1\nAPI错误信息: 不允许编辑\n错误代码: rest_cannot_edit")
                .arg(url),
            QStringLiteral("更新文章失败，HTTP错误: 403") }));
    QCOMPARE(row(a).getTitle(), QStringLiteral("甲的站点版本"));
    QVERIFY(!store()->hasUnsentChanges(a));
    // The refused post keeps its local title, its site id and its unsent flag.
    QCOMPARE(row(b).getTitle(), QStringLiteral("乙"));
    QCOMPARE(row(b).getRemoteId(), 31);
    QVERIFY(store()->hasUnsentChanges(b));
}

void TestSyncEngine::send_engineGoneBeforeTheAnswer_nothingIsStored()
{
    // No site id, so the send creates a post.
    const int id = storePost("甲");
    QVERIFY(store()->setUnsentChanges(id, true));
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    // Queued for any path and held until released.
    server.enqueue(TestServer::Response::held(201, sitePost(40, "甲的站点版本")));
    // Spies on the client, which outlives the engine, to learn when the answer arrives.
    QSignalSpy created(api(), &WordPressAPI::postCreated);
    {
        // The engine is destroyed at the end of this block while its request is still held.
        SyncEngine engine(api(), store(), 1);
        engine.send(row(id), 1);
        QTRY_COMPARE(server.heldCount(), 1);
    }

    // The answer reaches the client after the engine is gone.
    server.releaseHeld();
    QVERIFY(created.wait());

    // Nothing of the answer was written: title, site id and unsent flag are as before.
    QCOMPARE(row(id).getTitle(), QStringLiteral("甲"));
    QCOMPARE(row(id).getRemoteId(), -1);
    QVERIFY(store()->hasUnsentChanges(id));
}

void TestSyncEngine::send_postDeletedWhileUnderWay_isNotBroughtBack()
{
    const int id = storePost("甲");
    // A second post that must not be given the answer's site id.
    const int other = storePost("乙");
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    server.enqueue(TestServer::Response::held(201, sitePost(40, "甲的站点版本")));
    SyncEngine engine(api(), store(), 1);
    QSignalSpy sent(&engine, &SyncEngine::postSent);

    // Sends with tag 7, then deletes the row before the answer comes.
    engine.send(row(id), 7);
    QTRY_COMPARE(server.heldCount(), 1);
    // Deleted while the create request is held.
    QVERIFY(store()->deletePost(id));
    server.releaseHeld();
    QVERIFY(sent.wait());

    QCOMPARE(sent.constFirst().at(0).toULongLong(), 7u);
    // Argument 1 is the stored post, with id -1 because no row was brought back.
    QCOMPARE(sent.constFirst().at(1).value<Post>().getId(), -1);
    // Argument 2 is the site's version, with the site id the answer gave.
    QCOMPARE(sent.constFirst().at(2).value<Post>().getRemoteId(), 40);
    QCOMPARE(storedTitles(), QStringList { "乙" });
    bool found = false;
    QCOMPARE(store()->findPostIdByRemoteId(firstSite, 40, &found), -1);
    // The other post did not receive the answer's site id either.
    QCOMPARE(row(other).getRemoteId(), -1);
}

void TestSyncEngine::send_whileUnderWay_isKnownToBeSending()
{
    const int id = storePost("甲");
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    server.enqueue(TestServer::Response::held(201, sitePost(40, "甲")));
    SyncEngine engine(api(), store(), 1);
    QSignalSpy sent(&engine, &SyncEngine::postSent);

    // The send is known as under way from the moment send returns, before the server holds it.
    engine.send(row(id), 7);
    // By local id for a stored post, by tag for one never stored.
    QVERIFY(engine.isSending(id, 99));
    // A post never stored with another tag is not taken as this send.
    QVERIFY(!engine.isSending(-1, 99));
    // A different local id does not match even when the tag does, since a stored post is matched
    // by its id.
    QVERIFY(!engine.isSending(id + 1, 7));
    QTRY_COMPARE(server.heldCount(), 1);
    server.releaseHeld();
    QVERIFY(sent.wait());
    // Waited for, as the engine may finish its bookkeeping only after postSent.
    QTRY_VERIFY(!engine.isSending(id, 7));
}

void TestSyncEngine::send_fetchMeanwhileStoredTheNewSitePost_leavesOneRow()
{
    const int id = storePost("甲");
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    // The create answer is held while a fetch runs.
    server.enqueueFor(postsPath, TestServer::Response::held(201, sitePost(40, "甲")));
    SyncEngine engine(api(), store(), 1);
    QSignalSpy sent(&engine, &SyncEngine::postSent);
    QSignalSpy fetched(&engine, &SyncEngine::fetchFinished);

    engine.send(row(id), 7);
    QTRY_COMPARE(server.heldCount(), 1);
    // The site has the new post already, and a fetch brings it before the create's answer.
    enqueueFetch(server, { sitePost(40, "甲") });
    // The fetch stores site post 40 as a new row while the create is still held.
    engine.fetch();
    QVERIFY(fetched.wait());
    // Two rows for a moment: the local post and the fetched copy.
    QCOMPARE(storedTitles().size(), 2);
    server.releaseHeld();
    QVERIFY(sent.wait());

    // The create's answer leaves one row, so the fetched copy does not remain beside the local
    // post.
    QCOMPARE(storedTitles(), QStringList { "甲" });
    QCOMPARE(store()->findPostIdByRemoteId(firstSite, 40), id);
}

void TestSyncEngine::send_postNeverStored_getsItsFirstRow()
{
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    // Answered at once, with site id 60 and the site's title.
    server.enqueue(TestServer::Response::json(201, sitePost(60, "站点上的版本")));
    SyncEngine engine(api(), store(), 1);
    QSignalSpy sent(&engine, &SyncEngine::postSent);
    Post post(-1, QStringLiteral("还没保存过"), QStringLiteral("正文"), QString(),
        QDateTime(QDate(2024, 3, 5), QTime(9, 30)), authorName, PostStatus::Published);
    post.setFeaturedImageUrl(QStringLiteral("https://img.example.org/n.png"));

    // The post has no local id; the engine must store it to record the answer.
    engine.send(post, 3);
    QVERIFY(sent.wait());

    // The stored post in the signal has the local id of its new row.
    const Post stored = sent.constFirst().at(1).value<Post>();
    QVERIFY(stored.getId() > 0);
    const QList<Post> rows = store()->getAllPosts(firstSite, false);
    // A single row: the one made for the answer.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.constFirst().getId(), stored.getId());
    QCOMPARE(row(stored.getId()).getRemoteId(), 60);
    QCOMPARE(row(stored.getId()).getTitle(), QStringLiteral("站点上的版本"));
    // The answer has no author name or image address, so the ones the post was sent with are kept.
    QCOMPARE(row(stored.getId()).getAuthor(), authorName);
    QCOMPARE(
        row(stored.getId()).getFeaturedImageUrl(), QStringLiteral("https://img.example.org/n.png"));
}

void TestSyncEngine::send_answerTheStoreRefuses_isToldAsSuchNeverAsSent_data()
{
    QTest::addColumn<int>("remoteIdBefore");
    // A post the site has not seen, so the send creates one.
    QTest::newRow("new post") << -1;
    QTest::newRow("update") << 60;
}

void TestSyncEngine::send_answerTheStoreRefuses_isToldAsSuchNeverAsSent()
{
    QFETCH(int, remoteIdBefore);
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    // Either way the site answers with site id 60.
    server.enqueue(TestServer::Response::json(201, sitePost(60, "站点上的版本")));
    const int id = storePost("本地文章", remoteIdBefore);
    // Set before the trigger, which blocks updates to posts.
    QVERIFY(store()->setUnsentChanges(id, true));
    // The store takes nothing more from here on, as a full disk would.
    QSqlQuery refuse(QSqlDatabase::database());
    QVERIFY(refuse.exec(QStringLiteral("CREATE TRIGGER refuse_writes BEFORE UPDATE ON posts "
                                       "BEGIN SELECT RAISE(ABORT, 'disk refused'); END")));
    // The trigger now aborts every update of a post row, with the text matched below.
    SyncEngine engine(api(), store(), 1);
    QSignalSpy sent(&engine, &SyncEngine::postSent);
    QSignalSpy failed(&engine, &SyncEngine::sendFailed);

    engine.send(row(id), 5);
    QVERIFY(failed.wait());

    QVERIFY(sent.isEmpty());
    // The store's last error, which the failure message must include.
    const QString reason = store()->lastErrorText();
    QVERIFY2(reason.contains(QStringLiteral("disk refused")), qPrintable(reason));
    QCOMPARE(failed.constFirst().at(0).toULongLong(), 5u);
    // The message gives the site id that was received and the store's error, and says what to do
    // before sending again.
    QCOMPARE(failed.constFirst().at(1).toStringList(),
        QStringList { QStringLiteral("站点已收到这篇文章（远程ID: 60），但本机未能保存站点的回复：%1\n"
                                     "本机的文章没有记下站点上的这份副本。请先获取文章，再同步这篇"
                                     "文章，否则站点上会多出一份。")
                          .arg(reason) });
    // Nothing of the answer half-stored: the row is as it was, its changes still unsent.
    QCOMPARE(row(id).getRemoteId(), remoteIdBefore);
    QCOMPARE(row(id).getTitle(), QStringLiteral("本地文章"));
    // The unsent flag stays on, so the post is still shown as unsent.
    QVERIFY(store()->hasUnsentChanges(id));
}

void TestSyncEngine::send_thinAnswer_neverWipesTheLocalPost_data()
{
    QTest::addColumn<int>("remoteIdBefore");
    QTest::addColumn<TestServer::Response>("answer");
    QTest::addColumn<int>("remoteIdAfter"); // 0: the send fails
    // Empty answer bodies, for a create and for an update: neither names an id, so the send fails.
    QTest::newRow("new post, {}") << -1 << TestServer::Response::thin(201) << 0;
    QTest::newRow("update, {}") << 12 << TestServer::Response::thin(200) << 0;
    // Answers holding only an id are taken, and the local fields are kept since the answer has no
    // others.
    QTest::newRow("new post, id alone") << -1 << TestServer::Response::thin(201, 7) << 7;
    QTest::newRow("update, id alone") << 12 << TestServer::Response::thin(200, 12) << 12;
}

void TestSyncEngine::send_thinAnswer_neverWipesTheLocalPost()
{
    QFETCH(int, remoteIdBefore);
    QFETCH(TestServer::Response, answer);
    QFETCH(int, remoteIdAfter);
    Post post(-1, QStringLiteral("我的标题"), QStringLiteral("我写的正文"),
        QStringLiteral("我的摘要"), QDateTime(QDate(2024, 3, 5), QTime(9, 30)), authorName,
        PostStatus::Published);
    post.setRemoteId(remoteIdBefore);
    post.setCategories({ QStringLiteral("随笔") });
    post.setTags({ QStringLiteral("Qt") });
    QVERIFY(store()->savePost(firstSite, post));
    // Marked unsent, so the checks below show whether the answer cleared the flag.
    QVERIFY(store()->setUnsentChanges(post.getId(), true));
    // The terms are the site's already: nothing but the post goes out.
    QVERIFY(
        store()->setCategoryRemoteId(store()->getAllCategories(firstSite).constFirst().getId(), 3));
    // With site ids on both terms, no term request comes before the post request.
    QVERIFY(store()->setTagRemoteId(store()->getAllTags(firstSite).constFirst().getId(), 8));
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    // The only answer queued, for the post request.
    server.enqueue(answer);
    SyncEngine engine(api(), store(), 1);
    QSignalSpy sent(&engine, &SyncEngine::postSent);
    QSignalSpy failed(&engine, &SyncEngine::sendFailed);

    engine.send(row(post.getId()), 9);
    // Waits for either outcome, since the row decides which one comes.
    QTRY_COMPARE(sent.size() + failed.size(), 1);

    const Post stored = row(post.getId());
    QCOMPARE(stored.getTitle(), QStringLiteral("我的标题"));
    QCOMPARE(stored.getContent(), QStringLiteral("我写的正文"));
    QCOMPARE(stored.getExcerpt(), QStringLiteral("我的摘要"));
    QCOMPARE(stored.getPublishDate(), QDateTime(QDate(2024, 3, 5), QTime(9, 30)));
    QCOMPARE(stored.getCategories(), QStringList { "随笔" });
    QCOMPARE(stored.getTags(), QStringList { "Qt" });
    QCOMPARE(stored.getAuthor(), authorName);
    // An answer that names no status leaves the post published, as it was sent.
    QCOMPARE(stored.getStatus(), PostStatus::Published);
    QCOMPARE(storedTitles(), QStringList { "我的标题" });
    // A row whose expected site id is 0 expects the send to fail.
    if (remoteIdAfter == 0) {
        QCOMPARE(failed.constFirst().at(1).toStringList(),
            QStringList { "无法识别站点的回复：其中没有有效的文章ID。本地文章保持不变。" });
        QCOMPARE(stored.getRemoteId(), remoteIdBefore);
        QVERIFY(store()->hasUnsentChanges(post.getId()));
    } else {
        // A thin answer with an id counts as sent: the site id is taken and the flag cleared.
        QCOMPARE(failed.size(), 0);
        QCOMPARE(stored.getRemoteId(), remoteIdAfter);
        QVERIFY(!store()->hasUnsentChanges(post.getId()));
    }
}

// ---- Sites ----

void TestSyncEngine::fetch_twoSitesAtOnce_eachStoresInItsOwnSite_data()
{
    QTest::addColumn<QStringList>("held"); // the first site's answers held back
    // The first site's term lists are held, so its posts come while the other site is busy.
    QTest::newRow("term lists") << QStringList { categoriesPath, tagsPath };
    // Only the first site's posts are held, so its merge runs after the other site's.
    QTest::newRow("posts") << QStringList { postsPath };
}

// Two sites fetched at once, each answer arriving while the other site is busy: what each one
// sends is stored in its own site, under its own site ids, and nothing in the other.
void TestSyncEngine::fetch_twoSitesAtOnce_eachStoresInItsOwnSite()
{
    QFETCH(QStringList, held);
    // Adds a second site and gives back its id.
    const int second = store()->addSite(Site());
    TestServer first;
    TestServer other;
    QVERIFY(first.listen());
    QVERIFY(other.listen());
    // Each site has its own server and client, so the two fetches are independent transfers.
    useServer(client, first);
    // A second client, pointed at the second server below.
    std::unique_ptr<WordPressAPI> otherClient;
    useServer(otherClient, other);
    const QMap<QString, QByteArray> answers {
        { postsPath, listOf({ sitePost(11, "甲站文章", { 4 }) }) },
        { categoriesPath, listOf({ term(4, "旅行") }) },
        { tagsPath, listOf({}) },
    };
    // Each answer goes to its own path; held ones wait for releaseHeld.
    for (auto answer = answers.cbegin(); answer != answers.cend(); ++answer)
        first.enqueueFor(answer.key(),
            held.contains(answer.key()) ? TestServer::Response::held(200, answer.value())
                                        : TestServer::Response::json(200, answer.value()));
    // The second site uses the same site ids for post and category, with a different category
    // name.
    enqueueFetch(other, { sitePost(11, "乙站文章", { 4 }) }, { term(4, "美食") });
    SyncEngine engine(api(), store(), 1);
    SyncEngine otherEngine(otherClient.get(), store(), second);
    QSignalSpy finished(&engine, &SyncEngine::fetchFinished);
    QSignalSpy otherFinished(&otherEngine, &SyncEngine::fetchFinished);

    engine.fetch();
    // The first fetch is stopped at the held answers before the second fetch starts.
    QTRY_COMPARE(first.heldCount(), held.size());
    // Runs to the end while the first site's answers are still held.
    otherEngine.fetch();
    QVERIFY(otherFinished.wait());
    // The first fetch resumes only now, after the second site's rows exist.
    first.releaseHeld();
    QTRY_COMPARE(finished.size(), 1);

    QCOMPARE(errorsOfFetch(finished, 1), QStringList());
    QCOMPARE(titlesOfSite(1), QStringList { "甲站文章" });
    QCOMPARE(titlesOfSite(second), QStringList { "乙站文章" });
    QCOMPARE(row(store()->findPostIdByRemoteId(1, 11)).getCategories(), QStringList { "旅行" });
    QCOMPARE(row(store()->findPostIdByRemoteId(second, 11)).getCategories(),
        QStringList { "美食" });
    // The first site's term has its site id recorded in that site only.
    QCOMPARE(remoteIdIn("categories", "旅行", 1), 4);
    // The term is missing from the second site, so -1 shows nothing leaked across.
    QCOMPARE(remoteIdIn("categories", "旅行", second), -1);
    QCOMPARE(remoteIdIn("categories", "美食", 1), -1);
}

void TestSyncEngine::send_otherSitesTermsMeanwhile_answerStoredInThePostsOwnSite_data()
{
    QTest::addColumn<QString>("heldPath"); // the answer on its way while the other site is busy
    QTest::addColumn<bool>("storedBefore");

    // The term creation answer is held while the other site's terms are added.
    QTest::newRow("term made on the site") << categoriesPath << true;
    QTest::newRow("post sent") << postsPath << true;
    // The post was never stored, so the answer itself must make its row, in site 1.
    QTest::newRow("post never stored") << postsPath << false;
}

// The second site has a term with the first site's new term name, and another one under the
// site id the first site gives it: neither may take the answer's term.
void TestSyncEngine::send_otherSitesTermsMeanwhile_answerStoredInThePostsOwnSite()
{
    QFETCH(QString, heldPath);
    QFETCH(bool, storedBefore);
    const int second = store()->addSite(Site());
    Post post(-1, QStringLiteral("甲"), QStringLiteral("正文"), QString(),
        QDateTime(QDate(2024, 3, 5), QTime(9, 30)), authorName, PostStatus::Published);
    post.setCategories({ QStringLiteral("新分类") });
    // The post is stored in site 1 before the send only in the first two rows.
    if (storedBefore)
        QVERIFY(store()->savePost(1, post, {}));
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    // Queues an answer for a path, held if it is the path chosen for this row.
    const auto answer = [&](const QString &path, int status, const QByteArray &body) {
        server.enqueueFor(path,
            path == heldPath ? TestServer::Response::held(status, body)
                             : TestServer::Response::json(status, body));
    };
    // The new term gets site id 21 in site 1.
    answer(categoriesPath, 201, term(21, "新分类"));
    answer(postsPath, 201, sitePost(40, "甲", { 21 }));
    SyncEngine engine(api(), store(), 1);
    QSignalSpy sent(&engine, &SyncEngine::postSent);
    QSignalSpy failed(&engine, &SyncEngine::sendFailed);

    engine.send(post, 7);
    // Waits for the held answer before the second site's terms are added.
    QTRY_COMPARE(server.heldCount(), 1);
    // In the second site, one term has the same name and no site id, and another has id 21.
    for (const auto &[name, remoteId] :
        { std::pair { "新分类", 0 }, std::pair { "乙站的分类", 21 } }) {
        Category category(-1, QString::fromUtf8(name));
        QVERIFY(store()->saveCategory(second, category));
        // A zero id means that term gets no site id recorded.
        if (remoteId)
            QVERIFY(store()->setCategoryRemoteId(category.getId(), remoteId));
    }
    // Now the answer arrives, with the other site's terms in place.
    server.releaseHeld();
    QVERIFY(sent.wait());

    QCOMPARE(failed.size(), 0);
    const Post stored = sent.constLast().at(1).value<Post>();
    QVERIFY(stored.getId() > 0);
    // A post stored before keeps its own row rather than getting a new one.
    if (storedBefore)
        QCOMPARE(stored.getId(), post.getId());
    // The answer's row belongs to site 1, the site the engine was made for.
    QCOMPARE(store()->siteOfPost(stored.getId()), 1);
    QCOMPARE(sent.constLast().at(2).value<Post>().getRemoteId(), 40);
    QCOMPARE(row(stored.getId()).getRemoteId(), 40);
    QCOMPARE(row(stored.getId()).getCategories(), QStringList { "新分类" });
    QVERIFY(!store()->hasUnsentChanges(stored.getId()));
    // The site id 21 goes to the term of the post's own site.
    QCOMPARE(remoteIdIn("categories", "新分类", 1), 21);
    QCOMPARE(remoteIdIn("categories", "新分类", second), 0);
    QCOMPARE(remoteIdIn("categories", "乙站的分类", second), 21);
    QCOMPARE(remoteIdIn("categories", "乙站的分类", 1), -1);
    // The second site gets no posts from the answer.
    QCOMPARE(titlesOfSite(second), QStringList());
}

void TestSyncEngine::send_postOfAnotherSite_isNotSent_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("send") << 0;
    QTest::newRow("send overwriting") << 1;
    QTest::newRow("send as new") << 2;
}

void TestSyncEngine::send_postOfAnotherSite_isNotSent()
{
    QFETCH(int, how);
    // The post belongs to the first site and has site id 40.
    const int local = storePost("甲", 40);
    // The engine below is made for this second site, not for the post's site.
    const int second = store()->addSite(Site());
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    // Sends from the second site, which the post does not belong to.
    SyncEngine engine(api(), store(), second);
    QSignalSpy failed(&engine, &SyncEngine::sendFailed);

    const Post post = row(local);
    // Each send variant, plain, overwriting and as new, is refused in the same way.
    if (how == 0)
        engine.send(post, 5);
    else if (how == 1)
        engine.sendOverwriting(post, 5);
    else
        engine.sendAsNew(post, 5);
    QCOMPARE(failed.size(), 0); // from the event loop, as the caller connects after the call
    QVERIFY(failed.wait());

    // The failure carries the tag passed with the send.
    QCOMPARE(failed.constLast().at(0).toULongLong(), 5u);
    QCOMPARE(failed.constLast().at(1).toStringList(),
        QStringList { "这篇文章属于另一个站点，没有发送到当前站点。" });
    // No request reached the server.
    QCOMPARE(server.requestCount(), 0);
    // The refused send is not left recorded as under way.
    QVERIFY(!engine.isSending(local, 5));
}

QUILLMATE_TEST_MAIN(TestSyncEngine)
#include "tst_syncengine.moc"
