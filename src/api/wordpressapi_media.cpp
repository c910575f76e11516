/*
 * Uploads images to the site's media route and reads its media library one page at a time.
 * uploadMedia reads a local file into memory and picks a MIME type, while uploadMediaData takes
 * bytes the caller already holds. Both get their URL and credentials from mediaUploadRequest and
 * send through sendMedia, which posts a multipart form. Upload progress is relayed, and
 * onMediaUploaded turns the reply into a URL and id. fetchMediaPage asks for one page of images;
 * onMediaPage checks the reply and leaves the items and the site's page count on the handle, so
 * the caller decides whether to ask for the next page.
 */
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

using namespace WordPressApiPrivate;

namespace {

// The most the site gives in one page of a list.
constexpr int mediaPageSize = 100;

// Characters that would end the quoted file name or the part's header block are written the
// way browsers write them in multipart form data; every other name goes out verbatim.
QString quotedFileName(QString name)
{
    // Each of these characters would close the quoted filename or end the header line early, so
    // each is written as its percent form. For example, a"b.png goes out as a%22b.png.
    name.replace(QLatin1Char('"'), QLatin1String("%22"));
    name.replace(QLatin1Char('\r'), QLatin1String("%0D"));
    name.replace(QLatin1Char('\n'), QLatin1String("%0A"));
    return name;
}

// Shows the size in megabytes with two decimals, so a file one byte over the limit (52,428,801
// bytes) still reads "50.00MB".
QString tooLargeToUpload(qint64 size)
{
    return WordPressAPI::tr("文件过大，超过50MB的限制: ")
        + QString::number(double(size) / (1024 * 1024), 'f', 2) + QLatin1String("MB");
}

} // namespace

// The route is appended with no separator, so apiUrl is expected to end with a slash. On missing
// credentials the handle is already refused here, and the empty result only tells the caller to
// return that handle as it is.
std::optional<QNetworkRequest> WordPressAPI::mediaUploadRequest(ApiRequest *handle)
{
    const QString urlText = apiUrl + QLatin1String("media");
    qCDebug(lcApi) << "上传媒体 API URL:" << urlText;
    QNetworkRequest request { QUrl(urlText) };
    const QByteArray authorization = authorizationHeader();
    if (authorization.isEmpty()) {
        refuse(handle, tr("认证信息未设置，无法上传媒体"));
        return std::nullopt;
    }
    request.setRawHeader(QByteArrayLiteral("Authorization"), authorization);
    qCDebug(lcApi) << "已添加认证头";
    return request;
}

ApiRequest *WordPressAPI::uploadMedia(const QString &filePath, const QString &title)
{
    auto *handle = new ApiRequest(ApiRequest::Kind::UploadMedia, this);
    if (!addressRefusal.isEmpty())
        return refuse(handle, addressRefusal);
    if (apiUrl.isEmpty())
        return refuse(handle, tr("API URL未设置"));

    // The file is opened before credentials are checked, so a file that cannot be opened is
    // reported first.
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(handle, tr("无法打开文件: ") + filePath);

    const std::optional<QNetworkRequest> request = mediaUploadRequest(handle);
    if (!request)
        return handle;

    const QFileInfo info(filePath);
    if (!info.exists() || !info.isReadable())
        return refuse(handle, tr("文件不存在或无法读取: ") + filePath);
    const qint64 size = info.size();
    // The size from the file's metadata rejects an oversized file before any of it is read.
    if (size > maxUploadBytes)
        return refuse(handle, tooLargeToUpload(size));
    // The file is read once, here, and sent from memory: a file that changes or shrinks while
    // it goes out cannot pull the transfer's data from under it. One byte past the limit is
    // enough to tell a file that grew since it was checked.
    const QByteArray data = file.read(maxUploadBytes + 1);
    // The size in this message is what was read, at most the limit plus one, not the file's full
    // size.
    if (data.size() > maxUploadBytes)
        return refuse(handle, tooLargeToUpload(data.size()));
    // A read that failed partway leaves a short buffer, which must not be sent as if it were the
    // whole file.
    if (file.error() != QFileDevice::NoError)
        return refuse(handle, tr("无法打开文件: ") + filePath);
    file.close();
    qCDebug(lcApi)
        << "正在上传文件:" << filePath << "，大小:"
        << QByteArray(QByteArray::number(double(size) / 1024, 'f', 2) + "KB").constData();

    // When the database gives no image type, the type is built from the suffix: "pic.XYZ" becomes
    // "image/xyz", and a name with no suffix becomes just "image/".
    QString mimeType = QMimeDatabase().mimeTypeForFile(filePath).name();
    if (!mimeType.startsWith(QLatin1String("image/"))) {
        mimeType = QLatin1String("image/") + info.suffix().toLower();
        qCDebug(lcApi) << "文件MIME类型不是图片，强制设置为:" << mimeType;
    }
    qCDebug(lcApi) << "文件MIME类型:" << mimeType;
    sendMedia(handle, *request, data, info.fileName(), mimeType, title);
    return handle;
}

