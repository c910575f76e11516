#include "api/wordpressapi.h"
#include "api/wordpressapi_p.h"

#include "api/siteaddress.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

Q_LOGGING_CATEGORY(lcApi, "quillmate.api")

// Log lines are written as the fixed text followed by the values, one space apart, in the
// debug stream's default form (strings quoted). Neither the password nor the Authorization
// value is ever streamed: "已添加认证头" stands for the header.

using namespace WordPressApiPrivate;

QString WordPressApiPrivate::unreadableObject(const ReplyParser::Problem problem,
    const QString &detail, const QString &notAnObject, const QString &otherwise)
{
    if (problem == ReplyParser::Problem::NotJson)
        return WordPressAPI::tr("JSON解析错误: ") + detail;
    return problem == ReplyParser::Problem::NotAnObject ? notAnObject : otherwise;
}

namespace {

// Set on a transfer that the client stopped because it made no progress.
const char *const timedOutProperty = "quillmateTimedOut";

} // namespace

WordPressAPI::WordPressAPI(const SiteConnection &connection, QObject *parent)
    : QObject(parent)
    , site(connection)
    , username(connection.username)
    , password(connection.password)
    , networkManager(new QNetworkAccessManager(this))
{
    setApiUrl(connection.address);
    // Every redirect goes through guardRedirects(): Qt copies all headers, Authorization
    // included, onto the redirected request, so an unchecked redirect to another host would
    // hand that host the user's password.
    networkManager->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

bool WordPressAPI::isSafeRedirect(const QUrl &from, const QUrl &to)
{
    if (from.host().compare(to.host(), Qt::CaseInsensitive) != 0)
        return false;
    const QString fromScheme = from.scheme().toLower();
    const QString toScheme = to.scheme().toLower();
    // Moving up from HTTP to HTTPS on the same host is how sites force TLS; the port changes
    // with it. Anything else must stay on the same scheme and port.
    if (fromScheme == QLatin1String("http") && toScheme == QLatin1String("https"))
        return true;
    return fromScheme == toScheme && from.port(-1) == to.port(-1);
}

void WordPressAPI::guardRedirects(QNetworkReply *reply)
{
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl &target) {
        // The site as the request named it: reply->url() already names the new target here.
        const QUrl from = reply->request().url();
        if (isSafeRedirect(from, target)) {
            emit reply->redirectAllowed();
            return;
        }
        const QString message = tr(
            "站点把请求转到了另一个地址，为保护密码已停止发送：%1\n请在设置中填写站点的实际地址。")
                                    .arg(target.toString());
        qCWarning(lcApi) << "拒绝重定向:" << from.toString() << "->" << target.toString();
        // This message replaces the generic "operation canceled" one that the abort would give.
        disconnect(reply, &QNetworkReply::errorOccurred, this, nullptr);
        report(requests.value(reply), message);
        reply->abort();
    });
}

