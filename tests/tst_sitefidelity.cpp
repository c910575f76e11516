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
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

using StoreTesting::firstSite;

// The site as the user left it, against a scripted server: who may see a post, its terms, its
// featured image and its date go back as the user left them; a post changed or deleted on the
// site is not overwritten without a word; a term renamed on the site is renamed here. The test
// runs with TZ=Asia/Kolkata (+05:30) while the scripted site keeps +08:00, so every time shown
// here has been converted from the site's UTC value.

namespace {

QString storeFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/quillmate.db");
}

QString postsPath()
{
    return QStringLiteral("/wp-json/wp/v2/posts");
}

QJsonObject bodyOf(const TestServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

QDateTime utc(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

// A post as the site answers for it: its own clock at +08:00 in "date", UTC in the *_gmt ones.
QByteArray siteReply(int remoteId, const QString &title, const QString &status,
    const QDateTime &dateUtc, const QDateTime &modifiedUtc, int featuredMedia = 0)
{
    const QString siteClock = QStringLiteral("yyyy-MM-ddTHH:mm:ss");
    const QJsonObject object { { "id", remoteId },
        { "date", dateUtc.addSecs(8 * 3600).toUTC().toString(siteClock) },
        { "date_gmt", dateUtc.toString(siteClock) },
        { "modified", modifiedUtc.addSecs(8 * 3600).toUTC().toString(siteClock) },
        { "modified_gmt", modifiedUtc.toString(siteClock) },
        { "title", QJsonObject { { "raw", title }, { "rendered", title } } },
        { "content", QJsonObject { { "raw", "站点正文" } } },
        { "excerpt", QJsonObject { { "raw", "站点摘要" } } }, { "author", 1 }, { "status", status },
        { "featured_media", featuredMedia }, { "categories", QJsonArray() },
        { "tags", QJsonArray() } };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A post stored as a fetch of the site's post 9 leaves it.
Post siteCopy(const QString &siteStatus, PostStatus status = PostStatus::Draft)
{
    Post post(-1, QStringLiteral("本地标题"), QStringLiteral("本地正文"), QString(),
        QDateTime(QDate(2026, 3, 1), QTime(17, 30)), QStringLiteral("作者甲"), status);
    post.setRemoteId(9);
    post.setSiteStatus(siteStatusFromWord(siteStatus));
    post.setSiteModified(utc(2026, 3, 2, 10, 0));
    return post;
}

} // namespace

class TestSiteFidelity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void send_keepsWhoMaySeeThePost_data();
    void send_keepsWhoMaySeeThePost();
    void send_termsAndFeaturedImage_data();
    void send_termsAndFeaturedImage();
    void send_dateGoesOutInUtc();

    void fetch_readsTheSitesUtcTimesAndKeepsTheSiteFields();
    void answer_scheduledPost_keepsTheSiteStatusAndTime();
    void store_keepsTheSiteFieldsAcrossARestart();
    void store_olderFile_keepsEveryPostTermAndLink();

    void sync_checksTheSiteFirst_data();
    void sync_checksTheSiteFirst();
    void sync_updateOfDeletedPost_reportsItMissing();
    void takeSiteVersion_storesTheSitesPostOnTheRow();
    void sendAsNew_createsThePostAgainOnItsRow();

    void fetch_termRenamedOnTheSite_isRenamedHere();

private:
    WordPressAPI *api()
    {
        if (!client)
            useSite(client, QString());
        return client.get();
    }
    std::unique_ptr<WordPressAPI> client;
    void useServer(const TestServer &server);
    DatabaseManager *store() const { return DatabaseManager::instance(); }
};

void TestSiteFidelity::initTestCase()
{
    QCOMPARE(qgetenv("TZ"), QByteArray("Asia/Kolkata"));
}

void TestSiteFidelity::init()
{
    store()->close();
    QFile::remove(storeFile());
    QVERIFY(store()->initialize());
    client.reset();
}

void TestSiteFidelity::cleanup()
{
    client.reset();
}

void TestSiteFidelity::useServer(const TestServer &server)
{
    useSite(client, server.baseUrl(), QStringLiteral("editor"), QStringLiteral("secret"));
}

void TestSiteFidelity::send_keepsWhoMaySeeThePost_data()
{
    QTest::addColumn<QString>("siteStatus");
    QTest::addColumn<PostStatus>("status");
    QTest::addColumn<QString>("sent");

    // The draft box decides, except that who may see a private, pending or scheduled post is
    // the site's to keep.
    QTest::newRow("private stays private") << "private" << PostStatus::Published << "private";
    QTest::newRow("private stays private, draft box ticked")
        << "private" << PostStatus::Draft << "private";
    QTest::newRow("pending stays pending") << "pending" << PostStatus::Published << "pending";
    QTest::newRow("a site draft still ticked stays a draft")
        << "draft" << PostStatus::Draft << "draft";
    QTest::newRow("a site draft with its box cleared is published")
        << "draft" << PostStatus::Published << "publish";
    QTest::newRow("published on the site, draft box ticked")
        << "publish" << PostStatus::Draft << "draft";
    QTest::newRow("scheduled stays scheduled") << "future" << PostStatus::Published << "future";
    QTest::newRow("published here") << "publish" << PostStatus::Published << "publish";
    QTest::newRow("never on the site") << QString() << PostStatus::Published << "publish";
    QTest::newRow("draft never on the site") << QString() << PostStatus::Draft << "draft";
    QTest::newRow("unknown site status") << "trash" << PostStatus::Published << "publish";
}

void TestSiteFidelity::send_keepsWhoMaySeeThePost()
{
    QFETCH(QString, siteStatus);
    QFETCH(PostStatus, status);
    QFETCH(QString, sent);

    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(
        200, siteReply(9, "T", sent, utc(2026, 3, 1, 12, 0), utc(2026, 3, 2, 10, 0))));
    useServer(server);
    Post post = siteCopy(siteStatus, status);
    SyncEngine engine(api(), store(), 1);
    QSignalSpy sentSpy(&engine, &SyncEngine::postSent);
    engine.sendOverwriting(post, 1);
    QVERIFY(sentSpy.wait());

    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(bodyOf(server.requests().at(0)).value("status").toString(), sent);
}

