/*
 * Drives WordPressAPI against local sites that misbehave and checks that each request ends with
 * the expected success or failure and message. Each test builds a TestServer, or the threaded
 * FloodingSite, and queues its responses. It points the shared client at that site with useServer
 * or useSite, starts one request and usually passes it to outcomeOf, which waits for finished and
 * returns the strings of the first failed emission. Spies on postCreated, postUpdated and
 * postsReceived confirm that a failed request passed nothing on. The client is reset in init and
 * cleanup, so every test and data row starts from a new WordPressAPI.
 */
#include "api/apirequest.h"
#include "api/wordpressapi.h"
#include "testenv.h"
#include "testserver.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

// The client against a site that misbehaves: it says nothing, trickles, sends without end,
// lies about its pages, answers with nothing to store or with items that are no posts. Each
// request ends, with a message that says what happened, and nothing the site did not send is
// taken for an answer.
class TestWordPressApiBounds : public QObject
{
    Q_OBJECT

private slots:
    // Drops the client so the next api() call or useServer creates a fresh one, and a timeout set
    // in one data row never carries into the next.
    void init();
    void cleanup();

    // Each _data slot feeds its rows to the test slot of the same name, which reads the columns
    // through QFETCH.
    void silentSite_isStoppedAfterTheTimeout_data();
    void silentSite_isStoppedAfterTheTimeout();
    void tricklingSite_isNotStoppedWhileItProgresses();
    void oversizedReply_isStoppedWithTheSizeMessage_data();
    void oversizedReply_isStoppedWithTheSizeMessage();
    void endlessReply_whileTheWindowIsBusy_takesNoMoreThanTheCap();
    void pageCount_aboveTheLimit_isRefusedWithoutAnotherRequest();
    void pageCount_withAnEmptyPageBeforeTheEnd_stopsThere();
    void errorPage_longerThanTheExcerpt_isCut();
    void thinAnswer_toASend_failsAndEmitsNoPost_data();
    void thinAnswer_toASend_failsAndEmitsNoPost();
    void fetchedItemsWithoutValidId_areSkippedAndCounted();
    void upload_fileTruncatedAfterTheCall_sendsWhatWasRead();

private:
    // The null check means a client already placed in the member is returned unchanged; only a
    // test that sets no site gets one built here with an empty address.
    WordPressAPI *api()
    {
        if (!client)
            useSite(client, QString());
        return client.get();
    }
    // Owned here so that init and cleanup can destroy it; every api() call returns the same raw
    // pointer until then.
    std::unique_ptr<WordPressAPI> client;
};