WordPressAPI::~WordPressAPI()
{
    if (networkManager) {
        const QList<QNetworkReply *> replies = networkManager->findChildren<QNetworkReply *>();
        for (QNetworkReply *reply : replies) {
            if (!reply->isRunning())
                continue;
            qCDebug(lcApi) << "取消未完成的网络请求:" << reply->url().toString();
            // A client that is going away reports nothing about requests it cancelled itself.
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    }
    // The manager and the aborted replies are children: they go with the client, without an
    // event loop run from here (a client may go while its window is handling an event).
}

void WordPressAPI::setApiUrl(const QString &url)
{
    qCDebug(lcApi) << "原始API URL:" << SiteAddress::withoutCredentials(url);
    const SiteAddress address = SiteAddress::check(url);
    // A refused address leaves no base at all: no request, and so no password, goes there.
    addressRefusal.clear();
    if (!address.isAccepted()) {
        qCWarning(lcApi) << "站点地址被拒绝:" << address.message();
        // No address at all keeps its own words ("API URL 没有设置").
        if (!url.trimmed().isEmpty())
            addressRefusal = address.message();
    }
    apiUrl = address.apiBase().toString(QUrl::FullyEncoded);
    qCDebug(lcApi) << "处理后的API基础URL:" << apiUrl;
}

void WordPressAPI::setTransferTimeout(int milliseconds)
{
    timeoutMs = milliseconds;
}

QByteArray WordPressAPI::authorizationHeader() const
{
    if (username.isEmpty() || password.isEmpty())
        return {};
    const QString credentials = username + QLatin1Char(':') + password;
    return QByteArrayLiteral("Basic ") + credentials.toUtf8().toBase64();
}

void WordPressAPI::report(ApiRequest *request, const QString &message)
{
    if (request)
        request->addError(message);
    emit error(message);
}

ApiRequest *WordPressAPI::refuse(ApiRequest *request, const QString &message)
{
    report(request, message);
    QMetaObject::invokeMethod(
        request, [request] { request->finish(); }, Qt::QueuedConnection);
    return request;
}

void WordPressAPI::watch(QNetworkReply *reply, ApiRequest *request, const QString &sslPrefix)
{
    requests.insert(reply, request);
    request->track(reply);
    guardRedirects(reply);
    connect(reply, &QNetworkReply::errorOccurred, this, &WordPressAPI::handleNetworkError);
    // Fetches and deletions say what went wrong in their transfer error alone.
    if (!sslPrefix.isEmpty()) {
        connect(reply, &QNetworkReply::sslErrors, this,
            [this, reply, sslPrefix](const QList<QSslError> &errors) {
                reportSslErrors(requests.value(reply), sslPrefix, errors);
            });
    }
    // A transfer that makes no progress for the timeout is stopped. Qt's own transfer timeout
    // ends it exactly as an abort does, which would leave the user's message unexplained.
    auto *idle = new QTimer(reply);
    idle->setSingleShot(true);
    idle->setInterval(timeoutMs);
    connect(idle, &QTimer::timeout, this, [reply] {
        if (!reply->isRunning())
            return;
        reply->setProperty(timedOutProperty, true);
        reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, idle, qOverload<>(&QTimer::start));
    connect(reply, &QNetworkReply::uploadProgress, idle, qOverload<>(&QTimer::start));
    connect(reply, &QNetworkReply::finished, idle, &QTimer::stop);
    idle->start();
    // A reply that announces or brings more than any real answer holds is stopped before it
    // fills the memory. Qt's network thread reads the socket as fast as the site sends, while
    // the checks here run only when the event loop gets to them: on a busy machine an endless
    // body could pile up hundreds of megabytes first. With a bounded read buffer Qt stops
    // reading until the body is taken out here, where it is counted against the cap.
    reply->setReadBufferSize(readChunkBytes);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply->property(oversizedProperty).toBool())
            return;
        QByteArray &body = bodies[reply];
        body += reply->read(maxReplyBytes + 1 - body.size());
        if (body.size() > maxReplyBytes)
            refuseOversized(reply);
    });
    connect(reply, &QObject::destroyed, this, [this, reply] { bodies.remove(reply); });
    connect(reply, &QNetworkReply::downloadProgress, this,
        [this, reply](qint64 received, qint64 total) {
            if (received > maxReplyBytes || total > maxReplyBytes)
                refuseOversized(reply);
        });
}

void WordPressAPI::refuseOversized(QNetworkReply *reply)
{
    // Progress is told from the network thread: on a fast link the whole body may be in by
    // now, and the transfer over. It is refused all the same, once.
    if (reply->property(oversizedProperty).toBool())
        return;
    reply->setProperty(oversizedProperty, true);
    bodies.remove(reply);
    const QString message = tr("站点 %1 的回复过大（超过 %2 MB），已停止接收。")
                                .arg(reply->request().url().host())
                                .arg(maxReplyBytes / (1024 * 1024));
    qCWarning(lcApi) << "回复过大，停止接收:" << reply->request().url().toString();
    disconnect(reply, &QNetworkReply::errorOccurred, this, nullptr);
    report(requests.value(reply), message);
    reply->abort();
}

// An aborted reply is closed; reading it would only earn a warning from Qt. A reply refused
// for its size is not read either, even when it arrived whole before it could be stopped.
QByteArray WordPressAPI::readBody(QNetworkReply *reply)
{
    QByteArray body = bodies.take(reply);
    if (!reply->isOpen() || reply->property(oversizedProperty).toBool())
        return {};
    body += reply->readAll();
    return body;
}

ApiRequest *WordPressAPI::takeRequest(QNetworkReply *reply)
{
    ApiRequest *request = requests.take(reply);
    if (request)
        request->untrack(reply);
    return request;
}

ApiRequest *WordPressAPI::deletePost(int postId)
{
    return deleteItem(postId, PostType::Post);
}

ApiRequest *WordPressAPI::deletePage(int pageId)
{
    return deleteItem(pageId, PostType::Page);
}