void TestSiteFidelity::send_termsAndFeaturedImage_data()
{
    QTest::addColumn<bool>("update");
    QTest::addColumn<int>("mediaId");
    QTest::addColumn<int>("siteMediaId");
    QTest::addColumn<QByteArray>("expected"); // the members below as sent, "-" when absent

    // An update always says which terms the post has, none included: the site keeps what an
    // update leaves out. The featured image goes out when it changed, 0 removing it.
    QTest::newRow("update, image unchanged") << true << 5 << 5 << QByteArray("[] [] -");
    QTest::newRow("update, image replaced") << true << 7 << 5 << QByteArray("[] [] 7");
    QTest::newRow("update, image removed") << true << 0 << 5 << QByteArray("[] [] 0");
    QTest::newRow("update, image never known") << true << -1 << 5 << QByteArray("[] [] -");
    QTest::newRow("update, first image") << true << 4 << 0 << QByteArray("[] [] 4");
    QTest::newRow("create, image") << false << 7 << -1 << QByteArray("- - 7");
    QTest::newRow("create, no image") << false << 0 << -1 << QByteArray("- - -");
}

void TestSiteFidelity::send_termsAndFeaturedImage()
{
    QFETCH(bool, update);
    QFETCH(int, mediaId);
    QFETCH(int, siteMediaId);
    QFETCH(QByteArray, expected);

    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(update ? 200 : 201,
        siteReply(9, "T", "publish", utc(2026, 3, 1, 12, 0), utc(2026, 3, 2, 10, 0))));
    useServer(server);
    Post post = siteCopy(QStringLiteral("publish"), PostStatus::Published);
    if (!update)
        post.setRemoteId(-1);
    post.setFeaturedMediaId(mediaId);
    post.setSiteFeaturedMediaId(siteMediaId);
    QSignalSpy done(api(), update ? &WordPressAPI::postUpdated : &WordPressAPI::postCreated);
    if (update)
        api()->updatePost(post);
    else
        api()->createPost(post);
    QVERIFY(done.wait());

    const QJsonObject body = bodyOf(server.requests().at(0));
    QStringList members;
    for (const char *name : { "categories", "tags", "featured_media" }) {
        const QJsonValue value = body.value(QLatin1String(name));
        if (value.isUndefined())
            members << QStringLiteral("-");
        else if (value.isArray())
            members << QString::fromUtf8(
                QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        else
            members << QString::number(value.toInt());
    }
    QCOMPARE(members.join(QLatin1Char(' ')).toUtf8(), expected);
}