namespace {

// Transfer timeout for the timing tests; 300 ms must appear in the expected message as "0.3"
// seconds.
constexpr int shortTimeoutMs = 300;

// A single valid post with id 5; the fetch tests check that 5 is the only id that comes through.
const QByteArray onePost
    = R"({"id":5,"title":{"raw":"第一篇"},"content":{"raw":"正文"},"status":"publish"})";

// Collection URL on the test server; the error-page test appends "/12" to it for the deleted post.
QString postsUrl(const TestServer &server)
{
    return server.baseUrl() + QStringLiteral("/wp-json/wp/v2/posts");
}

// Seconds are passed as text so the test fixes the exact format, "0.3" for 300 ms; %1 takes the
// seconds and %2 the full URL.
QString timeoutMessage(const QString &url, const QString &seconds)
{
    return QStringLiteral("站点 127.0.0.1 在 %1 秒内没有回应，已停止等待：%2").arg(seconds, url);
}

// Waits until the request has finished and returns its messages; ok says whether it finished.
// A site on a thread of its own that sends an endless JSON body as fast as the loopback takes
// it, whatever the client's thread is doing. It stops when the client goes away, or after
// ten seconds.
class FloodingSite final : public QThread
{
public:
    // Stays zero until run() has listened, so read it only after waitUntilListening returned true.
    quint16 port() const { return listening; }
    // Waits up to ten seconds for run() to release the semaphore, and still fails if listen
    // failed, because listening then stays zero.
    bool waitUntilListening() { return ready.tryAcquire(1, 10000) && listening != 0; }

protected:
    // Serves one connection from this thread with blocking socket calls, so the flood goes on even
    // while the test's thread sleeps.
    void run() override
    {
        QTcpServer server;
        if (server.listen(QHostAddress::LocalHost, 0))
            listening = server.serverPort();
        // Released whether or not listen worked, so waitUntilListening does not sit out its full
        // ten seconds after a failed listen.
        ready.release();
        if (!listening || !server.waitForNewConnection(10000))
            return;
        QTcpSocket *socket = server.nextPendingConnection();
        // Waits only until a first request line is readable; the request is never parsed.
        while (!socket->canReadLine() && socket->waitForReadyRead(10000)) { }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n");
        // Each chunk holds 7000 copies of the 9-byte piece, 63000 bytes, with its size line in hex
        // as chunked encoding requires; the array never closes, so the body is never complete
        // JSON.
        const QByteArray piece = QByteArray(R"({"id":1},)").repeated(7000);
        const QByteArray chunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        QElapsedTimer clock;
        clock.start();
        // Ends when the socket leaves the connected state or after ten seconds; the 100 ms wait
        // keeps the loop from spinning while the send buffer is full.
        while (socket->state() == QAbstractSocket::ConnectedState && clock.elapsed() < 10000) {
            socket->write(chunk);
            socket->waitForBytesWritten(100);
        }
    }

private:
    QSemaphore ready;
    // Written on the server thread before release() and read on the test thread after
    // tryAcquire(), so the semaphore orders the write before the read.
    quint16 listening = 0;
};

// Returns an empty list on success, the string list in the first argument of the first failed
// emission otherwise, and a single "(not finished)" entry on timeout, so a comparison fails with a
// readable value.
QStringList outcomeOf(ApiRequest *request, int timeoutMs = 10000)
{
    QSignalSpy failed(request, &ApiRequest::failed);
    QSignalSpy finished(request, &ApiRequest::finished);
    if (!finished.wait(timeoutMs))
        return { QStringLiteral("(not finished)") };
    return failed.isEmpty() ? QStringList() : failed.constFirst().constFirst().toStringList();
}

// The default remoteId of -1 is used for new posts; 12 gives the update rows the id that appears
// in the /posts/12 path.
Post draft(const QString &title, int remoteId = -1)
{
    Post post(-1, title, QStringLiteral("本地正文"), QString(),
        QDateTime(QDate(2024, 3, 5), QTime(9, 30)), QStringLiteral("Ann"), PostStatus::Draft);
    post.setRemoteId(remoteId);
    return post;
}

} // namespace

void TestWordPressApiBounds::init()
{
    client.reset();
}

void TestWordPressApiBounds::cleanup()
{
    client.reset();
}

// Each write and read operation gets a row, together with the path the timeout message has to
// name.
void TestWordPressApiBounds::silentSite_isStoppedAfterTheTimeout_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("path");
    QTest::newRow("fetch of posts") << "fetch"
                                    << "/wp-json/wp/v2/posts";
    QTest::newRow("new post") << "create"
                              << "/wp-json/wp/v2/posts";
    QTest::newRow("update") << "update"
                            << "/wp-json/wp/v2/posts/12";
    QTest::newRow("deletion") << "delete"
                              << "/wp-json/wp/v2/posts/12";
    QTest::newRow("upload") << "upload"
                            << "/wp-json/wp/v2/media";
}

void TestWordPressApiBounds::silentSite_isStoppedAfterTheTimeout()
{
    QFETCH(QString, operation);
    QFETCH(QString, path);
    TestServer server;
    QVERIFY(server.listen());
    // With a silent default, every request the operation makes gets no answer and has to wait out
    // the transfer timeout.
    server.setDefaultResponse(TestServer::Response::silent());
    useServer(client, server);
    api()->setTransferTimeout(shortTimeoutMs);
    QSignalSpy created(api(), &WordPressAPI::postCreated);
    QSignalSpy received(api(), &WordPressAPI::postsReceived);

    // The whole file goes out at once; then the site says nothing.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile image(dir.filePath(QStringLiteral("photo.png")));
    QVERIFY(image.open(QIODevice::WriteOnly) && image.write(QByteArray(1024, 'p')) == 1024);
    image.close();

    // Only one branch runs per row; the temporary image is created for every row, but only the
    // upload row reads it.
    ApiRequest *request = operation == "fetch" ? api()->fetchPosts()
        : operation == "create"                ? api()->createPost(draft("甲"))
        : operation == "update"                ? api()->updatePost(draft("甲", 12))
        : operation == "delete"                ? api()->deletePost(12)
                                               : api()->uploadMedia(image.fileName(), QString());
    const QStringList errors = outcomeOf(request);

    QVERIFY2(!errors.isEmpty(), "the request did not fail");
    // The expected URL is the server base plus the row's path, for example the base followed by
    // /wp-json/wp/v2/posts/12 for update and delete, so the message must name the exact endpoint.
    QCOMPARE(errors.constFirst(), timeoutMessage(server.baseUrl() + path, "0.3"));
    // Exactly one request: the client must not try again after the timeout.
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(created.size(), 0);
    QCOMPARE(received.size(), 0);
}

