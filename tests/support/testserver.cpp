/*
 * An in-process HTTP or HTTPS server on localhost whose answers tests script one by one. Bytes
 * from each connection collect in its buffer and are parsed into Request records, including
 * multipart parts, which go into recorded. Each request is answered with the next response queued
 * for its exact path, else the next general one, else the fallback. A response may answer at once,
 * close, be held until released, stay silent or stream its body in steps; while one is unfinished,
 * the connection's waiting flag stops further parsing. Free functions at the end build API clients
 * aimed at the server or at a given address.
 */
#include "testserver.h"

#include "api/wordpressapi.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

// Names match regardless of case, and the first match wins. A missing header gives an empty array,
// so a missing Content-Length reads as 0.
QByteArray findHeader(const QList<TestServer::Header> &headers, const QByteArray &name)
{
    for (const TestServer::Header &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

// Any unlisted status still gets a well-formed status line with a generic phrase.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 410:
        return "Gone";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Splits "name: value" header lines (block without the final empty line).
QList<TestServer::Header> parseHeaderLines(const QList<QByteArray> &lines)
{
    QList<TestServer::Header> headers;
    for (const QByteArray &line : lines) {
        const int colon = int(line.indexOf(':'));
        // A line with no colon, or starting with one, is skipped, so no header ever has an empty
        // name.
        if (colon <= 0)
            continue;
        headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    }
    return headers;
}

QByteArray boundaryOf(const QByteArray &contentType)
{
    if (!contentType.toLower().startsWith("multipart/form-data"))
        return {};
    const int at = int(contentType.indexOf("boundary="));
    if (at < 0)
        return {};
    // For `multipart/form-data; boundary="abc"; charset=x` this yields abc: the text after
    // boundary= is cut at the semicolon, trimmed and unquoted.
    QByteArray boundary = contentType.mid(at + int(qstrlen("boundary=")));
    const int semicolon = int(boundary.indexOf(';'));
    if (semicolon >= 0)
        boundary.truncate(semicolon);
    boundary = boundary.trimmed();
    if (boundary.size() >= 2 && boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    return boundary;
}

QList<TestServer::Part> parseMultipart(const QByteArray &body, const QByteArray &boundary)
{
    QList<TestServer::Part> parts;
    const QByteArray delimiter = "--" + boundary;
    qsizetype at = body.indexOf(delimiter);
    while (at >= 0) {
        // A delimiter is followed either by -- (the closing one, which ends the loop) or by CRLF
        // and a part; each part ends where CRLF and the next delimiter begin.
        qsizetype start = at + delimiter.size();
        if (body.mid(start, 2) == "--")
            break; // closing delimiter
        if (body.mid(start, 2) == "\r\n")
            start += 2;
        const qsizetype next = body.indexOf("\r\n" + delimiter, start);
        if (next < 0)
            break;
        const QByteArray raw = body.mid(start, next - start);
        // A part with no blank line keeps everything as body and has no headers.
        const qsizetype headerEnd = raw.indexOf("\r\n\r\n");
        TestServer::Part part;
        if (headerEnd >= 0) {
            part.headers = parseHeaderLines(raw.left(headerEnd).split('\n'));
            part.body = raw.mid(headerEnd + 4);
        } else {
            part.body = raw;
        }
        parts.append(part);
        // Skipping only the CRLF places at on the next delimiter itself, which the next pass
        // starts from.
        at = next + 2;
    }
    return parts;
}

} // namespace

QByteArray TestServer::Part::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

QByteArray TestServer::Request::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

// Unlike header(), this tells a header that is present with an empty value from one that is
// absent.
bool TestServer::Request::hasHeader(const QByteArray &name) const
{
    for (const Header &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

TestServer::Response TestServer::Response::json(int status, const QByteArray &body)
{
    return text(status, "application/json; charset=UTF-8", body);
}

TestServer::Response TestServer::Response::text(
    int status, const QByteArray &contentType, const QByteArray &body)
{
    Response response;
    response.status = status;
    // Content-Length is not listed here; write() and stream() add their own framing from what they
    // send.
    response.headers = { { "Content-Type", contentType } };
    response.body = body;
    return response;
}

TestServer::Response TestServer::Response::close()
{
    Response response;
    // Close writes nothing: respond() drops the connection's unread bytes and disconnects it.
    response.action = Action::Close;
    return response;
}

TestServer::Response TestServer::Response::held(int status, const QByteArray &body, int holdMs)
{
    Response response = json(status, body);
    response.action = Action::Hold;
    // A negative holdMs keeps the answer until releaseHeld or releaseHeldAt; otherwise a
    // single-shot timer releases it after that many milliseconds.
    response.holdMs = holdMs;
    return response;
}

TestServer::Response TestServer::Response::silent()
{
    Response response;
    response.action = Action::Silent;
    return response;
}

TestServer::Response TestServer::Response::trickling(
    int status, const QByteArray &body, int intervalMs)
{
    Response response = json(status, body);
    response.action = Action::Stream;
    // A step of 1 sends one byte per interval; e.g. a 40-byte body at 50 ms takes about two
    // seconds.
    response.streamBytes = body.size();
    response.step = 1;
    response.intervalMs = intervalMs;
    return response;
}

TestServer::Response TestServer::Response::endless(
    const QByteArray &start, const QByteArray &repeat)
{
    Response response = json(200, start);
    response.action = Action::Stream;
    response.repeat = repeat;
    // -1 makes stream() use chunked encoding with no end, sending start and then repeat over and
    // over.
    response.streamBytes = -1;
    return response;
}

TestServer::Response TestServer::Response::huge(
    qint64 bytes, const QByteArray &start, const QByteArray &repeat)
{
    Response response = endless(start, repeat);
    // A fixed length turns the same stream into one announced by Content-Length, cut from start
    // followed by repeats.
    response.streamBytes = bytes;
    return response;
}

TestServer::Response TestServer::Response::page(
    const QByteArray &body, const QByteArray &totalPages, const QByteArray &total)
{
    Response response = json(200, body);
    response.headers.append({ "X-WP-TotalPages", totalPages });
    if (!total.isEmpty())
        response.headers.append({ "X-WP-Total", total });
    return response;
}

TestServer::Response TestServer::Response::thin(int status, int id)
{
    // An id of 0 or less gives an empty object; id 7 gives {"id":7}.
    return json(status, id > 0 ? "{\"id\":" + QByteArray::number(id) + '}' : QByteArray("{}"));
}

TestServer::TestServer(QObject *parent)
    : QObject(parent)
    , fallback(Response::json(404, "{}"))
{ }

TestServer::~TestServer()
{
    // Sockets are children of the server; stop reacting to them before they go.
    for (auto it = connections.keyBegin(); it != connections.keyEnd(); ++it)
        (*it)->disconnect(this);
}

bool TestServer::listen()
{
    server = new QTcpServer(this);
    connect(server, &QTcpServer::pendingConnectionAvailable, this, &TestServer::accept);
    // Port 0 lets the system pick a free port; port() and baseUrl() report the one chosen.
    return server->listen(QHostAddress::LocalHost, 0);
}

bool TestServer::listenTls(QString *why)
{
    // Each failure returns false and, when why is given, stores the reason there.
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!QSslSocket::supportsSsl())
        return fail(QStringLiteral("Qt has no TLS backend"));

    certificateDir = std::make_unique<QTemporaryDir>();
    if (!certificateDir->isValid())
        return fail(QStringLiteral("no temporary directory"));
    const QString keyPath = certificateDir->filePath(QStringLiteral("key.pem"));
    const QString certificatePath = certificateDir->filePath(QStringLiteral("certificate.pem"));

    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
            QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
            QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certificatePath,
            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
            QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
            QStringLiteral("subjectAltName=IP:127.0.0.1") });
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0)
        return fail(QStringLiteral("openssl failed: ") + openssl.errorString() + QLatin1Char(' ')
            + QString::fromLocal8Bit(openssl.readAllStandardError()));

    QFile keyFile(keyPath);
    QFile certificateFile(certificatePath);
    if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the generated key or certificate"));
    const QSslKey key(&keyFile, QSsl::Ec);
    const QSslCertificate certificate(&certificateFile);
    if (key.isNull() || certificate.isNull())
        return fail(QStringLiteral("the generated key or certificate does not load"));

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    // The server does not ask for or check any client certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);

    auto *sslServer = new QSslServer(this);
    sslServer->setSslConfiguration(configuration);
    connect(sslServer, &QSslServer::startedEncryptionHandshake, this,
        [this](QSslSocket *) { ++handshakesStarted; });
    server = sslServer;
    tls = true;
    connect(server, &QTcpServer::pendingConnectionAvailable, this, &TestServer::accept);
    if (!server->listen(QHostAddress::LocalHost, 0))
        return fail(server->errorString());
    return true;
}

