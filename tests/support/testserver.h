#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrlQuery>

#include <memory>

class QTcpServer;
class QTcpSocket;
class QTemporaryDir;

// A scripted HTTP/1.1 server for network tests, listening on 127.0.0.1 with a port chosen by
// the system. It records every request and answers each with the next scripted response.
//
//     TestServer server;
//     QVERIFY(server.listen());                       // or listenTls() for HTTPS
//     server.enqueue(TestServer::Response::json(201, R"({"id": 7})"));
//     WordPressAPI api(serverConnection(server));      // "http://127.0.0.1:<port>"
//     ... start the request, wait on a QSignalSpy ...
//     QCOMPARE(server.requests().at(0).method, QByteArray("POST"));
//
// Responses are used in the order requests arrive; when none is queued the default response
// answers (404 with an empty JSON object unless setDefaultResponse() says otherwise). A
// response may also close the connection without a word, or be held back until
// releaseHeld() is called or its own timer fires, so tests never have to sleep. The hostile
// ones (silent, trickling, endless, huge, lying page counts, thin answers) play a site that
// misbehaves.
// Connections stay open between requests (HTTP/1.1 keep-alive, as Qt's client uses it).
// Request bodies must carry a Content-Length; chunked bodies are not understood.
class TestServer final : public QObject
{
    Q_OBJECT

public:
    using Header = QPair<QByteArray, QByteArray>;

    // One part of a multipart/form-data body.
    struct Part
    {
        QList<Header> headers;
        QByteArray body;
        // Case-insensitive; empty when absent.
        QByteArray header(const QByteArray &name) const;
    };

    struct Request
    {
        QByteArray method;
        QString path; // decoded, without the query
        QUrlQuery query;
        QList<Header> headers; // in the order sent
        QByteArray body;
        QList<Part> parts; // filled for multipart/form-data bodies

        // Case-insensitive; empty when absent.
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
    };

    struct Response
    {
        enum class Action {
            Answer, // send status, headers and body at once
            Close, // close the connection without answering
            Hold, // answer when releaseHeld() is called, or after holdMs when that is >= 0
            Silent, // keep the connection open and never answer
            Stream, // send status and headers at once, then the body piece by piece
        };

        int status = 200;
        QList<Header> headers; // Content-Length is added by the server
        QByteArray body;
        Action action = Action::Answer;
        int holdMs = -1;
        // Stream only: the body is `body` followed by `repeat` over and over, streamBytes in
        // all, or without end (sent chunked) when streamBytes is -1. It is made as it is sent,
        // never held whole. One write of `step` bytes every intervalMs milliseconds, or, with
        // intervalMs 0, as fast as the client takes them.
        QByteArray repeat;
        qint64 streamBytes = -1;
        int step = 64 * 1024;
        int intervalMs = 0;

        static Response json(int status, const QByteArray &body);
        static Response text(int status, const QByteArray &contentType, const QByteArray &body);
        static Response close();
        // A JSON answer held back until releaseHeld(), or for holdMs milliseconds.
        static Response held(int status, const QByteArray &body, int holdMs = -1);

        // The hostile site. A server that takes the request and then says nothing at all.
        static Response silent();
        // The headers at once, then the JSON body one byte every intervalMs milliseconds.
        static Response trickling(int status, const QByteArray &body, int intervalMs);
        // A 200 JSON body that never ends: `start`, then `repeat` for ever, chunked.
        static Response endless(
            const QByteArray &start = "[", const QByteArray &repeat = R"({"id":1},)");
        // A 200 JSON body of `bytes` bytes, announced in Content-Length: `start`, then
        // `repeat` until the size is reached.
        static Response huge(
            qint64 bytes, const QByteArray &start = "[", const QByteArray &repeat = R"({"id":1},)");
        // A page of a list with the site's page headers, which may lie: X-WP-TotalPages (and
        // X-WP-Total when given) exactly as passed, "1000000" or "abc" included.
        static Response page(const QByteArray &body, const QByteArray &totalPages,
            const QByteArray &total = QByteArray());
        // A success that carries nothing to store: "{}", or {"id":<id>} alone when id > 0.
        static Response thin(int status = 201, int id = 0);
    };

    explicit TestServer(QObject *parent = nullptr);
    ~TestServer() override;

    // Plain HTTP on 127.0.0.1, port 0.
    bool listen();
    // HTTPS on 127.0.0.1, port 0, with a self-signed certificate for "127.0.0.1" made now by
    // the openssl command line tool. On failure, *why says what went wrong.
    bool listenTls(QString *why = nullptr);

    quint16 port() const;
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>", without a trailing slash.
    QString baseUrl() const;

    void enqueue(const Response &response);
    // Queues a response for requests to one path only (decoded, without the query), for
    // requests sent side by side whose order of arrival is not fixed. These queues are
    // used before the common one.
    void enqueueFor(const QString &path, const Response &response);
    void setDefaultResponse(const Response &response);
    // Forgets every queued response not used yet, both kinds.
    void dropQueued();

    QList<Request> requests() const { return recorded; }
    int requestCount() const { return int(recorded.size()); }
    // Sends every held answer now.
    void releaseHeld();
    // Sends one held answer now: the index-th of those still held, oldest first. Lets a test
    // answer requests that are under way side by side in the order it chooses.
    void releaseHeldAt(int index);
    int heldCount() const { return int(held.size()); }
    // TLS only: how many clients started a handshake with the server.
    int tlsHandshakesStarted() const { return handshakesStarted; }

signals:
    // Emitted after the request has been recorded, before it is answered.
    void requestReceived(int index);

private:
    struct Connection
    {
        QByteArray buffer;
        bool waiting = false; // an answer is held for this connection
    };

    void accept();
    void readFrom(QTcpSocket *socket);
    bool parseOne(QTcpSocket *socket, Connection &connection);
    void respond(QTcpSocket *socket, const Response &response);
    void write(QTcpSocket *socket, const Response &response);
    void stream(QTcpSocket *socket, const Response &response);
    void releaseFor(QTcpSocket *socket);
    Response nextResponse(const QString &path);

    QTcpServer *server = nullptr;
    std::unique_ptr<QTemporaryDir> certificateDir;
    QHash<QTcpSocket *, Connection> connections;
    QList<Response> queued;
    QHash<QString, QList<Response>> queuedByPath;
    Response fallback;
    QList<Request> recorded;
    QList<QPair<QPointer<QTcpSocket>, Response>> held;
    int handshakesStarted = 0;
    bool tls = false;
};

Q_DECLARE_METATYPE(TestServer::Response)

class WordPressAPI;
struct SiteConnection;

// The server as site 1 (or siteId), signed in as "ann" with the password "s3cret" (sent as
// "Basic YW5uOnMzY3JldA==").
SiteConnection serverConnection(const TestServer &server, int siteId = 1);
// Makes the client anew for the server's connection: a client is never re-pointed.
WordPressAPI *useServer(std::unique_ptr<WordPressAPI> &client, const TestServer &server);
// Makes the client anew for the address, user name and password given, as site 1.
WordPressAPI *useSite(std::unique_ptr<WordPressAPI> &client, const QString &address,
    const QString &username = QString(), const QString &password = QString());
