/*
 * Tests that sending a post through SyncEngine first uploads the local pictures it references to
 * the site's media endpoint, and only then sends the post carrying the addresses the site
 * returned. Each test points the WordPressAPI client at its own TestServer with useServer and
 * queues scripted answers per path in the order the engine will ask for them. It then calls send,
 * waits on postSent or sendFailed spies, and checks the recorded requests and the store. init()
 * opens the shared store inside a fresh data home, so every test starts from nothing. The local
 * text keeps its picture references, while per-site upload records let later sends reuse earlier
 * uploads.
 */
#include "api/wordpressapi.h"
#include "storage/databasemanager.h"
#include "storage/postimages.h"
#include "storetesting.h"
#include "sync/syncengine.h"
#include "testenv.h"
#include "testserver.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using StoreTesting::firstSite;

// The pictures a post names go to the site's media library before the post, once per site and
// picture, and the post goes out with the addresses the site gave them; against the scripted
// test server and a fresh store.
class TestImageUploads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void send_postWithPictures_uploadsThemThenSendsTheSiteAddresses_data();
    void send_postWithPictures_uploadsThemThenSendsTheSiteAddresses();
    void send_failedUpload_sendsNothingAndTheNextSyncTriesAgain_data();
    void send_failedUpload_sendsNothingAndTheNextSyncTriesAgain();
    void send_again_uploadsNothing();
    void send_samePictureInTwoPosts_isUploadedOnce_data();
    void send_samePictureInTwoPosts_isUploadedOnce();
    void send_pictureUploadedToAnotherSiteOnly_goesToThisOneToo();
    void send_whileUploading_isKnownToBeSending();
    void fetch_postNamingTheSitesMedia_keepsTheAddressesAndUploadsNothing();

private:
    // Hands out a raw pointer that the engines keep, so an engine must not outlive client, which
    // cleanup() resets.
    WordPressAPI *api() { return client.get(); }
    std::unique_ptr<WordPressAPI> client;
    std::unique_ptr<TestEnv::FreshDataHome> dataHome;
    // One process-wide store, opened in init() and closed in cleanup() around each test.
    static DatabaseManager *store() { return DatabaseManager::instance(); }
};