quint16 TestServer::port() const
{
    return server ? server->serverPort() : 0;
}

QString TestServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port());
}

void TestServer::enqueue(const Response &response)
{
    queued.append(response);
}

void TestServer::setDefaultResponse(const Response &response)
{
    fallback = response;
}

void TestServer::releaseHeld()
{
    // A copy is walked because releaseFor removes entries from held.
    const auto sockets = held;
    for (const auto &entry : sockets)
        releaseFor(entry.first);
}

void TestServer::releaseHeldAt(int index)
{
    // Out-of-range indexes are ignored.
    if (index < 0 || index >= held.size())
        return;
    releaseFor(held.at(index).first);
}

void TestServer::accept()
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        // Each socket gets an empty Connection record; on disconnect the record is removed and the
        // socket is deleted later.
        connections.insert(socket, Connection());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            connections.remove(socket);
            socket->deleteLater();
        });
        // Bytes that arrived before readyRead was connected would raise no signal of their own, so
        // they are read now.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void TestServer::readFrom(QTcpSocket *socket)
{
    auto it = connections.find(socket);
    if (it == connections.end())
        return;
    it->buffer += socket->readAll();
    // Qt's client sends one request per connection at a time; a held answer blocks the rest.
    while (true) {
        // The lookup is repeated each pass because answering can emit signals whose handlers
        // remove the connection.
        it = connections.find(socket);
        if (it == connections.end() || it->waiting || !parseOne(socket, *it))
            break;
    }
}

