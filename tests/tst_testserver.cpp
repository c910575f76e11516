/*
 * Checks, with Qt's own network client, that each scripted TestServer response does what its name
 * says: silence, a body sent in pieces, a huge body of announced length, an endless chunked body,
 * and page or thin replies with their status, body and X-WP-TotalPages header. Each test starts
 * its own server, queues one response and makes one GET through get(). It then waits on the
 * reply's finished signal before checking the error, headers and bytes. The shared manager is a
 * member, so it outlives every reply a test holds.
 */
#include "testenv.h"
#include "testserver.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The scripted server's hostile answers, read by Qt's own client: what the REST client's
// bounds are tested against must itself be what it claims to be.
class TestTestServer : public QObject
{
    Q_OBJECT

private slots:
    void silent_neverAnswers();
    void trickling_sendsTheWholeBodyInManyPieces();
    void huge_sendsExactlyTheAnnouncedBytes();
    void endless_keepsSendingUntilTheClientGivesUp();
    void pageAndThin_sendWhatTheySay_data();
    void pageAndThin_sendWhatTheySay();

private:
    // Makes a GET for the posts path on the given server. The caller owns the reply.
    std::unique_ptr<QNetworkReply> get(const TestServer &server, int transferTimeoutMs = 0);

    // Shared by every test, so it outlives the replies that get() hands out.
    QNetworkAccessManager manager;
};

std::unique_ptr<QNetworkReply> TestTestServer::get(const TestServer &server, int transferTimeoutMs)
{
    // Every test asks for the same posts path; the response the test queued decides what comes
    // back.
    QNetworkRequest request(QUrl(server.baseUrl() + QStringLiteral("/wp-json/wp/v2/posts")));
    // Only a positive value sets a transfer timeout, so the default 0 leaves Qt's own behaviour in
    // place.
    if (transferTimeoutMs > 0)
        request.setTransferTimeout(transferTimeoutMs);
    return std::unique_ptr<QNetworkReply>(manager.get(request));
}

void TestTestServer::silent_neverAnswers()
{
    TestServer server;
    QVERIFY(server.listen());
    // The server accepts the request and then sends nothing at all.
    server.enqueue(TestServer::Response::silent());
    // Qt's own inactivity bound ends the wait; the server never would.
    const auto reply = get(server, 300);
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);

    // The 10 s wait only bounds the test; the 300 ms transfer timeout is what should end the
    // reply.
    QVERIFY(finished.wait(10000));
    QCOMPARE(server.requestCount(), 1);
    // The timeout ends the reply as cancelled, and no status code exists because no header ever
    // arrived.
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    QVERIFY(!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
}

void TestTestServer::trickling_sendsTheWholeBodyInManyPieces()
{
    TestServer server;
    QVERIFY(server.listen());
    const QByteArray body = R"([{"id":1}])";
    server.enqueue(TestServer::Response::trickling(200, body, 5));
    const auto reply = get(server);
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QByteArray received;
    int pieces = 0;
    // Each readyRead drains what has arrived and counts one piece. More than three pieces shows
    // the body came in separate writes, not all at once.
    connect(reply.get(), &QNetworkReply::readyRead, this, [&] {
        received += reply->readAll();
        ++pieces;
    });

    QVERIFY(finished.wait(10000));
    // Bytes that arrive after the last readyRead are still waiting when finished fires.
    received += reply->readAll();
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), body.size());
    QCOMPARE(received, body);
    QVERIFY2(pieces > 3, qPrintable(QStringLiteral("%1 pieces").arg(pieces)));
}

void TestTestServer::huge_sendsExactlyTheAnnouncedBytes()
{
    TestServer server;
    QVERIFY(server.listen());
    const qint64 size = 20LL * 1024 * 1024 + 3;
    // The size is just over 20 MiB: 20 × 1024 × 1024 + 3 = 20971523 bytes.
    server.enqueue(TestServer::Response::huge(size, "[", "0123456789,"));
    const auto reply = get(server);
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // Counted as it arrives, not kept: checked by its first bytes and its length.
    qint64 received = 0;
    QByteArray head;
    connect(reply.get(), &QNetworkReply::readyRead, this, [&] {
        const QByteArray bytes = reply->readAll();
        // Only the first 23 bytes are kept: the "[" opener plus two 11-byte repeats of
        // "0123456789,", which is 1 + 22 = 23 and matches the check below.
        if (head.size() < 23)
            head += bytes.left(23 - head.size());
        received += bytes.size();
    });

    // A longer wait than the other tests, since about 20 MiB has to pass through the loopback
    // connection.
    QVERIFY(finished.wait(60000));
    received += reply->readAll().size();
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), size);
    QCOMPARE(received, size);
    QCOMPARE(head, QByteArray("[0123456789,0123456789,"));
}

void TestTestServer::endless_keepsSendingUntilTheClientGivesUp()
{
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::endless());
    const auto reply = get(server);
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // The threshold is 8 MiB, which is 8388608 bytes. The server would keep sending past it, so
    // the client has to stop the transfer.
    const qint64 enough = 8LL * 1024 * 1024;
    qint64 received = 0;
    connect(reply.get(), &QNetworkReply::readyRead, this, [&] {
        received += reply->readAll().size();
        // Aborting is the only way the transfer ends, and it makes the reply finish with
        // OperationCanceledError.
        if (received > enough)
            reply->abort();
    });

    QVERIFY(finished.wait(60000));
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    QVERIFY(received > enough);
    // No Content-Length together with chunked encoding shows that the body never announces its
    // end.
    QVERIFY(!reply->header(QNetworkRequest::ContentLengthHeader).isValid());
    QCOMPARE(reply->rawHeader("Transfer-Encoding"), QByteArray("chunked"));
}

// Each row pairs a queued response with the status, body and page-count header a client should
// read back.
void TestTestServer::pageAndThin_sendWhatTheySay_data()
{
    QTest::addColumn<TestServer::Response>("response");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // rawHeader() returns an empty array when a header is absent, so an empty value here checks
    // that the header is not sent at all.
    QTest::addColumn<QByteArray>("totalPages"); // the X-WP-TotalPages header; empty: none

    QTest::newRow("lying page count") << TestServer::Response::page("[]", "1000000", "7") << 200
                                      << QByteArray("[]") << QByteArray("1000000");
    QTest::newRow("page count that is no number")
        << TestServer::Response::page("[]", "abc") << 200 << QByteArray("[]") << QByteArray("abc");
    // thin() with no arguments is expected to answer 201 with an empty JSON object.
    QTest::newRow("thin: empty object")
        << TestServer::Response::thin() << 201 << QByteArray("{}") << QByteArray();
    QTest::newRow("thin: id alone")
        << TestServer::Response::thin(200, 7) << 200 << QByteArray(R"({"id":7})") << QByteArray();
}

void TestTestServer::pageAndThin_sendWhatTheySay()
{
    QFETCH(TestServer::Response, response);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, totalPages);
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(response);
    const auto reply = get(server);
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);

    QVERIFY(finished.wait(10000));
    // The status comes from the parsed response line, not from the body.
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    QCOMPARE(reply->readAll(), body);
    QCOMPARE(reply->rawHeader("X-WP-TotalPages"), totalPages);
}

QUILLMATE_TEST_MAIN(TestTestServer)
#include "tst_testserver.moc"