ApiRequest *WordPressAPI::deleteItem(int itemId, PostType type)
{
    auto *handle = new ApiRequest(ApiRequest::Kind::DeletePost, this);
    if (!addressRefusal.isEmpty())
        return refuse(handle, addressRefusal);
    if (apiUrl.isEmpty() || itemId == -1)
        return refuse(handle, tr("API URL 没有设置或无效的文章ID"));

    // Without force the site moves the post to its trash, where it can be restored.
    QNetworkRequest request(QUrl(apiUrl + routeOf(type) + QString::number(itemId)));
    const QByteArray authorization = authorizationHeader();
    if (!authorization.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), authorization);

    QNetworkReply *reply = networkManager->deleteResource(request);
    watch(reply, handle, QString());
    connect(reply, &QNetworkReply::finished, this, &WordPressAPI::onPostDeleted);
    return handle;
}

void WordPressAPI::reportSslErrors(
    ApiRequest *request, const QString &prefix, const QList<QSslError> &errors)
{
    QString message = prefix;
    for (const QSslError &sslError : errors)
        message += sslError.errorString() + QLatin1String("; ");
    qCWarning(lcApi) << message;
    report(request, message);
}

QByteArray WordPressAPI::readTracedReply(QNetworkReply *reply, const char *statusLine)
{
    qCDebug(lcApi) << statusLine << statusOf(reply);
    const QByteArray body = readBody(reply);
    qCDebug(lcApi) << "响应数据长度:" << body.size() << "字节";
    if (!body.isEmpty())
        qCDebug(lcApi) << "响应数据预览:" << previewOf(body) << "...";
    return body;
}

void WordPressAPI::onPostDeleted()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    ApiRequest *request = takeRequest(reply);
    const QByteArray body = readBody(reply);
    reply->deleteLater();
    if (endedInTransferError(reply, request, false))
        return;

    const ReplyParser::Deletion deletion = ReplyParser::parseDeletion(body);
    if (deletion.problem != ReplyParser::Problem::None) {
        report(request,
            deletion.problem == ReplyParser::Problem::NotDeleted ? tr("删除文章失败")
                                                                 : tr("无效的响应格式"));
        if (request)
            request->finish();
        return;
    }
    if (request)
        request->previousId = deletion.previousId;
    emit postDeleted(deletion.previousId);
    if (request)
        request->finish();
}

void WordPressAPI::handleNetworkError(QNetworkReply::NetworkError errorCode)
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        emit error(tr("未知网络错误"));
        return;
    }
    ApiRequest *request = requests.value(reply);
    if (errorCode == QNetworkReply::OperationCanceledError
        && reply->property(timedOutProperty).toBool()) {
        const QString message = tr("站点 %1 在 %2 秒内没有回应，已停止等待：%3")
                                    .arg(reply->request().url().host())
                                    .arg(timeoutMs / 1000.0)
                                    .arg(reply->request().url().toString(QUrl::RemoveQuery));
        qCWarning(lcApi).noquote() << message;
        report(request, message);
        return;
    }
    // A page of the media library says what went wrong once it has ended (onMediaPage).
    if (request && request->kind() == ApiRequest::Kind::FetchMedia)
        return;
    // Reading consumes the body: the completion handler that runs next finds it empty.
    const QByteArray body = readBody(reply);
    // A fetch refused for its credentials, or sent where no REST API is, says so plainly.
    if (pagedFetches.contains(reply)) {
        if (const QString message = misdirected(reply, body); !message.isEmpty()) {
            qCWarning(lcApi).noquote() << message;
            report(request, message);
            return;
        }
    }
    reportNetworkError(reply, body);
}

void WordPressAPI::reportNetworkError(QNetworkReply *reply, const QByteArray &body)
{
    const int status = statusOf(reply);
    QString message = tr("网络错误 [%1]: %2\nURL: %3\n")
                          .arg(QString::number(status), reply->errorString(),
                              reply->request().url().toString());

    if (!body.isEmpty()) {
        const ReplyParser::ErrorBody error = ReplyParser::parseErrorBody(body);
        if (!error.isObject) {
            message += QStringLiteral("响应内容: ") + excerptOf(body);
        } else {
            if (error.hasMessage)
                message += QStringLiteral("API错误信息: ") + error.message + QLatin1Char('\n');
            if (error.hasCode)
                message += QStringLiteral("错误代码: ") + error.code;
        }
    }

    qCWarning(lcApi) << "API错误详情:" << message;
    report(requests.value(reply), message);
}
