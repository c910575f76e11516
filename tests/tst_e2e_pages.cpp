/*
 * Tests against a running WordPress sandbox that pages travel both ways with their parent and menu
 * order, that fetched posts and pages land in separate local lists, and that deleting a page
 * remotely moves it to the site's trash. Each test starts from a renewed sandbox, saves rows
 * through the local store, sends them with SandboxSync::sync, and checks the result in the site's
 * own edit view rather than in the local row. The client and engine members are references to the
 * sandbox's owning pointers, so they always reach whatever objects the sandbox holds at the time
 * of use.
 */
#include "api/apirequest.h"
#include "api/wordpressapi.h"
#include "storage/databasemanager.h"
#include "sync/syncengine.h"
#include "testenv.h"
#include "testserver.h"
#include "sandboxsync.h"
#include "wordpresssandbox.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Pages on a real WordPress site: a page with a parent is created, updated and fetched back;
// posts and pages never mix in the lists; a page goes to the site's trash from its own route.
class TestE2ePages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void pageWithParent_isCreatedUpdatedAndFetchedBack();
    void postsAndPages_neverMixInTheLists();
    void deletedPage_goesToTheSitesTrash();

private:
    QJsonObject editView(int pageId) const;
    // True only when the sandbox fetch succeeds and also reports no errors, so a fetch that
    // returns true with per-item errors still fails the test.
    bool fetch();
    // Sends as the window does; the stored row, id -1 when no answer came.
    Post sync(const Post &post);
    // Passes 0 and -1 as the paging arguments and keeps only the titles, in the order the store
    // lists them.
    static QStringList titles(DatabaseManager::PostList list, const QString &search = QString());

    SandboxSync sandbox;
    WordPressSandbox &site = sandbox.site;
    // A reference to the sandbox's unique_ptr rather than to the client, so it follows any
    // replacement the sandbox makes.
    std::unique_ptr<WordPressAPI> &client = sandbox.client;
    std::unique_ptr<SyncEngine> &engine = sandbox.engine;
    DatabaseManager *store() const { return DatabaseManager::instance(); }
};

namespace {

// Sixty seconds in milliseconds.
constexpr int siteTimeout = 60 * 1000;
// Local site id that every save, lookup and list in this file uses.
constexpr int siteId = 1;

// The page is dated a day earlier so that it is not a future date, which the site would schedule
// instead of publishing; a parent of 0 means top level.
Post newPage(const QString &title, int parent, int order)
{
    Post page(-1, title, QStringLiteral("<p>%1</p>").arg(title), QString(),
        QDateTime::currentDateTime().addDays(-1), QString(), PostStatus::Published);
    page.setType(PostType::Page);
    page.setParentId(parent);
    page.setMenuOrder(order);
    return page;
}

int intOf(const QJsonObject &object, const char *name)
{
    // The -100 fallback cannot equal 0 or a real id, so a missing "parent" yields -100 and fails a
    // comparison against 0 instead of passing by accident.
    return object.value(QLatin1String(name)).toInt(-100);
}

} // namespace

void TestE2ePages::initTestCase()
{
    QVERIFY2(sandbox.start(), qPrintable(sandbox.errorString()));
}

void TestE2ePages::init()
{
    // Runs before each test.
    sandbox.renew();
}

void TestE2ePages::cleanupTestCase()
{
    QVERIFY2(sandbox.stop(), qPrintable(sandbox.errorString()));
}

QJsonObject TestE2ePages::editView(int pageId) const
{
    return sandbox.editView(QStringLiteral("pages"), pageId);
}

bool TestE2ePages::fetch()
{
    QStringList errors;
    return sandbox.fetch(&errors) && errors.isEmpty();
}

Post TestE2ePages::sync(const Post &post)
{
    return sandbox.sync(post);
}

QStringList TestE2ePages::titles(DatabaseManager::PostList list, const QString &search)
{
    QStringList result;
    for (const DatabaseManager::ListedPost &listed :
        DatabaseManager::instance()->listPostsPage(siteId, list, 0, -1, search))
        result.append(listed.title);
    return result;
}

