/*
 * Qt Test suite checking that WordPressAPI keeps the password and Basic authorization value out of
 * logs and error signals, sends nothing to a TLS server whose certificate fails verification, and
 * follows redirects only within the configured site. Each test starts a local TestServer, points
 * the client at it through the useSite or useServer helpers, queues canned responses, then drives
 * API calls and watches the client's signals with QSignalSpy. The server's recorded requests show
 * what actually left the client: counts, paths and the Authorization header. The client is created
 * lazily and reset before every test function and data row.
 */
#include "api/apirequest.h"
#include "api/wordpressapi.h"
#include "logcapture.h"
#include "testenv.h"
#include "testserver.h"

#include <QJsonDocument>
#include <QtTest>

// The secret stays secret, and a site whose certificate cannot be verified gets nothing.
class TestWordPressApiSecurity : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();

    void fullCycle_neverLogsOrReportsThePasswordOrAuthorization();
    void untrustedCertificate_isReportedAndNothingIsSent_data();
    void untrustedCertificate_isReportedAndNothingIsSent();
    void redirectToAnotherOrigin_isRefusedAndThatHostGetsNothing_data();
    void redirectToAnotherOrigin_isRefusedAndThatHostGetsNothing();
    void redirectWithinTheSite_isFollowedWithCredentials();

private:
    // Returns the owned client, first calling useSite with an empty address when no test has set
    // one up, so a signal spy always has an object to attach to; ownership stays with client.
    WordPressAPI *api()
    {
        if (!client)
            useSite(client, QString());
        return client.get();
    }
    // Reset by init and cleanupTestCase, so no client state carries over between test functions or
    // data rows.
    std::unique_ptr<WordPressAPI> client;
};

namespace {
// Success body for create and update, and the TLS test's default reply; its id 10 matches the
// remote id the tests set before updating.
const QByteArray createdPost
    = R"({"id":10,"title":{"rendered":"T"},"status":"publish","categories":[],"tags":[]})";
} // namespace

// One row per operation, so both a write and a read are checked against the cross-origin redirect.
void TestWordPressApiSecurity::redirectToAnotherOrigin_isRefusedAndThatHostGetsNothing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("create") << QStringLiteral("create");
    QTest::newRow("fetch") << QStringLiteral("fetch");
}

void TestWordPressApiSecurity::redirectToAnotherOrigin_isRefusedAndThatHostGetsNothing()
{
    QFETCH(QString, operation);

    TestServer site;
    TestServer elsewhere;
    QVERIFY(site.listen());
    QVERIFY(elsewhere.listen());
    // The redirect points at the second server, so following it would show up in that server's
    // request count.
    const QString target = elsewhere.baseUrl() + QStringLiteral("/collect");
    TestServer::Response redirect = TestServer::Response::json(302, "{}");
    redirect.headers.append({ "Location", target.toUtf8() });
    // Every request to site gets the 302, so no retry could ever reach a successful reply.
    site.setDefaultResponse(redirect);
    elsewhere.setDefaultResponse(TestServer::Response::json(200, "[]"));

    useSite(client, site.baseUrl(), QStringLiteral("ann"), QStringLiteral("secret"));
    QSignalSpy errors(api(), &WordPressAPI::error);
    QSignalSpy received(api(), &WordPressAPI::postsReceived);
    ApiRequest *request = nullptr;
    if (operation == QLatin1String("create")) {
        Post post;
        post.setTitle(QStringLiteral("T"));
        request = api()->createPost(post);
    } else {
        request = api()->fetchPosts();
    }
    // Spying on the request's own finished signal lets the wait end on success or failure alike.
    QSignalSpy finished(request, &ApiRequest::finished);

    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 10000);
    // That one message: nothing about the redirect's own status after it.
    QCOMPARE(errorsOf(errors),
        QStringList { QStringLiteral("站点把请求转到了另一个地址，为保护密码已停止发送：%1\n"
                                     "请在设置中填写站点的实际地址。")
                          .arg(target) });
    // One request reached site and none reached elsewhere: the redirect was read but not followed.
    QCOMPARE(site.requestCount(), 1);
    QCOMPARE(elsewhere.requestCount(), 0);
    QCOMPARE(received.size(), 0);
}