void TestSiteFidelity::send_dateGoesOutInUtc()
{
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(
        201, siteReply(9, "T", "future", utc(2030, 1, 1, 0, 0), utc(2026, 3, 2, 10, 0))));
    useServer(server);
    // 05:30 on New Year's Day here is midnight UTC.
    Post post(-1, QStringLiteral("新年"), QString(), QString(),
        QDateTime(QDate(2030, 1, 1), QTime(5, 30)), QString(), PostStatus::Published);
    QSignalSpy created(api(), &WordPressAPI::postCreated);
    api()->createPost(post);
    QVERIFY(created.wait());

    QCOMPARE(bodyOf(server.requests().at(0)).value("date_gmt").toString(),
        QStringLiteral("2030-01-01T00:00:00"));
}

void TestSiteFidelity::fetch_readsTheSitesUtcTimesAndKeepsTheSiteFields()
{
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(200,
        "[" + siteReply(9, "私密文章", "private", utc(2026, 3, 1, 12, 0), utc(2026, 3, 2, 10, 0), 5)
            + "]"));
    useServer(server);
    SyncEngine engine(api(), store(), firstSite);
    QSignalSpy received(api(), &WordPressAPI::postsReceived);
    api()->fetchPosts();
    QVERIFY(received.wait());
    const QList<Post> posts = received.at(0).at(0).value<QList<Post>>();
    QCOMPARE(posts.size(), 1);
    QCOMPARE(engine.storeFetchedPosts(posts).stored, 1);

    const Post row = store()->getPostById(store()->findPostIdByRemoteId(firstSite, 9));
    // Noon UTC is 17:30 here; the site's own clock said 20:00.
    QCOMPARE(row.getPublishDate(), utc(2026, 3, 1, 12, 0));
    QCOMPARE(row.getPublishDate().time(), QTime(17, 30));
    QCOMPARE(row.getStatus(), PostStatus::Draft);
    QCOMPARE(siteStatusWord(row.getSiteStatus()), QStringLiteral("private"));
    QCOMPARE(row.getSiteModified(), utc(2026, 3, 2, 10, 0));
    QCOMPARE(row.getFeaturedMediaId(), 5);
    QCOMPARE(row.getSiteFeaturedMediaId(), 5);
}

void TestSiteFidelity::answer_scheduledPost_keepsTheSiteStatusAndTime()
{
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(
        201, siteReply(12, "定时文章", "future", utc(2030, 1, 1, 0, 0), utc(2026, 3, 2, 10, 0))));
    useServer(server);
    SyncEngine engine(api(), store(), firstSite);
    Post post(-1, QStringLiteral("定时文章"), QStringLiteral("正文"), QString(),
        QDateTime(QDate(2030, 1, 1), QTime(5, 30)), QStringLiteral("作者甲"),
        PostStatus::Published);
    QVERIFY(store()->savePost(firstSite, post));
    QSignalSpy sent(&engine, &SyncEngine::postSent);
    engine.send(post, 1);
    QVERIFY(sent.wait());

    const Post row = store()->getPostById(post.getId());
    QCOMPARE(row.getRemoteId(), 12);
    QCOMPARE(siteStatusWord(row.getSiteStatus()), QStringLiteral("future"));
    QCOMPARE(row.getStatus(), PostStatus::Draft);
    QCOMPARE(row.getPublishDate(), utc(2030, 1, 1, 0, 0));
    QCOMPARE(row.getSiteModified(), utc(2026, 3, 2, 10, 0));
}

void TestSiteFidelity::store_keepsTheSiteFieldsAcrossARestart()
{
    Post post = siteCopy(QStringLiteral("pending"));
    post.setFeaturedMediaId(7);
    post.setSiteFeaturedMediaId(5);
    QVERIFY(store()->savePost(firstSite, post));
    store()->close();
    QVERIFY(store()->initialize());

    const Post row = store()->getPostById(post.getId());
    QCOMPARE(siteStatusWord(row.getSiteStatus()), QStringLiteral("pending"));
    QCOMPARE(row.getSiteModified(), utc(2026, 3, 2, 10, 0));
    QCOMPARE(row.getFeaturedMediaId(), 7);
    QCOMPARE(row.getSiteFeaturedMediaId(), 5);
    const QList<DatabaseManager::ListedPost> listed = store()->listPosts(firstSite, false);
    QCOMPARE(listed.size(), 1);
    QCOMPARE(siteStatusWord(listed.at(0).siteStatus), QStringLiteral("pending"));
}