bool TestServer::parseOne(QTcpSocket *socket, Connection &connection)
{
    // Returns false, leaving the buffer as it is, until the header block and the whole
    // Content-Length body have arrived.
    const qsizetype headerEnd = connection.buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    QList<QByteArray> lines = connection.buffer.left(headerEnd).split('\n');
    for (QByteArray &line : lines)
        line = line.trimmed();
    // The request line splits on spaces into method, target and version.
    const QList<QByteArray> requestLine = lines.value(0).split(' ');
    const QList<Header> headers = parseHeaderLines(lines.mid(1));
    const qsizetype length = findHeader(headers, "Content-Length").toLongLong();
    // E.g. with the headers ending at offset 120 and Content-Length 30, the request spans 154
    // bytes (120 + 4 + 30).
    const qsizetype total = headerEnd + 4 + length;
    if (connection.buffer.size() < total)
        return false;

    Request request;
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const qsizetype question = target.indexOf('?');
    // Only the path is percent-decoded here; the query text goes to QUrlQuery unchanged.
    request.path = QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
    if (question >= 0)
        request.query = QUrlQuery(QString::fromUtf8(target.mid(question + 1)));
    request.headers = headers;
    request.body = connection.buffer.mid(headerEnd + 4, length);
    const QByteArray boundary = boundaryOf(findHeader(headers, "Content-Type"));
    if (!boundary.isEmpty())
        request.parts = parseMultipart(request.body, boundary);
    // Only this request's bytes are removed, so bytes of a following request stay for the next
    // parse.
    connection.buffer.remove(0, total);

    recorded.append(request);
    // The request is recorded before its response is chosen, so a test that sees requestReceived
    // finds it in recorded at that index.
    const Response response = nextResponse(request.path);
    // Nothing more is read from a connection whose answer has not been sent in full.
    if (response.action != Response::Action::Answer && response.action != Response::Action::Close)
        connection.waiting = true;
    // A handler of requestReceived may close or delete the socket, so the guard and the connection
    // lookup decide whether an answer is still written.
    const QPointer<QTcpSocket> guard(socket);
    emit requestReceived(int(recorded.size()) - 1);
    if (guard && connections.contains(socket))
        respond(socket, response);
    return true;
}

TestServer::Response TestServer::nextResponse(const QString &path)
{
    auto forPath = queuedByPath.find(path);
    // A path's own queue comes before the general one; once it is empty, requests for that path
    // fall through.
    if (forPath != queuedByPath.end() && !forPath->isEmpty())
        return forPath->takeFirst();
    return queued.isEmpty() ? fallback : queued.takeFirst();
}

void TestServer::enqueueFor(const QString &path, const Response &response)
{
    queuedByPath[path].append(response);
}

void TestServer::dropQueued()
{
    queued.clear();
    queuedByPath.clear();
}

void TestServer::respond(QTcpSocket *socket, const Response &response)
{
    switch (response.action) {
    case Response::Action::Answer:
        write(socket, response);
        break;
    case Response::Action::Close:
        // Unread bytes are dropped so that no further request is parsed from the closing
        // connection.
        connections[socket].buffer.clear();
        socket->disconnectFromHost();
        break;
    case Response::Action::Hold:
        held.append({ QPointer<QTcpSocket>(socket), response });
        if (response.holdMs >= 0)
            QTimer::singleShot(response.holdMs, socket, [this, socket] { releaseFor(socket); });
        break;
    case Response::Action::Silent:
        // Silent leaves waiting set and never writes, so the client gets nothing on this
        // connection.
        break;
    case Response::Action::Stream:
        stream(socket, response);
        break;
    }
}