void TestWordPressApiBounds::tricklingSite_isNotStoppedWhileItProgresses()
{
    TestServer server;
    QVERIFY(server.listen());
    // About 160 bytes at one per 10 ms: well past the timeout in all, never silent that long.
    const QByteArray body = "[" + onePost + "]";
    server.enqueue(TestServer::Response::trickling(200, body, 10));
    useServer(client, server);
    api()->setTransferTimeout(shortTimeoutMs);
    QElapsedTimer clock;
    clock.start();

    ApiRequest *request = api()->fetchPosts();
    QSignalSpy succeeded(request, &ApiRequest::succeeded);
    // 20 seconds of budget, since about 160 bytes at 10 ms each take about 1.6 s to arrive.
    const QStringList errors = outcomeOf(request, 20000);

    QCOMPARE(errors, QStringList());
    QCOMPARE(succeeded.size(), 1);
    // Only meaningful when the transfer took longer than the timeout.
    QVERIFY2(clock.elapsed() > shortTimeoutMs, qPrintable(QString::number(clock.elapsed())));
}

void TestWordPressApiBounds::oversizedReply_isStoppedWithTheSizeMessage_data()
{
    // Two ways past the cap: a reply one byte larger than maxReplyBytes, and a chunked reply that
    // never ends; both must produce the same message.
    QTest::addColumn<TestServer::Response>("response");
    QTest::newRow("announced in Content-Length")
        << TestServer::Response::huge(WordPressAPI::maxReplyBytes + 1);
    QTest::newRow("endless, chunked") << TestServer::Response::endless();
}

void TestWordPressApiBounds::oversizedReply_isStoppedWithTheSizeMessage()
{
    QFETCH(TestServer::Response, response);
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(response);
    useServer(client, server);
    QSignalSpy received(api(), &WordPressAPI::postsReceived);

    ApiRequest *request = api()->fetchPosts();
    // 60 seconds lets the endless row stream past the cap even on a slow machine.
    const QStringList errors = outcomeOf(request, 60000);

    QVERIFY2(!errors.isEmpty(), "the reply was taken");
    QCOMPARE(errors.constFirst(),
        QStringLiteral("站点 127.0.0.1 的回复过大（超过 32 MB），已停止接收。"));
    QCOMPARE(received.size(), 0);
    QCOMPARE(server.requestCount(), 1);
}

// The size cap holds however fast the body comes: while the window is busy (here: its thread
// sleeps for a second, as it may on a loaded machine), the transfer does not go on piling up
// what the site sends.
void TestWordPressApiBounds::endlessReply_whileTheWindowIsBusy_takesNoMoreThanTheCap()
{
    FloodingSite site;
    site.start();
    QVERIFY(site.waitUntilListening());
    useSite(client, QStringLiteral("http://127.0.0.1:%1").arg(site.port()), QStringLiteral("ann"),
        QStringLiteral("s3cret"));

    ApiRequest *request = api()->fetchPosts();
    QSignalSpy failed(request, &ApiRequest::failed);
    QSignalSpy finished(request, &ApiRequest::finished);
    qint64 mostReceived = 0;
    // The reply object may not exist right after fetchPosts returns, so the test polls for it
    // before connecting to its progress.
    QTRY_VERIFY(request->networkReply());
    // Keeps the largest count the reply reported, so the bound checked later is the peak reached,
    // not the last value.
    connect(request->networkReply(), &QNetworkReply::downloadProgress, this,
        [&mostReceived](qint64 received, qint64) { mostReceived = qMax(mostReceived, received); });
    QTRY_VERIFY(mostReceived > 0);
    // Blocking this thread stops its event loop; this is the busy window under test, while the
    // flooding thread keeps writing.
    QThread::msleep(1000);

    // The refusal may come while the test still waits for the first bytes: wait for the count.
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.constFirst().constFirst().toStringList(),
        QStringList { QStringLiteral("站点 127.0.0.1 的回复过大（超过 32 MB），已停止接收。") });
    // The allowance is the cap plus two readChunkBytes; a client that stored the whole flood sent
    // during the one-second sleep would go far beyond it.
    QVERIFY2(mostReceived <= WordPressAPI::maxReplyBytes + 2 * WordPressAPI::readChunkBytes,
        qPrintable(QStringLiteral("%1 bytes received").arg(mostReceived)));
    // Gives the flooding thread time to see the closed connection or reach its ten-second limit
    // before the QThread object is destroyed on return.
    site.wait(15000);
}

