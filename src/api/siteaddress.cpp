#include "api/siteaddress.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SiteAddress", text);
}

// The path's segments, still percent-encoded; empty segments ("//", the trailing "/") dropped.
QStringList segmentsOf(const QUrl &url)
{
    return url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

bool endsWith(const QStringList &segments, const QStringList &tail)
{
    return segments.size() >= tail.size() && segments.mid(segments.size() - tail.size()) == tail;
}

} // namespace

SiteAddress SiteAddress::check(const QString &typed)
{
    SiteAddress address;
    const QString text = typed.trimmed();
    if (text.isEmpty()) {
        address.refusal = tr("请输入WordPress站点地址。");
        return address;
    }

    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid()) {
        address.refusal = tr("站点地址无效，请输入以 https:// 开头的完整地址。");
    } else if (scheme.isEmpty()
        || (!text.contains(QLatin1String("://")) && scheme != QLatin1String("file"))) {
        // "blog.example.org:8443" reads as the scheme "blog.example.org" to QUrl.
        address.refusal = tr("站点地址缺少协议，请输入以 https:// 开头的完整地址。");
    } else if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        // file: would read and overwrite local files, other schemes go who knows where.
        address.refusal
            = tr("不支持以 %1: 开头的站点地址，请使用 https:// 开头的地址。").arg(scheme);
    } else if (!url.userInfo().isEmpty() || url.authority().contains(QLatin1Char('@'))) {
        // The address is shown, logged and stored in the settings file; the password is not.
        address.refusal = tr("站点地址中不能包含用户名或密码，请分别填写在“用户名”和“密码”栏中。");
    } else if (url.host().isEmpty()) {
        address.refusal = tr("站点地址缺少主机名。");
    } else if (url.hasQuery() || url.hasFragment()) {
        address.refusal = tr("站点地址不能包含查询参数（?）或片段（#）。");
    } else if (scheme == QLatin1String("http") && !isLoopbackHost(url.host())) {
        address.refusal = tr("为保护密码，站点地址必须使用 https://。只有本机上的开发站点"
                             "（localhost、127.0.0.1、::1）可以使用 http://。");
    }
    if (!address.refusal.isEmpty())
        return address;

    QStringList segments = segmentsOf(url);
    const QStringList restBase
        = { QStringLiteral("wp-json"), QStringLiteral("wp"), QStringLiteral("v2") };
    if (endsWith(segments, restBase.mid(0, 1)))
        segments += restBase.mid(1);
    else if (!endsWith(segments, restBase))
        segments += restBase;

    QUrl base = url.adjusted(QUrl::RemovePath);
    base.setScheme(scheme);
    base.setPath(
        QLatin1Char('/') + segments.join(QLatin1Char('/')) + QLatin1Char('/'), QUrl::TolerantMode);
    address.base = base;
    return address;
}

QString SiteAddress::withoutCredentials(const QString &typed)
{
    const QUrl url(typed.trimmed());
    if (url.isValid() && url.userInfo().isEmpty())
        return typed;
    // Unparsed text too (a password holding "/" breaks the address): everything from "//"
    // to the last "@" before any query or fragment goes.
    QString text = typed;
    const int start = text.indexOf(QLatin1String("//"));
    int end = text.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (end < 0)
        end = text.size();
    const int at = text.lastIndexOf(QLatin1Char('@'), end - 1);
    if (start >= 0 && at > start)
        text.remove(start + 2, at - start - 1);
    return text;
}

bool SiteAddress::isLoopbackHost(const QString &host)
{
    const QString name = host.toLower();
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")))
        return true;
    // QUrl gives an IPv6 host without its brackets.
    const QHostAddress numeric(name);
    return !numeric.isNull() && numeric.isLoopback();
}