void TestServer::stream(QTcpSocket *socket, const Response &response)
{
    // A negative streamBytes means an endless chunked body; otherwise Content-Length announces
    // streamBytes.
    const bool chunked = response.streamBytes < 0;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + reasonPhrase(response.status) + "\r\n";
    for (const Header &header : response.headers)
        head += header.first + ": " + header.second + "\r\n";
    head += chunked ? QByteArray("Transfer-Encoding: chunked\r\n\r\n")
                    : "Content-Length: " + QByteArray::number(response.streamBytes) + "\r\n\r\n";
    socket->write(head);

    // The count of sent bytes is shared by every call of the lambda, which outlives this function.
    auto sent = std::make_shared<qint64>(0);
    auto *timer = new QTimer(socket);
    const auto sendMore = [this, socket, response, chunked, sent, timer] {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        // As fast as the client takes it: no more than a few steps wait in the socket.
        if (response.intervalMs == 0 && socket->bytesToWrite() > 4 * qint64(response.step))
            return;
        // Each call writes one step, and a finite body's last step is clipped: with 10 bytes left
        // and a 1000-byte step, 10 are sent.
        qint64 size = response.step;
        if (!chunked)
            size = std::min(size, response.streamBytes - *sent);
        if (size <= 0) {
            // A finite body is complete: the connection may take the next request.
            timer->stop();
            timer->deleteLater();
            // Detaching from bytesWritten keeps later writes from calling into a timer already due
            // for deletion.
            disconnect(socket, &QTcpSocket::bytesWritten, timer, nullptr);
            if (auto it = connections.find(socket); it != connections.end()) {
                it->waiting = false;
                readFrom(socket);
            }
            return;
        }
        // The body's bytes from *sent on: `body`, then `repeat` over and over.
        QByteArray bytes;
        bytes.reserve(size);
        while (bytes.size() < size) {
            const qint64 offset = *sent + bytes.size();
            const qint64 left = size - bytes.size();
            if (offset < response.body.size()) {
                bytes += response.body.mid(offset, left);
            } else if (response.repeat.isEmpty()) {
                break;
            } else {
                // Past the body, offsets wrap into repeat: with a 5-byte body and a 3-byte repeat,
                // offset 9 reads repeat from index 1.
                const qint64 at = (offset - response.body.size()) % response.repeat.size();
                bytes += response.repeat.mid(at, left);
            }
        }
        *sent += bytes.size();
        // Each chunk carries its length in hex ahead of its data.
        if (chunked)
            socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
        else
            socket->write(bytes);
    };
    if (response.intervalMs > 0) {
        // Timer-paced streams write one step per tick, however fast the client reads.
        connect(timer, &QTimer::timeout, socket, sendMore);
        timer->start(response.intervalMs);
    } else {
        // Driven by the client's reading: each write that leaves the socket makes room.
        connect(socket, &QTcpSocket::bytesWritten, timer, sendMore);
        sendMore();
    }
}

void TestServer::releaseFor(QTcpSocket *socket)
{
    for (qsizetype i = 0; i < held.size(); ++i) {
        // An entry is matched by socket address; an entry whose socket is already destroyed is
        // removed and nothing is written.
        if (held.at(i).first != socket)
            continue;
        const auto entry = held.takeAt(i);
        if (!entry.first)
            return;
        auto it = connections.find(socket);
        if (it == connections.end())
            return;
        // Clearing waiting before reading on lets requests that arrived while the answer was held
        // be parsed now.
        it->waiting = false;
        write(socket, entry.second);
        readFrom(socket);
        return;
    }
}

void TestServer::write(QTcpSocket *socket, const Response &response)
{
    QByteArray data = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + reasonPhrase(response.status) + "\r\n";
    for (const Header &header : response.headers)
        data += header.first + ": " + header.second + "\r\n";
    // Content-Length always comes from the body and follows any headers the response carries.
    data += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
    data += response.body;
    socket->write(data);
}

SiteConnection serverConnection(const TestServer &server, int siteId)
{
    // The address takes the server's scheme and port from baseUrl().
    return SiteConnection { siteId, server.baseUrl(), QStringLiteral("ann"),
        QStringLiteral("s3cret") };
}

WordPressAPI *useServer(std::unique_ptr<WordPressAPI> &client, const TestServer &server)
{
    // Replaces any earlier client in the holder; the returned pointer stays valid while the holder
    // keeps it.
    client = std::make_unique<WordPressAPI>(serverConnection(server));
    return client.get();
}

WordPressAPI *useSite(std::unique_ptr<WordPressAPI> &client, const QString &address,
    const QString &username, const QString &password)
{
    // The site id is 1, the same as StoreTesting::firstSite.
    client = std::make_unique<WordPressAPI>(SiteConnection { 1, address, username, password });
    return client.get();
}
