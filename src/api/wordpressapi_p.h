#pragma once

// What the REST client's implementation files share; not part of its interface.

#include "api/replyparser.h"
#include "model/post.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

class WordPressAPI;

Q_DECLARE_LOGGING_CATEGORY(lcApi)

namespace WordPressApiPrivate {

constexpr qint64 maxUploadBytes = 50LL * 1024 * 1024;
constexpr int previewBytes = 200;
// The most of an error page that a message or the log repeats.
constexpr int excerptChars = 500;

inline QString previewOf(const QByteArray &body)
{
    return QString::fromUtf8(body.left(previewBytes));
}

// What a message repeats of a body the site sent: the start of it, never megabytes.
inline QString excerptOf(const QByteArray &body)
{
    const QString text = QString::fromUtf8(body.left(excerptChars * 4));
    if (text.size() <= excerptChars && body.size() <= excerptChars * 4)
        return text;
    return text.left(excerptChars) + QStringLiteral("…");
}

// Set on a transfer whose reply was refused for its size: its body is never read.
inline const char *const oversizedProperty = "quillmateOversized";

// The route of posts or of pages, with its slash: an item's id follows.
inline QString routeOf(PostType type)
{
    return type == PostType::Page ? QStringLiteral("pages/") : QStringLiteral("posts/");
}

inline int statusOf(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

inline bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// The server's own explanation of a failed request, when its body still holds one.
inline QString serverMessageSuffix(const QByteArray &body)
{
    const ReplyParser::ErrorBody error = ReplyParser::parseErrorBody(body);
    if (!error.hasMessage)
        return {};
    return QStringLiteral("\n错误信息: ") + error.message;
}

// What the user is told when the site refuses the user name or application password (401,
// 403), naming the site.
QString credentialsRefused(const QUrl &asked, int status, const QByteArray &body);
// ... when no WordPress REST API answers at the address (404 without JSON), with the root
// address to try instead.
QString noRestApi(const QUrl &asked);
// ... when something answered that is not the REST API (an HTML page, say).
QString notRestAnswer(const QUrl &asked);
// Whether a body that would not parse was meant as JSON (cut short, say) rather than being
// a page of another kind, which tells that no REST API answered. An empty body is JSON that
// did not come.
inline bool looksLikeJson(const QByteArray &body)
{
    const QByteArray start = body.trimmed().left(1);
    return start.isEmpty() || start == "{" || start == "[";
}

// The message for a failed answer that says the credentials or the address are wrong;
// empty when it says neither.
QString misdirected(const QNetworkReply *reply, const QByteArray &body);

// What the user is told of a successful reply that could not be read as the object it should
// hold: notAnObject when it held something else, otherwise for an object without what counts.
QString unreadableObject(const ReplyParser::Problem problem, const QString &detail,
    const QString &notAnObject, const QString &otherwise);

} // namespace WordPressApiPrivate