namespace {

// Path prefixes, matched with startsWith in requestsTo, so postsPath also matches an update path
// such as postsPath + "/40".
const QString mediaPath = QStringLiteral("/wp-json/wp/v2/media");
const QString postsPath = QStringLiteral("/wp-json/wp/v2/posts");

// Encodes a solid PNG of width by 10 pixels. A different width or colour gives a different
// picture, so png(10) and png(11) are two pictures, while two calls with the same arguments are
// relied on to give the same reference.
QByteArray png(int width, const QColor &color = Qt::darkCyan)
{
    QImage image(width, 10, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Keeps the picture and gives the reference a post names it by.
QString keep(const QByteArray &bytes, const QString &name)
{
    // Returns an empty string when the store refuses the bytes, which is why callers test the
    // result with isEmpty before using it.
    const PostImages::Added added = DatabaseManager::instance()->images()->add(bytes, name);
    return added.ok() ? PostImages::reference(added.sha256) : QString();
}

QString img(const QString &src, const QString &alt)
{
    // Both arguments are inserted unescaped, so a test controls exactly which characters end up in
    // the src attribute.
    return QStringLiteral("<img src=\"%1\" alt=\"%2\">").arg(src, alt);
}

int storePost(const QString &title, const QString &content, const QString &featured = QString())
{
    // Id -1 marks a post not yet in the store. The id is read back from post after savePost, and
    // -1 is returned when saving fails.
    Post post(-1, title, content, QString(), QDateTime(QDate(2026, 3, 5), QTime(9, 30)),
        QStringLiteral("ann"), PostStatus::Published);
    post.setFeaturedImageUrl(featured);
    return DatabaseManager::instance()->savePost(firstSite, post) ? post.getId() : -1;
}

TestServer::Response media(int id, const QString &url)
{
    // A 201 answer carrying only the two fields the upload record keeps: id becomes mediaId and
    // source_url becomes sourceUrl.
    return TestServer::Response::json(201,
        QJsonDocument(QJsonObject { { "id", id }, { "source_url", url } })
            .toJson(QJsonDocument::Compact));
}

// The site's answer to a post: the content as it was sent.
TestServer::Response postAnswer(int status, int id, const QString &content, int featured = 0)
{
    // content.raw echoes the text the test expects the engine to have sent, and featured_media is
    // 0 when the post has no featured picture.
    const QJsonObject object { { "id", id }, { "date_gmt", "2026-03-05T01:30:00" },
        { "modified_gmt", "2026-03-05T01:30:00" }, { "title", QJsonObject { { "raw", "t" } } },
        { "content", QJsonObject { { "raw", content } } }, { "status", "publish" },
        { "featured_media", featured }, { "categories", QJsonArray() }, { "tags", QJsonArray() } };
    return TestServer::Response::json(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject jsonBody(const TestServer::Request &request)
{
    // A body that is not a JSON object yields an empty object, so lookups on it come back
    // undefined.
    return QJsonDocument::fromJson(request.body).object();
}

QString sentContent(const TestServer::Request &request)
{
    // Accepts content either as an object with a raw field or as a plain string, so the check does
    // not depend on which form the engine sends.
    const QJsonValue content = jsonBody(request).value(QLatin1String("content"));
    return content.isObject() ? content.toObject().value(QLatin1String("raw")).toString()
                              : content.toString();
}

QList<TestServer::Request> requestsTo(const TestServer &server, const QString &path)
{
    QList<TestServer::Request> found;
    for (const TestServer::Request &request : server.requests()) {
        // Prefix match: an update to postsPath + "/80" counts as a post request, and media
        // requests never match postsPath.
        if (request.path.startsWith(path))
            found.append(request);
    }
    return found;
}

QString fileNameOf(const TestServer::Request &upload)
{
    for (const TestServer::Part &part : upload.parts) {
        const QByteArray disposition = part.header("Content-Disposition");
        // Finds the multipart part naming a file. The offset 10 is the length of filename=" and
        // chopped(1) drops the closing quote; for example, form-data; name="file";
        // filename="a.png" gives a.png. A request with no such part gives an empty string.
        const int at = disposition.indexOf("filename=\"");
        if (at >= 0)
            return QString::fromUtf8(disposition.mid(at + 10).chopped(1));
    }
    return QString();
}

} // namespace

void TestImageUploads::initTestCase()
{
    // Set once before any test, since Qt derives per-application locations from these two names.
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));
}

void TestImageUploads::init()
{
    // Made before initialize() so the store opens inside this test's own data home.
    dataHome = std::make_unique<TestEnv::FreshDataHome>();
    QVERIFY(dataHome->isValid());
    QVERIFY(store()->initialize());
}

void TestImageUploads::cleanup()
{
    // Torn down in the reverse order of setup, so neither the client nor the open store is left
    // over when the data home is removed.
    client.reset();
    store()->close();
    dataHome.reset();
}

void TestImageUploads::send_postWithPictures_uploadsThemThenSendsTheSiteAddresses_data()
{
    QTest::addColumn<bool>("inText");
    QTest::addColumn<bool>("featured");
    QTest::newRow("in the text") << true << false;
    QTest::newRow("as featured image") << false << true;
    // The same reference is both in the text and featured, which checks that one picture used
    // twice is uploaded only once.
    QTest::newRow("both, the same picture") << true << true;
}

void TestImageUploads::send_postWithPictures_uploadsThemThenSendsTheSiteAddresses()
{
    QFETCH(bool, inText);
    QFETCH(bool, featured);

    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    // A large picture with a non-ASCII file name, which must arrive unchanged as the multipart
    // filename of the first upload.
    const QString reference = keep(png(3000), QStringLiteral("风景.png"));
    const QString other = keep(png(20, Qt::red), QStringLiteral("b.png"));
    QVERIFY(!reference.isEmpty() && !other.isEmpty());
    // The site made a scaled copy: only its answer says so.
    const QString scaled = server.baseUrl() + QStringLiteral("/wp-content/uploads/风景-scaled.png");
    const QString otherUrl = server.baseUrl() + QStringLiteral("/wp-content/uploads/b.png");
    // Without pictures in the text, the only picture in the post is the featured one.
    const QString local = inText
        ? QStringLiteral("<p>前言</p>\n") + img(reference, QStringLiteral("风景.png"))
            + QStringLiteral("\n") + img(other, QStringLiteral("b.png"))
        : QStringLiteral("<p>只有特色图片</p>");
    const int id = storePost(QStringLiteral("有图"), local, featured ? reference : QString());
    QVERIFY(id > 0);

    const QString siteText = inText
        ? QStringLiteral("<p>前言</p>\n") + img(scaled, QStringLiteral("风景.png"))
            + QStringLiteral("\n") + img(otherUrl, QStringLiteral("b.png"))
        : local;
    // Answers are queued in upload order: the reference picture gets media 71 and the scaled
    // address, then the other picture gets 72.
    server.enqueueFor(mediaPath, media(71, scaled));
    if (inText)
        server.enqueueFor(mediaPath, media(72, otherUrl));
    server.enqueueFor(postsPath, postAnswer(201, 500, siteText, featured ? 71 : 0));
    SyncEngine engine(api(), store(), firstSite);
    QSignalSpy sent(&engine, &SyncEngine::postSent);
    QSignalSpy failed(&engine, &SyncEngine::sendFailed);

    // The second argument comes back as the first argument of sendFailed, as the failure test
    // checks with 4.
    engine.send(store()->getPostById(id), 9);
    QVERIFY(sent.wait());
    QCOMPARE(failed.size(), 0);

    const QList<TestServer::Request> uploads = requestsTo(server, mediaPath);
    // Two uploads whenever the text holds both pictures, including the row where the reference is
    // also featured; one upload in the featured-only row.
    QCOMPARE(uploads.size(), inText ? 2 : 1);
    QCOMPARE(fileNameOf(uploads.at(0)), QStringLiteral("风景.png"));
    // Every picture before the post.
    QCOMPARE(server.requests().last().path, postsPath);
    const TestServer::Request post = server.requests().last();
    QCOMPARE(sentContent(post), siteText);
    // Without a featured picture the field is absent from the body, so toInt(-1) gives -1 rather
    // than 0.
    QCOMPARE(jsonBody(post).value(QLatin1String("featured_media")).toInt(-1), featured ? 71 : -1);

    // The local text keeps its references; the site's addresses are known for the next time.
    const Post stored = store()->getPostById(id);
    QCOMPARE(stored.getRemoteId(), 500);
    QCOMPARE(stored.getContent(), local);
    QCOMPARE(stored.getFeaturedImageUrl(), featured ? reference : QString());
    if (featured)
        QCOMPARE(stored.getFeaturedMediaId(), 71);
    // The post carried by postSent has the local references too, not the site's text.
    QCOMPARE(sent.constFirst().at(1).value<Post>().getContent(), local);
    // Upload records are keyed by site and picture hash; this one is what lets a later send skip
    // the upload.
    const auto upload = store()->images()->upload(firstSite, PostImages::hashOf(reference));
    QVERIFY(upload);
    QCOMPARE(upload->mediaId, 71);
    QCOMPARE(upload->sourceUrl, scaled);
}

void TestImageUploads::send_failedUpload_sendsNothingAndTheNextSyncTriesAgain_data()
{
    QTest::addColumn<TestServer::Response>("answer");
    QTest::addColumn<QString>("firstError");

    // Rows whose expected error is empty, such as the closed connection, check only the final
    // summary message.
    QTest::newRow("server error") << TestServer::Response::json(
        500, R"({"code":"x","message":"磁盘已满"})")
                                  << QStringLiteral("上传媒体失败，HTTP错误: 500");
    QTest::newRow("connection closed") << TestServer::Response::close() << QString();
    // The upload succeeds with 201, but the returned address contains a quote that would close the
    // src attribute, so the engine must treat the upload as failed.
    QTest::newRow("address that would end the attribute")
        << media(5, QStringLiteral("http://127.0.0.1/a.png\" onerror=\"x"))
        << QStringLiteral("站点返回的图片地址无法使用：http://127.0.0.1/a.png\" onerror=\"x");
    // An address without a web scheme is refused in the same way as a failed upload.
    QTest::newRow("address that is no web address")
        << media(5, QStringLiteral("javascript:alert(1)"))
        << QStringLiteral("站点返回的图片地址无法使用：javascript:alert(1)");
}

void TestImageUploads::send_failedUpload_sendsNothingAndTheNextSyncTriesAgain()
{
    QFETCH(TestServer::Response, answer);
    QFETCH(QString, firstError);

    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    const QString first = keep(png(10), QStringLiteral("a.png"));
    const QString second = keep(png(11), QStringLiteral("b.png"));
    const QString local = img(first, QStringLiteral("a")) + img(second, QStringLiteral("b"));
    const int id = storePost(QStringLiteral("上传失败"), local);
    // Only one media answer is queued: the first upload fails and nothing else is scripted for
    // this send.
    server.enqueueFor(mediaPath, answer);
    SyncEngine engine(api(), store(), firstSite);
    QSignalSpy sent(&engine, &SyncEngine::postSent);
    QSignalSpy failed(&engine, &SyncEngine::sendFailed);

    engine.send(store()->getPostById(id), 4);
    QVERIFY(failed.wait());
    QCOMPARE(failed.size(), 1);
    // The token given to send comes back so a caller can tell which request failed.
    QCOMPARE(failed.constFirst().at(0).toULongLong(), quint64(4));
    const QStringList errors = failed.constFirst().at(1).toStringList();
    if (!firstError.isEmpty())
        QVERIFY2(errors.contains(firstError), qPrintable(errors.join(QLatin1Char('|'))));
    // The summary is always the last entry, after any error from the upload itself.
    QCOMPARE(errors.constLast(), QStringLiteral("文章中的图片没有全部上传到站点，文章没有发送。"));
    QVERIFY(!engine.isBusy());
    // Nothing of the post, and not the second picture either (Qt may send a request again once
    // when the connection closes under it).
    QVERIFY(requestsTo(server, postsPath).isEmpty());
    // Every recorded upload is of the first picture, so the engine stopped at the first failure.
    for (const TestServer::Request &upload : requestsTo(server, mediaPath))
        QCOMPARE(fileNameOf(upload), QStringLiteral("a.png"));
    // Kept as a count because a closed connection can produce one or two identical requests.
    const int uploadsTried = requestsTo(server, mediaPath).size();
    // Remote id -1 means the post never reached the site, and its text still holds the references.
    QCOMPARE(store()->getPostById(id).getRemoteId(), -1);
    QCOMPARE(store()->getPostById(id).getContent(), local);

    const QString base = server.baseUrl();
    server.enqueueFor(mediaPath, media(1, base + QStringLiteral("/a.png")));
    server.enqueueFor(mediaPath, media(2, base + QStringLiteral("/b.png")));
    server.enqueueFor(postsPath, postAnswer(201, 30, local));
    // Nothing from the failed attempt was recorded, so both pictures are uploaded now, in text
    // order, before the post.
    engine.send(store()->getPostById(id), 5);
    QVERIFY(sent.wait());
    QCOMPARE(requestsTo(server, mediaPath).size(), uploadsTried + 2);
    QCOMPARE(sentContent(server.requests().last()),
        img(base + QStringLiteral("/a.png"), QStringLiteral("a"))
            + img(base + QStringLiteral("/b.png"), QStringLiteral("b")));
}

void TestImageUploads::send_again_uploadsNothing()
{
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    const QString reference = keep(png(10), QStringLiteral("a.png"));
    const QString local = img(reference, QStringLiteral("a.png"));
    const int id = storePost(QStringLiteral("两次同步"), local);
    const QString url = server.baseUrl() + QStringLiteral("/wp-content/uploads/a.png");
    // One media answer for the first send only; a second upload would find no answer queued.
    server.enqueueFor(mediaPath, media(3, url));
    server.enqueueFor(postsPath, postAnswer(201, 40, img(url, QStringLiteral("a.png"))));
    SyncEngine engine(api(), store(), firstSite);
    QSignalSpy sent(&engine, &SyncEngine::postSent);
    engine.send(store()->getPostById(id), 1);
    QVERIFY(sent.wait());

    // As after a restart: what the site made of the picture comes from the store.
    SyncEngine later(api(), store(), firstSite);
    QSignalSpy sentLater(&later, &SyncEngine::postSent);
    // The post has remote id 40 from the first send, so the update goes to its own path.
    server.enqueueFor(
        postsPath + QStringLiteral("/40"), postAnswer(200, 40, img(url, QStringLiteral("a.png"))));
    Post post = store()->getPostById(id);
    post.setSiteModified(QDateTime()); // no check for changes on the site: the update goes out
    later.send(post, 2);
    QVERIFY(sentLater.wait());
    // Still the single upload from the first send: the stored record supplied the address.
    QCOMPARE(requestsTo(server, mediaPath).size(), 1);
    QCOMPARE(server.requests().last().method, QByteArray("PUT"));
    QCOMPARE(server.requests().last().path, postsPath + QStringLiteral("/40"));
    QCOMPARE(sentContent(server.requests().last()), img(url, QStringLiteral("a.png")));
    // After the update the stored text still holds the reference, not the site address.
    QCOMPARE(store()->getPostById(id).getContent(), local);
}

void TestImageUploads::send_samePictureInTwoPosts_isUploadedOnce_data()
{
    QTest::addColumn<bool>("sideBySide");
    QTest::newRow("one after the other") << false;
    QTest::newRow("side by side, while the upload is under way") << true;
}

void TestImageUploads::send_samePictureInTwoPosts_isUploadedOnce()
{
    QFETCH(bool, sideBySide);

    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    const QString reference = keep(png(10), QStringLiteral("a.png"));
    // Pasted again into the second post: the same bytes, another name.
    QCOMPARE(keep(png(10), QStringLiteral("again.png")), reference);
    const int first = storePost(QStringLiteral("第一篇"), img(reference, QStringLiteral("a")));
    const int second = storePost(QStringLiteral("第二篇"), img(reference, QStringLiteral("b")));
    const QString url = server.baseUrl() + QStringLiteral("/a.png");
    // A held answer stays on the server until releaseHeld(), keeping the upload in flight.
    server.enqueueFor(mediaPath,
        TestServer::Response::held(
            201, QJsonDocument(QJsonObject { { "id", 8 }, { "source_url", url } }).toJson()));
    server.enqueueFor(postsPath, postAnswer(201, 51, img(url, QStringLiteral("a"))));
    server.enqueueFor(postsPath, postAnswer(201, 52, img(url, QStringLiteral("b"))));
    SyncEngine engine(api(), store(), firstSite);
    QSignalSpy sent(&engine, &SyncEngine::postSent);

    engine.send(store()->getPostById(first), 1);
    // Waits until the upload has reached the server and is being held.
    QTRY_COMPARE(server.heldCount(), 1);
    // In this row the first post is fully sent before the second send starts, so its upload record
    // already exists.
    if (!sideBySide) {
        server.releaseHeld();
        QTRY_COMPARE(sent.size(), 1);
    }
    // In the side-by-side row the first upload is still held here, so the second post must wait
    // for it instead of uploading the same picture again.
    engine.send(store()->getPostById(second), 2);
    server.releaseHeld();
    QTRY_COMPARE(sent.size(), 2);

    QCOMPARE(requestsTo(server, mediaPath).size(), 1);
    const QList<TestServer::Request> posts = requestsTo(server, postsPath);
    QCOMPARE(posts.size(), 2);
    // The two post requests can arrive in either order, so the contents are sorted before
    // comparing; they differ only in alt, a before b.
    QStringList contents { sentContent(posts.at(0)), sentContent(posts.at(1)) };
    contents.sort();
    QCOMPARE(
        contents, QStringList({ img(url, QStringLiteral("a")), img(url, QStringLiteral("b")) }));
}

void TestImageUploads::send_pictureUploadedToAnotherSiteOnly_goesToThisOneToo()
{
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    const QString reference = keep(png(10), QStringLiteral("a.png"));
    // A second site whose upload record for the same picture must neither be used for the first
    // site nor be changed by it.
    const int otherSite = store()->addSite(Site());
    QVERIFY(otherSite > 0);
    QVERIFY(store()->images()->recordUpload(otherSite, PostImages::hashOf(reference),
        { 99, QStringLiteral("https://other.example/a.png") }));
    const int id = storePost(QStringLiteral("两个站点"), img(reference, QStringLiteral("a")));
    const QString url = server.baseUrl() + QStringLiteral("/a.png");
    server.enqueueFor(mediaPath, media(4, url));
    server.enqueueFor(postsPath, postAnswer(201, 60, img(url, QStringLiteral("a"))));
    SyncEngine engine(api(), store(), firstSite);
    QSignalSpy sent(&engine, &SyncEngine::postSent);

    engine.send(store()->getPostById(id), 1);
    QVERIFY(sent.wait());
    // The record for the other site does not count, so the picture is uploaded to this site as
    // well.
    QCOMPARE(requestsTo(server, mediaPath).size(), 1);
    QCOMPARE(sentContent(server.requests().last()), img(url, QStringLiteral("a")));
    QCOMPARE(store()->images()->upload(otherSite, PostImages::hashOf(reference))->mediaId, 99);
}

void TestImageUploads::send_whileUploading_isKnownToBeSending()
{
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    // The reference is made inline, since only the upload step matters here.
    const int id = storePost(QStringLiteral("等待上传"),
        img(keep(png(10), QStringLiteral("a.png")), QStringLiteral("a")));
    server.enqueueFor(mediaPath,
        TestServer::Response::held(201,
            QJsonDocument(
                QJsonObject { { "id", 8 }, { "source_url", server.baseUrl() + "/a.png" } })
                .toJson()));
    // The content of the post answer is not checked in this test.
    server.enqueueFor(postsPath, postAnswer(201, 70, QStringLiteral("x")));
    SyncEngine engine(api(), store(), firstSite);
    QSignalSpy sent(&engine, &SyncEngine::postSent);

    engine.send(store()->getPostById(id), 1);
    QTRY_COMPARE(server.heldCount(), 1);
    // A second sync now would send the post twice and make two posts on the site.
    QVERIFY(engine.isSending(id, 99));
    QVERIFY(engine.isBusy());
    server.releaseHeld();
    QVERIFY(sent.wait());
    // Once postSent is emitted, the post is no longer reported as sending.
    QVERIFY(!engine.isSending(id, 99));
}

void TestImageUploads::fetch_postNamingTheSitesMedia_keepsTheAddressesAndUploadsNothing()
{
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    // The site's own picture, even one this program uploaded from a picture it still has.
    const QString reference = keep(png(10), QStringLiteral("a.png"));
    const QString url = server.baseUrl() + QStringLiteral("/wp-content/uploads/a.png");
    // Recorded as if this program had uploaded the picture, yet the fetched text must still not be
    // turned back into a reference.
    QVERIFY(store()->images()->recordUpload(firstSite, PostImages::hashOf(reference), { 3, url }));
    // One address the upload records know and one they don't; both must be kept exactly as
    // fetched.
    const QString siteText = img(url, QStringLiteral("a")) + QStringLiteral("\n")
        + img(server.baseUrl() + QStringLiteral("/wp-content/uploads/b-1024x768.jpg"),
            QStringLiteral("b"));
    Post fetched(-1, QStringLiteral("站点文章"), siteText, QString(),
        QDateTime(QDate(2026, 3, 5), QTime(9, 30)), QString(), PostStatus::Published);
    fetched.setRemoteId(80);
    SyncEngine engine(api(), store(), firstSite);
    // Fetched posts go into the store as they are, with no change to their picture addresses.
    QCOMPARE(engine.storeFetchedPosts({ fetched }).stored, 1);
    const int id = store()->findPostIdByRemoteId(firstSite, 80);
    QCOMPARE(store()->getPostById(id).getContent(), siteText);

    QSignalSpy sent(&engine, &SyncEngine::postSent);
    server.enqueueFor(postsPath + QStringLiteral("/80"), postAnswer(200, 80, siteText));
    engine.send(store()->getPostById(id), 1);
    QVERIFY(sent.wait());
    // Exactly one request, the update of the post, and no media upload for either address.
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(sentContent(server.requests().constFirst()), siteText);
    QCOMPARE(store()->getPostById(id).getContent(), siteText);
}

// The test class is declared in this source file with Q_OBJECT, so the generated moc file is
// included right after.
QUILLMATE_TEST_MAIN(TestImageUploads)
#include "tst_imageuploads.moc"