void TestWordPressApiSecurity::redirectWithinTheSite_isFollowedWithCredentials()
{
    TestServer site;
    QVERIFY(site.listen());
    TestServer::Response redirect = TestServer::Response::json(301, "{}");
    redirect.headers.append(
        { "Location", (site.baseUrl() + QStringLiteral("/moved/wp-json/wp/v2/posts")).toUtf8() });
    // Queued replies are served in order: first the 301 to a path on the same server, then an
    // empty post list.
    site.enqueue(redirect);
    site.enqueue(TestServer::Response::json(200, "[]"));

    useSite(client, site.baseUrl(), QStringLiteral("ann"), QStringLiteral("secret"));
    QSignalSpy errors(api(), &WordPressAPI::error);
    QSignalSpy received(api(), &WordPressAPI::postsReceived);
    api()->fetchPosts();

    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 10000);
    QCOMPARE(errors.size(), 0);
    // Two requests to one server mean the redirect was followed, and the second one still carries
    // Authorization.
    QCOMPARE(site.requestCount(), 2);
    QCOMPARE(site.requests().at(1).path, QStringLiteral("/moved/wp-json/wp/v2/posts"));
    QVERIFY(site.requests().at(1).hasHeader("Authorization"));
}

void TestWordPressApiSecurity::init()
{
    client.reset();
}

void TestWordPressApiSecurity::cleanupTestCase()
{
    client.reset();
}

void TestWordPressApiSecurity::fullCycle_neverLogsOrReportsThePasswordOrAuthorization()
{
    const QString username = QStringLiteral("ann");
    const QString password = QStringLiteral("Pa55-secret-密码");
    // The Basic value is "ann:" plus the password, UTF-8 encoded and then base64 encoded; the
    // non-ASCII password makes the UTF-8 step matter. Neither form may appear in any text checked
    // below.
    const QByteArray encoded = (username + ':' + password).toUtf8().toBase64();
    const QByteArray authorization = "Basic " + encoded;

    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("cover.png"));
    {
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // An 8-byte header plus 2048 zero bytes gives the upload a 2056-byte file.
        file.write(QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(2048, '\0'));
    }

    TestServer server;
    QVERIFY(server.listen());
    using R = TestServer::Response;
    // Queue order must match the call order below: three successes, then fetch, create and upload
    // each refused with a different status.
    server.enqueue(R::json(201, createdPost)); // create
    server.enqueue(R::json(200, createdPost)); // update
    server.enqueue(R::json(201, R"({"id":5,"source_url":"https://x/cover.png"})")); // upload
    server.enqueue(R::json(401, R"({"code":"rest_forbidden","message":"Sorry."})")); // fetch
    server.enqueue(R::json(500, R"({"code":"internal","message":"Broken."})")); // create
    server.enqueue(R::json(413, R"({"code":"too_big","message":"Too big."})")); // upload
    // Once the queue is empty, the server closes every connection, so the last update fails at the
    // transport level.
    server.setDefaultResponse(R::close()); // update, and any retry of it

    LogCapture log;
    useSite(client, server.baseUrl(), username, password);
    QSignalSpy errors(api(), &WordPressAPI::error);
    QSignalSpy created(api(), &WordPressAPI::postCreated);
    QSignalSpy updated(api(), &WordPressAPI::postUpdated);
    QSignalSpy uploaded(api(), &WordPressAPI::mediaUploaded);

    Post post;
    post.setTitle(QStringLiteral("T"));
    post.setStatus(PostStatus::Published);
    api()->createPost(post);
    QVERIFY(created.wait());
    post.setRemoteId(10);
    api()->updatePost(post);
    QVERIFY(updated.wait());
    QVERIFY(api()->uploadMedia(image, QStringLiteral("cover")));
    QVERIFY(uploaded.wait());

    // Each failed transfer is told once; a refused create or upload also names its status.
    api()->fetchPosts();
    // Error counts add up as follows: the 401 fetch adds one, the 500 create adds two, the 413
    // upload adds two and the closed update adds one, giving 1, 3, 5 and 6.
    QTRY_COMPARE(errors.size(), 1);
    api()->createPost(post);
    QTRY_COMPARE(errors.size(), 3);
    QVERIFY(api()->uploadMedia(image, QString()));
    QTRY_COMPARE(errors.size(), 5);
    api()->updatePost(post);
    QTRY_COMPARE(errors.size(), 6);

    // The secret was really in play: every request carried it.
    QVERIFY(server.requestCount() >= 7);
    for (const TestServer::Request &request : server.requests())
        QCOMPARE(request.header("Authorization"), authorization);

    QStringList everything = log.lines() + errorsOf(errors);
    // The header-added log message must appear at least six times, so authentication really was
    // logged; the loop then checks that no line exposes the secret.
    QVERIFY(log.count(QStringLiteral("已添加认证头")) >= 6);
    for (const QString &text : everything) {
        QVERIFY2(!text.contains(password), qPrintable(text));
        QVERIFY2(!text.contains(QString::fromLatin1(encoded)), qPrintable(text));
        QVERIFY2(
            !text.contains(QStringLiteral("Authorization"), Qt::CaseInsensitive), qPrintable(text));
    }
}

// Declared as a metatype so it can serve as a QTest data column.
enum class Operation { FetchPosts, Create, Update, Upload };
Q_DECLARE_METATYPE(Operation)

void TestWordPressApiSecurity::untrustedCertificate_isReportedAndNothingIsSent_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("errors"); // %1: the request URL

    const QString untrusted = QStringLiteral("The certificate is self-signed, and untrusted; ");
    const QString detail
        = QStringLiteral("网络错误 [0]: SSL handshake failed: The certificate is self-signed, "
                         "and untrusted\nURL: %1\n");

    QTest::newRow("create") << Operation::Create << QStringLiteral("/wp-json/wp/v2/posts")
                            << QStringList { QStringLiteral("SSL错误: ") + untrusted, detail };
    QTest::newRow("update") << Operation::Update << QStringLiteral("/wp-json/wp/v2/posts/10")
                            << QStringList { QStringLiteral("SSL错误: ") + untrusted, detail };
    QTest::newRow("upload") << Operation::Upload << QStringLiteral("/wp-json/wp/v2/media")
                            << QStringList { QStringLiteral("SSL错误：") + untrusted, detail };
    // The fetch row expects only the detailed network error, with no separate SSL message.
    QTest::newRow("fetch posts") << Operation::FetchPosts
                                 << QStringLiteral(
                                        "/wp-json/wp/v2/"
                                        "posts?per_page=100&page=1&context=edit&status=publish,"
                                        "future,draft,pending,private&orderby=id&_embed=author")
                                 << QStringList { detail };
}