void TestWordPressApiBounds::pageCount_aboveTheLimit_isRefusedWithoutAnotherRequest()
{
    TestServer server;
    QVERIFY(server.listen());
    // The first page claims a million pages; any further page request would get the default reply
    // and raise the request count.
    server.enqueue(TestServer::Response::page("[" + onePost + "]", "1000000"));
    server.setDefaultResponse(TestServer::Response::page("[]", "1000000"));
    useServer(client, server);
    QSignalSpy received(api(), &WordPressAPI::postsReceived);

    ApiRequest *request = api()->fetchPosts();
    const QStringList errors = outcomeOf(request);

    QCOMPARE(errors,
        QStringList { QStringLiteral(
            "站点声称有 1000000 页内容，超过了可信的上限（2000 页），已停止获取。") });
    QCOMPARE(received.size(), 0);
    // A request made afterwards arrives after any page the fetch might still have asked for.
    outcomeOf(api()->deletePost(1));
    // Two requests in all, the first page and the DELETE, with no page request between them.
    QCOMPARE(server.requestCount(), 2);
    QCOMPARE(server.requests().at(1).method, QByteArray("DELETE"));
}

void TestWordPressApiBounds::pageCount_withAnEmptyPageBeforeTheEnd_stopsThere()
{
    TestServer server;
    QVERIFY(server.listen());
    // Page 2 comes back empty although the header promises 3; post 99 in the default reply would
    // appear only if page 3 were requested.
    server.enqueue(TestServer::Response::page("[" + onePost + "]", "3"));
    server.enqueue(TestServer::Response::page("[]", "3"));
    server.setDefaultResponse(TestServer::Response::page(
        R"([{"id":99,"title":{"raw":"不该有的"},"content":{"raw":""}}])", "3"));
    useServer(client, server);
    QSignalSpy progress(api(), &WordPressAPI::fetchProgress);

    ApiRequest *request = api()->fetchPosts();
    QSignalSpy succeeded(request, &ApiRequest::succeeded);
    QList<int> ids;
    connect(request, &ApiRequest::succeeded, this, [request, &ids] {
        for (const ReplyParser::RemotePost &post : request->remotePosts())
            ids.append(post.id);
    });
    const QStringList errors = outcomeOf(request);

    QCOMPARE(errors, QStringList());
    QCOMPARE(succeeded.size(), 1);
    QCOMPARE(ids, QList<int> { 5 });
    QCOMPARE(server.requestCount(), 2);
    // The second request must ask for page 2 through its query string.
    QCOMPARE(server.requests().at(1).query.queryItemValue("page"), QStringLiteral("2"));
    // The progress ends at 2 of 2, not 2 of 3.
    QCOMPARE(progress.constLast().at(1).toInt(), 2);
    QCOMPARE(progress.constLast().at(2).toInt(), 2);
}

void TestWordPressApiBounds::errorPage_longerThanTheExcerpt_isCut()
{
    TestServer server;
    QVERIFY(server.listen());
    // An HTML error page of 3000 characters, the first 500 of them "a", the rest "b".
    const QByteArray page = QByteArray(500, 'a') + QByteArray(2500, 'b');
    server.enqueue(TestServer::Response::text(500, "text/html", page));
    useServer(client, server);

    ApiRequest *request = api()->deletePost(12);
    const QStringList errors = outcomeOf(request);

    QVERIFY(!errors.isEmpty());
    const QString first = errors.constFirst();
    const QString expectedEnd
        = QStringLiteral("\nURL: %1/12\n响应内容: ").arg(postsUrl(server))
        + QString(500, QLatin1Char('a')) + QStringLiteral("…");
    QVERIFY2(first.startsWith(QStringLiteral("网络错误 [500]: ")), qPrintable(first));
    QVERIFY2(first.endsWith(expectedEnd), qPrintable(first));
    // A single 'b' would show that the cut fell later than character 500.
    QVERIFY(!first.contains(QLatin1Char('b')));
}