// The caller's MIME type and name are used as they are; only credentials and size are checked, and
// credentials first.
ApiRequest *WordPressAPI::uploadMediaData(
    const QByteArray &data, const QString &fileName, const QString &mimeType, const QString &title)
{
    auto *handle = new ApiRequest(ApiRequest::Kind::UploadMedia, this);
    if (!addressRefusal.isEmpty())
        return refuse(handle, addressRefusal);
    if (apiUrl.isEmpty())
        return refuse(handle, tr("API URL未设置"));
    const std::optional<QNetworkRequest> request = mediaUploadRequest(handle);
    if (!request)
        return handle;
    if (data.size() > maxUploadBytes)
        return refuse(handle, tooLargeToUpload(data.size()));
    qCDebug(lcApi)
        << "正在上传文件:" << fileName << "，大小:"
        << QByteArray(QByteArray::number(double(data.size()) / 1024, 'f', 2) + "KB").constData();
    qCDebug(lcApi) << "文件MIME类型:" << mimeType;
    sendMedia(handle, *request, data, fileName, mimeType, title);
    return handle;
}

void WordPressAPI::sendMedia(ApiRequest *handle, const QNetworkRequest &request,
    const QByteArray &data, const QString &fileName, const QString &mimeType, const QString &title)
{
    // The multipart body must stay alive until the post finishes. Parenting it to the reply below
    // makes it go when the reply is deleted.
    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, mimeType);
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
        QStringLiteral("form-data; name=\"file\"; filename=\"") + quotedFileName(fileName)
            + QLatin1Char('"'));
    filePart.setBody(data);
    multiPart->append(filePart);

    // Without a title only the file part is sent, and the site picks its own title.
    if (!title.isEmpty()) {
        QHttpPart titlePart;
        titlePart.setHeader(
            QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"title\""));
        titlePart.setBody(title.toUtf8());
        multiPart->append(titlePart);
        qCDebug(lcApi) << "添加标题:" << title;
    }

    QNetworkReply *reply = networkManager->post(request, multiPart);
    multiPart->setParent(reply);
    watch(reply, handle, QStringLiteral("SSL错误："));
    connect(reply, &QNetworkReply::finished, this, &WordPressAPI::onMediaUploaded);
    connect(reply, &QNetworkReply::uploadProgress, this, &WordPressAPI::relayUploadProgress);
}

void WordPressAPI::relayUploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    // A total of zero or less means the size is not known yet; returning here also avoids a
    // division by zero.
    if (bytesTotal <= 0)
        return;
    // For example, 512,000 of 2,048,000 bytes gives 25; the cast truncates rather than rounds.
    const int percent = static_cast<int>(double(bytesSent) * 100 / double(bytesTotal));
    qCDebug(lcApi) << "上传进度:"
                   << QStringLiteral("%1/%2(%3%)")
                          .arg(bytesSent)
                          .arg(bytesTotal)
                          .arg(percent)
                          .toUtf8()
                          .constData();
    emit uploadProgress(bytesSent, bytesTotal);
    if (ApiRequest *handle = requests.value(qobject_cast<QNetworkReply *>(sender())))
        emit handle->progress(bytesSent, bytesTotal);
}

void WordPressAPI::onMediaUploaded()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        emit error(tr("无效的网络回复对象"));
        return;
    }
    // The reply's handle is removed from tracking here and may be null; every step below checks
    // before using it.
    ApiRequest *request = takeRequest(reply);

    const int status = statusOf(reply);
    const QByteArray body = readTracedReply(reply, "媒体上传 HTTP状态码:");
    reply->deleteLater();
    // With statusMatters set, a reply that carries an HTTP status is judged by that status below
    // rather than ended here, unless it was cancelled.
    if (endedInTransferError(reply, request, true))
        return;

    // Reports and finishes in one step, so that no failure path leaves the handle unfinished.
    auto fail = [this, request](const QString &message) {
        report(request, message);
        if (request)
            request->finish();
    };
    if (!isSuccess(status)) {
        fail(tr("上传媒体失败，HTTP错误: %1").arg(status) + serverMessageSuffix(body));
        return;
    }

    const ReplyParser::Media media = ReplyParser::parseMedia(body);
    // unreadableObject chooses between a reply that was not an object and an object lacking the
    // media URL.
    if (media.problem != ReplyParser::Problem::None) {
        fail(unreadableObject(media.problem, media.detail, tr("无效的响应格式，预期是媒体对象"),
            tr("在响应中找不到媒体URL")));
        return;
    }
    qCDebug(lcApi) << "媒体上传成功，URL:" << media.url;
    // The handle gets its URL and id before the signal goes out, and it finishes only after it.
    if (request) {
        request->url = media.url;
        request->media = media.id;
    }
    emit mediaUploaded(media.url, media.id);
    if (request)
        request->finish();
}