void TestSiteFidelity::store_olderFile_keepsEveryPostTermAndLink()
{
    store()->close();
    QFile::remove(storeFile());
    {
        // The layout of the files written before the site's fields were kept.
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "older");
        old.setDatabaseName(storeFile());
        QVERIFY(old.open());
        QSqlQuery query(old);
        for (const char *statement :
            { "CREATE TABLE posts (id INTEGER PRIMARY KEY AUTOINCREMENT, remote_id INTEGER "
              "DEFAULT -1, title TEXT NOT NULL, content TEXT, excerpt TEXT, publish_date "
              "DATETIME, author TEXT, status INTEGER, featured_image_url TEXT, unsent_changes "
              "INTEGER DEFAULT 0)",
                "CREATE TABLE categories (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT "
                "NULL UNIQUE, remote_id INTEGER)",
                "CREATE TABLE tags (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL "
                "UNIQUE, remote_id INTEGER)",
                "CREATE TABLE post_categories (post_id INTEGER, category_id INTEGER, PRIMARY KEY "
                "(post_id, category_id))",
                "CREATE TABLE post_tags (post_id INTEGER, tag_id INTEGER, PRIMARY KEY (post_id, "
                "tag_id))",
                "INSERT INTO posts (remote_id, title, content, publish_date, author, status, "
                "featured_image_url, unsent_changes) VALUES (31, '旧文章', '正文', "
                "'2023-04-05T06:07:08.000', 'Ann', 1, 'https://img.example.org/a.png', 1), "
                "(-1, '旧草稿', '草稿', '2023-05-05T06:07:08.000', 'Ann', 0, NULL, 0)",
                "INSERT INTO categories (name, remote_id) VALUES ('旅行', 4), ('美食', NULL)",
                "INSERT INTO tags (name, remote_id) VALUES ('海边', 8)",
                "INSERT INTO post_categories VALUES (1, 1), (1, 2), (2, 2)",
                "INSERT INTO post_tags VALUES (1, 1)" })
            QVERIFY2(
                query.exec(QString::fromUtf8(statement)), qPrintable(query.lastError().text()));
        old.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("older"));
    QVERIFY(store()->initialize());

    const QList<Post> posts = store()->getAllPosts(firstSite, false);
    QCOMPARE(posts.size(), 2);
    const Post published = store()->getPostById(1);
    QCOMPARE(published.getTitle(), QStringLiteral("旧文章"));
    QCOMPARE(published.getRemoteId(), 31);
    QCOMPARE(published.getStatus(), PostStatus::Published);
    QCOMPARE(published.getFeaturedImageUrl(), QStringLiteral("https://img.example.org/a.png"));
    QCOMPARE(published.getCategories(), (QStringList { "旅行", "美食" }));
    QCOMPARE(published.getTags(), QStringList { "海边" });
    QVERIFY(store()->hasUnsentChanges(1));
    // What the old file never knew stays unknown, and so nothing of it is sent.
    QCOMPARE(siteStatusWord(published.getSiteStatus()), QString());
    QVERIFY(!published.getSiteModified().isValid());
    QCOMPARE(published.getFeaturedMediaId(), -1);
    QCOMPARE(published.getSiteFeaturedMediaId(), -1);
    const Post draft = store()->getPostById(2);
    QCOMPARE(draft.getStatus(), PostStatus::Draft);
    QCOMPARE(draft.getCategories(), QStringList { "美食" });
    QCOMPARE(store()->categoryNamesBySiteId(1).key(QStringLiteral("旅行")), 4);
    QCOMPARE(store()->tagNamesBySiteId(1).key(QStringLiteral("海边")), 8);
}

void TestSiteFidelity::sync_checksTheSiteFirst_data()
{
    QTest::addColumn<QDateTime>("siteModified");
    QTest::addColumn<int>("checkStatus");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("unchanged on the site") << utc(2026, 3, 2, 10, 0) << 200 << "sent";
    QTest::newRow("changed on the site") << utc(2026, 3, 4, 9, 15) << 200 << "conflict";
    QTest::newRow("deleted on the site") << QDateTime() << 404 << "missing";
    QTest::newRow("check fails") << QDateTime() << 500 << "failed";
}