void TestWordPressApiSecurity::untrustedCertificate_isReportedAndNothingIsSent()
{
    QFETCH(Operation, operation);
    QFETCH(QString, path);
    QFETCH(QStringList, errors);

    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("cover.png"));
    {
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromHex("89504e470d0a1a0a"));
    }

    TestServer server;
    QString why;
    // On failure, why carries the reason into the test message.
    QVERIFY2(server.listenTls(&why), qPrintable(why));
    // The default reply is a success, so any error must come from the failed handshake.
    server.setDefaultResponse(TestServer::Response::json(201, createdPost));
    useServer(client, server);
    QSignalSpy errorSpy(api(), &WordPressAPI::error);

    Post post;
    // Remote id 10 sends the update to /wp-json/wp/v2/posts/10.
    post.setRemoteId(10);
    switch (operation) {
    case Operation::FetchPosts:
        api()->fetchPosts();
        break;
    case Operation::Create:
        api()->createPost(post);
        break;
    case Operation::Update:
        api()->updatePost(post);
        break;
    case Operation::Upload:
        QVERIFY(api()->uploadMedia(image, QString()));
        break;
    }

    QTRY_COMPARE(errorSpy.size(), errors.size());
    // Only entries containing %1 get the full URL, e.g. the server's base URL plus
    // /wp-json/wp/v2/posts/10 for the update row.
    for (QString &error : errors) {
        if (error.contains("%1"))
            error = error.arg(server.baseUrl() + path);
    }
    QCOMPARE(errorsOf(errorSpy), errors);
    // The client reached the server and stopped at the handshake: nothing went out.
    QVERIFY(server.tlsHandshakesStarted() >= 1);
    // A handshake was started, yet the server recorded no request, so no credentials went out.
    QCOMPARE(server.requestCount(), 0);
}

QUILLMATE_TEST_MAIN(TestWordPressApiSecurity)
#include "tst_wordpressapi_security.moc"