void TestE2ePages::pageWithParent_isCreatedUpdatedAndFetchedBack()
{
    // The parent is synced first so that its remote id exists before the child names it.
    Post parent = newPage(QStringLiteral("关于我们"), 0, 0);
    QVERIFY(store()->savePost(siteId, parent));
    const Post parentStored = sync(parent);
    QVERIFY(parentStored.hasRemoteId());
    // A "page" type on the site shows that the row went to the pages route and not the posts
    // route.
    QCOMPARE(editView(parentStored.getRemoteId()).value(QLatin1String("type")).toString(),
        QStringLiteral("page"));

    // The child's parent is the parent's remote id, not its local row id.
    Post child = newPage(QStringLiteral("团队"), parentStored.getRemoteId(), 3);
    QVERIFY(store()->savePost(siteId, child));
    Post stored = sync(child);
    QVERIFY(stored.hasRemoteId());
    QCOMPARE(stored.getType(), PostType::Page);
    QJsonObject onSite = editView(stored.getRemoteId());
    QCOMPARE(intOf(onSite, "parent"), parentStored.getRemoteId());
    QCOMPARE(intOf(onSite, "menu_order"), 3);

    // Updated: to the top level, another order and title.
    stored.setTitle(QStringLiteral("我们的团队"));
    stored.setParentId(0);
    stored.setMenuOrder(5);
    // Saved locally before syncing; sync returns the row as stored after the answer, and that row
    // replaces stored so the next steps use its ids.
    QVERIFY(store()->savePost(siteId, stored));
    stored = sync(stored);
    QVERIFY(stored.hasRemoteId());
    onSite = editView(stored.getRemoteId());
    QCOMPARE(onSite.value(QLatin1String("title")).toObject().value(QLatin1String("raw")).toString(),
        QStringLiteral("我们的团队"));
    QCOMPARE(intOf(onSite, "parent"), 0);
    QCOMPARE(intOf(onSite, "menu_order"), 5);

    // Moved back under its parent on the site: the fetch brings that to the same row.
    QCOMPARE(site.post(QStringLiteral("wp/v2/pages/%1").arg(stored.getRemoteId()),
                     QJsonDocument(QJsonObject {
                         { "parent", parentStored.getRemoteId() }, { "menu_order", 9 } }))
                 .status,
        200);
    QVERIFY(fetch());
    // Equal ids show that the fetch updated the existing row rather than adding a second one for
    // the same remote page.
    const int localId = store()->findPostIdByRemoteId(siteId, stored.getRemoteId(), PostType::Page);
    QCOMPARE(localId, stored.getId());
    const Post fetched = store()->getPostById(localId);
    QCOMPARE(fetched.getType(), PostType::Page);
    QCOMPARE(fetched.getParentId(), parentStored.getRemoteId());
    QCOMPARE(fetched.getMenuOrder(), 9);
    // The title is unchanged because the site edit sent only the parent and the order.
    QCOMPARE(fetched.getTitle(), QStringLiteral("我们的团队"));
}

void TestE2ePages::postsAndPages_neverMixInTheLists()
{
    // Creates items directly through the REST API, bypassing the app; 201 is the "created" answer.
    const auto make = [this](const char *route, const QString &title, const char *status) {
        const WordPressSandbox::Reply reply = site.post(QLatin1String(route),
            QJsonDocument(QJsonObject { { "title", title }, { "status", status },
                { "content", QStringLiteral("<p>灯塔</p>") } }));
        return reply.status == 201;
    };
    // One published item and one draft of each type, all sharing a search word, so that every list
    // can be filtered down to exactly these rows.
    QVERIFY(make("wp/v2/posts", QStringLiteral("灯塔文章"), "publish"));
    QVERIFY(make("wp/v2/posts", QStringLiteral("灯塔草稿"), "draft"));
    QVERIFY(make("wp/v2/pages", QStringLiteral("灯塔页面"), "publish"));
    QVERIFY(make("wp/v2/pages", QStringLiteral("灯塔页面草稿"), "draft"));

    QVERIFY(fetch());
    // The published page is absent here, which shows that pages stay out of the post lists.
    QCOMPARE(titles(DatabaseManager::PostList::Published, QStringLiteral("灯塔")),
        QStringList { "灯塔文章" });
    QCOMPARE(titles(DatabaseManager::PostList::Drafts, QStringLiteral("灯塔")),
        QStringList { "灯塔草稿" });
    // The Pages list holds both pages whatever their status; it is sorted because its order is not
    // part of the check.
    QStringList pages = titles(DatabaseManager::PostList::Pages, QStringLiteral("灯塔"));
    pages.sort();
    QCOMPARE(pages, (QStringList { "灯塔页面", "灯塔页面草稿" }));
    // The count must agree with the listing.
    QCOMPARE(store()->countPosts(siteId, DatabaseManager::PostList::Pages, QStringLiteral("灯塔")),
        2);

    // A second fetch keeps one row each.
    QVERIFY(fetch());
    // The first fetch added one row per remote item, so the same sizes show that a repeat fetch
    // matched the existing rows.
    QCOMPARE(titles(DatabaseManager::PostList::Published, QStringLiteral("灯塔")).size(), 1);
    QCOMPARE(titles(DatabaseManager::PostList::Pages, QStringLiteral("灯塔")).size(), 2);
}

void TestE2ePages::deletedPage_goesToTheSitesTrash()
{
    Post page = newPage(QStringLiteral("将删除的页面"), 0, 0);
    QVERIFY(store()->savePost(siteId, page));
    const Post stored = sync(page);
    QVERIFY(stored.hasRemoteId());

    // The local row goes first; PostType::Page is passed so that deleteRemote uses the page route.
    QVERIFY(store()->deletePost(stored.getId()));
    // Spies are attached before the call so that neither outcome can be missed.
    QSignalSpy deleted(engine.get(), &SyncEngine::remoteDeleted);
    QSignalSpy failed(engine.get(), &SyncEngine::deleteFailed);
    engine->deleteRemote(stored.getId(), stored.getRemoteId(), PostType::Page);
    // Waiting for either signal lets a failure end the wait at once instead of running into the
    // timeout.
    QVERIFY(QTest::qWaitFor([&] { return !deleted.isEmpty() || !failed.isEmpty(); }, siteTimeout));
    QCOMPARE(failed.size(), 0);
    // A "trash" status means the page was moved to the trash, not removed for good.
    QCOMPARE(editView(stored.getRemoteId()).value(QLatin1String("status")).toString(),
        QStringLiteral("trash"));
}

QUILLMATE_TEST_MAIN(TestE2ePages)
#include "tst_e2e_pages.moc"