void TestWordPressApiBounds::thinAnswer_toASend_failsAndEmitsNoPost_data()
{
    QTest::addColumn<bool>("update");
    QTest::addColumn<QByteArray>("body");
    // Each body lacks a usable id: it is missing, zero, text, negative or fractional; every row
    // must give the same message.
    QTest::newRow("new post, {}") << false << QByteArray("{}");
    QTest::newRow("update, {}") << true << QByteArray("{}");
    QTest::newRow("new post, id 0") << false << QByteArray(R"({"id":0,"title":{"raw":"x"}})");
    QTest::newRow("new post, id as text") << false << QByteArray(R"({"id":"7"})");
    QTest::newRow("update, negative id") << true << QByteArray(R"({"id":-4})");
    QTest::newRow("new post, fractional id") << false << QByteArray(R"({"id":7.5})");
}

void TestWordPressApiBounds::thinAnswer_toASend_failsAndEmitsNoPost()
{
    QFETCH(bool, update);
    QFETCH(QByteArray, body);
    TestServer server;
    QVERIFY(server.listen());
    // 201 for create and 200 for update, so the status is a success and only the body can make the
    // request fail.
    server.enqueue(TestServer::Response::json(update ? 200 : 201, body));
    useServer(client, server);
    QSignalSpy created(api(), &WordPressAPI::postCreated);
    QSignalSpy updated(api(), &WordPressAPI::postUpdated);

    ApiRequest *request
        = update ? api()->updatePost(draft("甲", 12)) : api()->createPost(draft("甲"));
    const QStringList errors = outcomeOf(request);

    QCOMPARE(errors,
        QStringList {
            QStringLiteral("无法识别站点的回复：其中没有有效的文章ID。本地文章保持不变。") });
    QCOMPARE(created.size(), 0);
    QCOMPARE(updated.size(), 0);
}

void TestWordPressApiBounds::fetchedItemsWithoutValidId_areSkippedAndCounted()
{
    TestServer server;
    QVERIFY(server.listen());
    // Seven items, of which only onePost has a positive integer id; the other six (no id, a text
    // id, -3, 0, a bare number and null) must be skipped and counted.
    server.enqueue(TestServer::Response::page(
        "[" + onePost + R"(,{"title":{"raw":"无ID"}},{"id":"8"},{"id":-3},{"id":0},42,null])",
        "1"));
    useServer(client, server);
    QSignalSpy received(api(), &WordPressAPI::postsReceived);

    ApiRequest *request = api()->fetchPosts();
    int skipped = -1;
    QList<int> ids;
    connect(request, &ApiRequest::succeeded, this, [request, &skipped, &ids] {
        skipped = request->skippedItems();
        for (const ReplyParser::RemotePost &post : request->remotePosts())
            ids.append(post.id);
    });
    const QStringList errors = outcomeOf(request);

    QCOMPARE(errors, QStringList());
    QCOMPARE(ids, QList<int> { 5 });
    QCOMPARE(skipped, 6);
    QCOMPARE(received.size(), 1);
    // postsReceived carries a QList<Post> in its first argument; only the one valid item becomes a
    // Post.
    QCOMPARE(received.constFirst().constFirst().value<QList<Post>>().size(), 1);
}

void TestWordPressApiBounds::upload_fileTruncatedAfterTheCall_sendsWhatWasRead()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("photo.png")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 256 KiB of content, compared byte for byte with the part the server received.
    const QByteArray bytes(256 * 1024, 'p');
    QVERIFY(file.write(bytes) == bytes.size());
    file.close();
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(201, R"({"id":3,"source_url":"https://x/p.png"})"));
    useServer(client, server);

    ApiRequest *request = api()->uploadMedia(file.fileName(), QStringLiteral("照片"));
    // The file shrinks to nothing before a byte has gone out.
    QVERIFY(file.resize(0));
    QSignalSpy succeeded(request, &ApiRequest::succeeded);
    QString url;
    connect(request, &ApiRequest::succeeded, this, [request, &url] { url = request->mediaUrl(); });
    const QStringList errors = outcomeOf(request);

    QCOMPARE(errors, QStringList());
    QCOMPARE(url, QStringLiteral("https://x/p.png"));
    QCOMPARE(server.requestCount(), 1);
    const TestServer::Request sent = server.requests().constFirst();
    QVERIFY(!sent.parts.isEmpty());
    QCOMPARE(sent.parts.constFirst().body, bytes);
}

QUILLMATE_TEST_MAIN(TestWordPressApiBounds)
#include "tst_wordpressapi_bounds.moc"