void TestSiteFidelity::sync_checksTheSiteFirst()
{
    QFETCH(QDateTime, siteModified);
    QFETCH(int, checkStatus);
    QFETCH(QString, outcome);

    TestServer server;
    QVERIFY(server.listen());
    if (checkStatus == 200)
        server.enqueue(TestServer::Response::json(
            200, siteReply(9, "站点标题", "publish", utc(2026, 3, 1, 12, 0), siteModified)));
    else
        server.enqueue(TestServer::Response::json(
            checkStatus, R"({"code":"rest_post_invalid_id","message":"无效的文章ID。"})"));
    server.enqueue(TestServer::Response::json(
        200, siteReply(9, "本地标题", "publish", utc(2026, 3, 1, 12, 0), utc(2026, 3, 5, 0, 0))));
    useServer(server);
    SyncEngine engine(api(), store(), firstSite);
    Post post = siteCopy(QStringLiteral("publish"), PostStatus::Published);
    QVERIFY(store()->savePost(firstSite, post));

    QSignalSpy sent(&engine, &SyncEngine::postSent);
    QSignalSpy conflict(&engine, &SyncEngine::conflict);
    QSignalSpy missing(&engine, &SyncEngine::remoteMissing);
    QSignalSpy failed(&engine, &SyncEngine::sendFailed);
    engine.send(post, 42);
    QTRY_COMPARE(sent.size() + conflict.size() + missing.size() + failed.size(), 1);

    const TestServer::Request check = server.requests().at(0);
    QCOMPARE(check.method, QByteArray("GET"));
    QCOMPARE(check.path, postsPath() + "/9");
    QCOMPARE(check.query.queryItemValue("context"), QStringLiteral("edit"));
    if (outcome == QLatin1String("sent")) {
        QCOMPARE(sent.size(), 1);
        QCOMPARE(server.requestCount(), 2);
        QCOMPARE(server.requests().at(1).method, QByteArray("PUT"));
        QCOMPARE(store()->getPostById(post.getId()).getSiteModified(), utc(2026, 3, 5, 0, 0));
        return;
    }
    // Nothing was sent, and the local post is as it was.
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(store()->getPostById(post.getId()).getTitle(), QStringLiteral("本地标题"));
    if (outcome == QLatin1String("conflict")) {
        QCOMPARE(conflict.size(), 1);
        QCOMPARE(conflict.at(0).at(0).value<quint64>(), quint64(42));
        QCOMPARE(conflict.at(0).at(1).value<Post>().getTitle(), QStringLiteral("本地标题"));
        const Post site = conflict.at(0).at(2).value<Post>();
        QCOMPARE(site.getTitle(), QStringLiteral("站点标题"));
        QCOMPARE(site.getSiteModified(), utc(2026, 3, 4, 9, 15));
    } else if (outcome == QLatin1String("missing")) {
        QCOMPARE(missing.size(), 1);
        QCOMPARE(missing.at(0).at(1).value<Post>().getRemoteId(), 9);
    } else {
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(1).toStringList().constLast(),
            QStringLiteral("无法确认站点上的文章是否已被修改，文章没有发送到站点。"));
    }
}

void TestSiteFidelity::sync_updateOfDeletedPost_reportsItMissing()
{
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(
        404, R"({"code":"rest_post_invalid_id","message":"无效的文章ID。"})"));
    useServer(server);
    SyncEngine engine(api(), store(), firstSite);
    // Stored before the site's times were kept: no check, the update itself finds it gone.
    Post post = siteCopy(QStringLiteral("publish"), PostStatus::Published);
    post.setSiteModified(QDateTime());
    QVERIFY(store()->savePost(firstSite, post));
    QSignalSpy missing(&engine, &SyncEngine::remoteMissing);
    QSignalSpy failed(&engine, &SyncEngine::sendFailed);
    engine.send(post, 3);
    QVERIFY(missing.wait());
    QCOMPARE(failed.size(), 0);
    QCOMPARE(server.requests().at(0).method, QByteArray("PUT"));
}

