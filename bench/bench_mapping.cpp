// Case 3: a 100-post reply, served from 127.0.0.1, mapped into records by the REST client
// (fetchPosts() until postsReceived, terms looked up in the store), beside the same transfer
// followed by QJsonDocument::fromJson alone.

#include "benchsupport.h"
#include "fixtures.h"

#include "api/wordpressapi.h"
#include "storage/databasemanager.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

using namespace Fixtures;

// Answers every request on every connection with the same reply, keeping connections open as
// a web server does for Qt's client.
class ReplyServer final : public QObject
{
public:
    // Builds the whole reply once, with a Content-Length that matches the body, so Qt's client can
    // tell where each reply ends and reuse the connection for the next request.
    explicit ReplyServer(const QByteArray &body)
    {
        response = QByteArrayLiteral(
                       "HTTP/1.1 200 OK\r\n"
                       "Server: Apache\r\n"
                       "Content-Type: application/json; charset=UTF-8\r\n"
                       "X-Robots-Tag: noindex\r\n"
                       "X-Content-Type-Options: nosniff\r\n"
                       "Access-Control-Expose-Headers: X-WP-Total, X-WP-TotalPages, Link\r\n"
                       "X-WP-Total: 100\r\n"
                       "X-WP-TotalPages: 1\r\n"
                       "Link: <http://127.0.0.1/wp-json/>; rel=\"https://api.w.org/\"\r\n"
                       "Allow: GET, POST\r\n"
                       "Vary: Origin\r\n"
                       "Content-Length: ")
            + QByteArray::number(body.size()) + QByteArrayLiteral("\r\n\r\n") + body;
        // Each accepted socket gets its own buffer, shared with its readyRead handler through a
        // shared_ptr so that it lives as long as that connection's handler.
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    qsizetype end;
                    // Each complete header block that ends in a blank line counts as one request
                    // and gets the same reply. Two requests arriving in one read get two replies,
                    // and a partial header waits in the buffer for the next read.
                    while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
                        buffer->remove(0, end + 4);
                        socket->write(response);
                    }
                });
                // A socket the client closes is deleted later, which also drops its readyRead
                // handler because the socket is that handler's context.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    // Listens on loopback at a port the system chooses, so baseUrl() holds a usable port only
    // after this has succeeded.
    bool listen() { return server.listen(QHostAddress::LocalHost); }
    QString baseUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    }

private:
    QTcpServer server;
    QByteArray response;
};

// Runs the event loop until `done` says so, for at most ten seconds.
template <typename Predicate> bool spin(Predicate done)
{
    // The loop is never exec'd and only processes events, blocking until one arrives. The
    // deadline's timeout is such an event and leaves the timer inactive, which ends the wait after
    // ten seconds. The final done() tells a finished wait from a timeout.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(10000);
    while (!done() && deadline.isActive())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

bool storeWithTerms()
{
    DatabaseManager *store = DatabaseManager::instance();
    // The store is closed before its file is rebuilt with no posts, then opened again so that the
    // client's term look-ups find it.
    store->close();
    return makeStoreFile(BenchSupport::storePath(), 0) && store->initialize();
}

void BM_MapReply(benchmark::State &state)
{
    BenchSupport::setProgramLogging(state.range(0));
    const QByteArray body = wordpressReply(100);
    ReplyServer server(body);
    if (!server.listen() || !storeWithTerms()) {
        state.SkipWithError("no server or no store");
        return;
    }
    WordPressAPI client(SiteConnection {
        1, server.baseUrl(), QStringLiteral("writer"), QStringLiteral("bench pass word") });
    WordPressAPI *api = &client;
    const QUrl floorUrl(
        server.baseUrl() + QStringLiteral("/wp-json/wp/v2/posts?per_page=100&page=1"));
    QNetworkAccessManager floorNetwork;

    // -1 means no answer yet, so an empty page can be told apart from a wait still in progress.
    qsizetype received = -1;
    QString failure;
    // This is the receiver of every connection below. It is declared after the client and
    // destroyed first, so no handler that holds references to these locals runs once the function
    // returns.
    QObject context;
    QObject::connect(api, &WordPressAPI::postsReceived, &context,
        [&received](const QList<Post> &posts) { received = posts.size(); });
    QObject::connect(api, &WordPressAPI::error, &context,
        [&failure](const QString &message) { failure = message; });

    double subject = 0, floorTime = 0;
    for (auto _ : state) {
        received = -1;
        QElapsedTimer clock;
        clock.start();
        api->fetchPosts();
        const bool mapped = spin([&] { return received >= 0 || !failure.isEmpty(); });
        const qint64 subjectNs = clock.nsecsElapsed();

        qsizetype parsed = -1;
        clock.restart();
        QNetworkRequest request(floorUrl);
        request.setHeader(
            QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply *reply = floorNetwork.get(request);
        // The floor only reads the body and counts the array's entries, and the reply is deleted
        // once it has been read.
        QObject::connect(reply, &QNetworkReply::finished, &context, [reply, &parsed] {
            parsed = QJsonDocument::fromJson(reply->readAll()).array().size();
            reply->deleteLater();
        });
        spin([&] { return parsed >= 0; });
        const qint64 floorNs = clock.nsecsElapsed();

        // Both sides must deliver all 100 posts. A timeout leaves received or parsed at -1 and
        // ends the run.
        if (!mapped || received != 100 || parsed != 100) {
            state.SkipWithError(
                qPrintable(QStringLiteral("no full page: %1")
                               .arg(failure.isEmpty() ? QStringLiteral("timeout") : failure)));
            break;
        }
        // Only the client's time is reported as iteration time; the floor is summed separately for
        // reportPair.
        state.SetIterationTime(subjectNs / 1e9);
        subject += subjectNs / 1e9;
        floorTime += floorNs / 1e9;
    }
    BenchSupport::reportPair(state, subject, floorTime);
    state.counters["reply_kb"] = body.size() / 1024.0;
}

} // namespace

BENCHMARK(BM_MapReply)
    ->ArgName("log")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