// Fetches one page only, with no following. A page below 1, such as 0 or -3, asks for page 1.
ApiRequest *WordPressAPI::fetchMediaPage(int page, const QString &search)
{
    auto *handle = new ApiRequest(ApiRequest::Kind::FetchMedia, this);
    if (!addressRefusal.isEmpty())
        return refuse(handle, addressRefusal);
    if (apiUrl.isEmpty())
        return refuse(handle, tr("API URL 没有设置"));

    QUrl url(apiUrl + QLatin1String("media"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("media_type"), QStringLiteral("image"));
    query.addQueryItem(QStringLiteral("per_page"), QString::number(mediaPageSize));
    query.addQueryItem(QStringLiteral("page"), QString::number(qMax(1, page)));
    // A search of only whitespace sends no search term, which means the whole library.
    if (!search.trimmed().isEmpty()) {
        // QUrlQuery takes the value as encoded already: a "%2B" typed would go out as "+",
        // and a "+" stays one, which the site reads as a space.
        QString value = search.trimmed();
        // The percent sign must be escaped first. Otherwise the "%" of the "%2B" added next would
        // be escaped again. "a+b%" goes out as "a%2Bb%25".
        value.replace(QLatin1Char('%'), QLatin1String("%25"));
        value.replace(QLatin1Char('+'), QLatin1String("%2B"));
        query.addQueryItem(QStringLiteral("search"), value);
    }
    url.setQuery(query);
    qCDebug(lcApi) << "获取媒体库 API URL:" << url.toString();

    QNetworkRequest request(url);
    // Credentials are optional here: without them the site answers as to a visitor.
    const QByteArray authorization = authorizationHeader();
    if (!authorization.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), authorization);
    QNetworkReply *reply = networkManager->get(request);
    watch(reply, handle, QStringLiteral("SSL错误："));
    connect(reply, &QNetworkReply::finished, this, &WordPressAPI::onMediaPage);
    return handle;
}

void WordPressAPI::onMediaPage()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    ApiRequest *request = takeRequest(reply);
    const int status = statusOf(reply);
    const QByteArray body = readTracedReply(reply, "媒体库 HTTP状态码:");
    reply->deleteLater();
    // Without a handle there is nothing to report to or fill in, so the reply is dropped.
    if (!request)
        return;
    const auto fail = [this, request](const QString &message) {
        qCWarning(lcApi).noquote() << message;
        report(request, message);
        request->finish();
    };
    // A refused redirect, a timeout, a reply too large or a TLS error has said why already.
    if (!request->messages.isEmpty()) {
        request->finish();
        return;
    }
    const QUrl asked = reply->request().url();
    // The port is named only when the URL gives one, as in "example.org:8080".
    const QString where = asked.port() > 0
        ? QStringLiteral("%1:%2").arg(asked.host()).arg(asked.port())
        : asked.host();
    // Status zero means no HTTP answer came. An abort keeps only the transfer's own error, rather
    // than claiming the site was unreachable.
    if (status == 0) {
        if (request->wasAborted()) {
            request->addError(reply->errorString());
            request->finish();
            return;
        }
        fail(tr("无法连接到站点 %1：%2").arg(where, reply->errorString()));
        return;
    }
    // A wrong address or refused credentials get their own message before the generic status
    // check.
    if (const QString message = misdirected(reply, body); !message.isEmpty()) {
        fail(message);
        return;
    }
    // Only a 404 whose body names a missing route means the site has no media library; any other
    // 404 falls to the generic HTTP error.
    if (status == 404 && ReplyParser::parseErrorBody(body).code == QLatin1String("rest_no_route")) {
        fail(tr("站点 %1 没有提供媒体库（HTTP 404），无法浏览其中的图片。").arg(where));
        return;
    }
    if (!isSuccess(status)) {
        fail(tr("获取媒体库失败，HTTP错误: %1").arg(status) + serverMessageSuffix(body));
        return;
    }

    const ReplyParser::MediaList page = ReplyParser::parseMediaList(body);
    if (page.problem != ReplyParser::Problem::None) {
        if (page.problem == ReplyParser::Problem::NotJson)
            fail(looksLikeJson(body) ? tr("JSON解析错误: ") + page.detail : notRestAnswer(asked));
        else
            fail(tr("无效的响应格式，预期是媒体数组"));
        return;
    }
    const QByteArray totalHeader = reply->rawHeader(QByteArrayLiteral("X-WP-TotalPages"));
    const std::optional<int> total = ReplyParser::parsePageCount(totalHeader);
    // A count that cannot be trusted stops the listing. The message repeats at most 20 characters
    // of the header.
    if (!total) {
        fail(tr("站点声称有 %1 页内容，超过了可信的上限（%2 页），已停止获取。")
                 .arg(QString::fromLatin1(totalHeader.trimmed().left(20)))
                 .arg(ReplyParser::maxPages));
        return;
    }
    if (page.skipped > 0)
        qCWarning(lcApi) << "跳过没有有效ID或地址的媒体:" << page.skipped;
    qCDebug(lcApi) << "媒体库本页图片数量:" << page.items.size() << "总页数:" << *total;
    // The caller compares its page number with this count to know whether more pages remain.
    request->items = page.items;
    request->pages = *total;
    request->finish();
}