void TestSiteFidelity::takeSiteVersion_storesTheSitesPostOnTheRow()
{
    SyncEngine engine(api(), store(), firstSite);
    Post local = siteCopy(QStringLiteral("publish"), PostStatus::Published);
    local.setCategories({ QStringLiteral("旅行") });
    QVERIFY(store()->savePost(firstSite, local));
    QVERIFY(store()->setUnsentChanges(local.getId(), true));
    Post site(-1, QStringLiteral("站点标题"), QStringLiteral("站点正文"), QString(),
        utc(2026, 3, 1, 12, 0).toLocalTime(), QString(), PostStatus::Published);
    site.setRemoteId(9);
    site.setSiteStatus(SiteStatus::Publish);
    site.setSiteModified(utc(2026, 3, 4, 9, 15));

    const Post stored = engine.takeSiteVersion(local.getId(), site);

    QCOMPARE(stored.getId(), local.getId());
    QCOMPARE(stored.getTitle(), QStringLiteral("站点标题"));
    QCOMPARE(stored.getAuthor(), QStringLiteral("作者甲"));
    QCOMPARE(stored.getCategories(), QStringList());
    QCOMPARE(stored.getSiteModified(), utc(2026, 3, 4, 9, 15));
    QVERIFY(!store()->hasUnsentChanges(local.getId()));
    QCOMPARE(store()->getAllPosts(firstSite, false).size(), 1);
}

void TestSiteFidelity::sendAsNew_createsThePostAgainOnItsRow()
{
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(
        201, siteReply(30, "本地标题", "private", utc(2026, 3, 1, 12, 0), utc(2026, 3, 6, 0, 0))));
    useServer(server);
    SyncEngine engine(api(), store(), firstSite);
    Post post = siteCopy(QStringLiteral("private"), PostStatus::Published);
    QVERIFY(store()->savePost(firstSite, post));
    QSignalSpy sent(&engine, &SyncEngine::postSent);
    engine.sendAsNew(post, 5);
    QVERIFY(sent.wait());

    const TestServer::Request request = server.requests().at(0);
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, postsPath());
    QCOMPARE(bodyOf(request).value("status").toString(), QStringLiteral("private"));
    QCOMPARE(store()->getAllPosts(firstSite, false).size(), 1);
    QCOMPARE(store()->getPostById(post.getId()).getRemoteId(), 30);
}

void TestSiteFidelity::fetch_termRenamedOnTheSite_isRenamedHere()
{
    Category old(-1, QStringLiteral("旧名"));
    QVERIFY(store()->saveCategory(firstSite, old));
    QVERIFY(store()->setCategoryRemoteId(old.getId(), 5));
    Tag kept(-1, QStringLiteral("标签甲"));
    QVERIFY(store()->saveTag(firstSite, kept));
    QVERIFY(store()->setTagRemoteId(kept.getId(), 6));
    // A local term already has the new tag name: the two stay apart.
    Tag clash(-1, QStringLiteral("标签乙"));
    QVERIFY(store()->saveTag(firstSite, clash));
    Post post(-1, QStringLiteral("未发送"), QString(), QString(), QDateTime::currentDateTime(),
        QString(), PostStatus::Draft);
    post.setCategories({ QStringLiteral("旧名") });
    post.setTags({ QStringLiteral("标签甲") });
    QVERIFY(store()->savePost(firstSite, post));
    QVERIFY(store()->setUnsentChanges(post.getId(), true));

    TestServer server;
    QVERIFY(server.listen());
    server.enqueueFor("/wp-json/wp/v2/categories",
        TestServer::Response::json(200, R"([{"id":5,"name":"新名"}])"));
    server.enqueueFor(
        "/wp-json/wp/v2/tags", TestServer::Response::json(200, R"([{"id":6,"name":"标签乙"}])"));
    server.enqueueFor(postsPath(), TestServer::Response::json(200, "[]"));
    useServer(server);
    SyncEngine engine(api(), store(), firstSite);
    QSignalSpy finished(&engine, &SyncEngine::fetchFinished);
    engine.fetch();
    QVERIFY(finished.wait());

    QStringList categories;
    for (const Category &category : store()->getAllCategories(firstSite))
        categories << category.getName();
    QCOMPARE(categories, QStringList { "新名" });
    const Post row = store()->getPostById(post.getId());
    QCOMPARE(row.getCategories(), QStringList { "新名" });
    QCOMPARE(store()->categoryNamesBySiteId(1).key(QStringLiteral("新名")), 5);
    QCOMPARE(row.getTags(), QStringList { "标签甲" });
    QCOMPARE(store()->tagNamesBySiteId(1).key(QStringLiteral("标签乙")), 6);
    QCOMPARE(store()->tagNamesBySiteId(1).key(QStringLiteral("标签甲"), 0), 0);
}

QUILLMATE_TEST_MAIN(TestSiteFidelity)
#include "tst_sitefidelity.moc"
