// The connection test: a request that only succeeds with the right user name and password.

#include "api/wordpressapi.h"
#include "api/wordpressapi_p.h"

#include "api/apirequest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrl>
#include <QUrlQuery>

using namespace WordPressApiPrivate;

namespace {

// More than any user record; a site that sends more is not answering this question.
constexpr qint64 maxCheckBytes = 1024 * 1024;

// The address a user would type for the site: scheme, host and port, nothing of the path.
QString rootOf(const QUrl &url)
{
    return url
        .adjusted(
            QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString();
}

// The site as the messages name it: host and port.
QString siteOf(const QUrl &url)
{
    return url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
}

} // namespace

QString WordPressApiPrivate::credentialsRefused(const QUrl &asked, int status, const QByteArray &body)
{
    return WordPressAPI::tr("站点 %1 不接受这个用户名和应用程序密码（HTTP %2）。请检查用户名和应用程序"
                            "密码是否填写正确；如果都没有错，可能是这个用户无权进行此操作。")
               .arg(siteOf(asked))
               .arg(status)
        + serverMessageSuffix(body);
}

QString WordPressApiPrivate::noRestApi(const QUrl &asked)
{
    return WordPressAPI::tr("%1 上没有 WordPress REST API（HTTP 404）。请填写站点的根地址，例如 %2")
        .arg(asked.toString(QUrl::RemoveQuery), rootOf(asked));
}

QString WordPressApiPrivate::notRestAnswer(const QUrl &asked)
{
    return WordPressAPI::tr("%1 的回答不是 WordPress REST API 的回答。请填写站点的根地址，例如 %2")
        .arg(asked.toString(QUrl::RemoveQuery), rootOf(asked));
}

QString WordPressApiPrivate::misdirected(const QNetworkReply *reply, const QByteArray &body)
{
    const QUrl asked = reply->request().url();
    const int status = statusOf(reply);
    if (status == 401 || status == 403)
        return credentialsRefused(asked, status, body);
    // A signed-in user may list posts of every status; the site refuses that list only to a
    // visitor, which is what a request becomes whose credentials the site ignored.
    if (status == 400 && reply->request().hasRawHeader(QByteArrayLiteral("Authorization"))
        && QUrlQuery(asked).hasQueryItem(QStringLiteral("status"))
        && ReplyParser::parseErrorBody(body).code == QLatin1String("rest_invalid_param"))
        return credentialsRefused(asked, status, body);
    if (status == 404) {
        const QJsonDocument answer = QJsonDocument::fromJson(body);
        if (!answer.isObject() && !answer.isArray())
            return noRestApi(asked);
    }
    return {};
}

ApiRequest *WordPressAPI::checkCredentials()
{
    auto *handle = new ApiRequest(ApiRequest::Kind::CheckCredentials, this);
    if (!addressRefusal.isEmpty())
        return refuse(handle, addressRefusal);
    if (apiUrl.isEmpty())
        return refuse(handle, tr("API URL 没有设置"));

    // users/me answers only a signed-in user: a post list would answer anyone.
    QUrl url(apiUrl + QLatin1String("users/me"));
    url.setQuery(QStringLiteral("context=edit"));
    QNetworkRequest request(url);
    const QByteArray authorization = authorizationHeader();
    if (!authorization.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), authorization);
    request.setTransferTimeout(timeoutMs);

    QNetworkReply *reply = networkManager->get(request);
    requests.insert(reply, handle);
    handle->track(reply);
    guardRedirects(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const QUrl asked = reply->request().url();
        const int status = statusOf(reply);
        const QByteArray body = reply->isOpen() ? reply->read(maxCheckBytes) : QByteArray();
        const QJsonDocument answer = QJsonDocument::fromJson(body);
        const bool apiAnswered = answer.isObject() || answer.isArray();

        QString problem;
        if (status == 401 || status == 403) {
            problem = credentialsRefused(asked, status, body);
        } else if (status == 404 && !apiAnswered) {
            problem = noRestApi(asked);
        } else if (status == 0 || reply->error() != QNetworkReply::NoError) {
            if (status == 0) {
                problem = tr("无法连接到站点 %1：%2").arg(siteOf(asked), reply->errorString());
            } else {
                reportNetworkError(reply, body);
            }
        } else if (!answer.isObject() || answer.object().value(QLatin1String("id")).toInt() < 1) {
            problem = notRestAnswer(asked);
        }
        ApiRequest *checkRequest = takeRequest(reply);
        if (!problem.isEmpty()) {
            qCWarning(lcApi).noquote() << problem;
            report(checkRequest, problem);
        }
        if (checkRequest)
            checkRequest->finish();
    });
    return handle;
}
