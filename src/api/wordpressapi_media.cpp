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

// Characters that would end the quoted file name or the part's header block are written the
// way browsers write them in multipart form data; every other name goes out verbatim.
QString quotedFileName(QString name)
{
    name.replace(QLatin1Char('"'), QLatin1String("%22"));
    name.replace(QLatin1Char('\r'), QLatin1String("%0D"));
    name.replace(QLatin1Char('\n'), QLatin1String("%0A"));
    return name;
}

} // namespace

ApiRequest *WordPressAPI::uploadMedia(const QString &filePath, const QString &title)
{
    auto *handle = new ApiRequest(ApiRequest::Kind::UploadMedia, this);
    if (!addressRefusal.isEmpty())
        return refuse(handle, addressRefusal);
    if (apiUrl.isEmpty())
        return refuse(handle, tr("API URL未设置"));

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(handle, tr("无法打开文件: ") + filePath);

    const QString urlText = apiUrl + QLatin1String("media");
    qCDebug(lcApi) << "上传媒体 API URL:" << urlText;
    QNetworkRequest request { QUrl(urlText) };

    const QByteArray authorization = authorizationHeader();
    if (authorization.isEmpty())
        return refuse(handle, tr("认证信息未设置，无法上传媒体"));
    request.setRawHeader(QByteArrayLiteral("Authorization"), authorization);
    qCDebug(lcApi) << "已添加认证头";

    const QFileInfo info(filePath);
    if (!info.exists() || !info.isReadable())
        return refuse(handle, tr("文件不存在或无法读取: ") + filePath);
    const qint64 size = info.size();
    if (size > maxUploadBytes) {
        return refuse(handle,
            tr("文件过大，超过50MB的限制: ") + QString::number(double(size) / (1024 * 1024), 'f', 2)
                + QLatin1String("MB"));
    }
    // The file is read once, here, and sent from memory: a file that changes or shrinks while
    // it goes out cannot pull the transfer's data from under it. One byte past the limit is
    // enough to tell a file that grew since it was checked.
    const QByteArray data = file.read(maxUploadBytes + 1);
    if (data.size() > maxUploadBytes) {
        return refuse(handle,
            tr("文件过大，超过50MB的限制: ")
                + QString::number(double(data.size()) / (1024 * 1024), 'f', 2)
                + QLatin1String("MB"));
    }
    if (file.error() != QFileDevice::NoError)
        return refuse(handle, tr("无法打开文件: ") + filePath);
    file.close();
    qCDebug(lcApi)
        << "正在上传文件:" << filePath << "，大小:"
        << QByteArray(QByteArray::number(double(size) / 1024, 'f', 2) + "KB").constData();

    QString mimeType = QMimeDatabase().mimeTypeForFile(filePath).name();
    if (!mimeType.startsWith(QLatin1String("image/"))) {
        mimeType = QLatin1String("image/") + info.suffix().toLower();
        qCDebug(lcApi) << "文件MIME类型不是图片，强制设置为:" << mimeType;
    }
    qCDebug(lcApi) << "文件MIME类型:" << mimeType;
    sendMedia(handle, request, data, info.fileName(), mimeType, title);
    return handle;
}

ApiRequest *WordPressAPI::uploadMediaData(
    const QByteArray &data, const QString &fileName, const QString &mimeType, const QString &title)
{
    auto *handle = new ApiRequest(ApiRequest::Kind::UploadMedia, this);
    if (!addressRefusal.isEmpty())
        return refuse(handle, addressRefusal);
    if (apiUrl.isEmpty())
        return refuse(handle, tr("API URL未设置"));
    const QString urlText = apiUrl + QLatin1String("media");
    qCDebug(lcApi) << "上传媒体 API URL:" << urlText;
    QNetworkRequest request { QUrl(urlText) };
    const QByteArray authorization = authorizationHeader();
    if (authorization.isEmpty())
        return refuse(handle, tr("认证信息未设置，无法上传媒体"));
    request.setRawHeader(QByteArrayLiteral("Authorization"), authorization);
    qCDebug(lcApi) << "已添加认证头";
    if (data.size() > maxUploadBytes) {
        return refuse(handle,
            tr("文件过大，超过50MB的限制: ")
                + QString::number(double(data.size()) / (1024 * 1024), 'f', 2)
                + QLatin1String("MB"));
    }
    qCDebug(lcApi)
        << "正在上传文件:" << fileName << "，大小:"
        << QByteArray(QByteArray::number(double(data.size()) / 1024, 'f', 2) + "KB").constData();
    qCDebug(lcApi) << "文件MIME类型:" << mimeType;
    sendMedia(handle, request, data, fileName, mimeType, title);
    return handle;
}

void WordPressAPI::sendMedia(ApiRequest *handle, const QNetworkRequest &request,
    const QByteArray &data, const QString &fileName, const QString &mimeType, const QString &title)
{
    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, mimeType);
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
        QStringLiteral("form-data; name=\"file\"; filename=\"") + quotedFileName(fileName)
            + QLatin1Char('"'));
    filePart.setBody(data);
    multiPart->append(filePart);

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
    if (bytesTotal <= 0)
        return;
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
    ApiRequest *request = takeRequest(reply);

    const int status = statusOf(reply);
    const QByteArray body = readTracedReply(reply, "媒体上传 HTTP状态码:");
    reply->deleteLater();
    if (endedInTransferError(reply, request, true))
        return;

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
    if (media.problem != ReplyParser::Problem::None) {
        fail(unreadableObject(media.problem, media.detail, tr("无效的响应格式，预期是媒体对象"),
            tr("在响应中找不到媒体URL")));
        return;
    }
    qCDebug(lcApi) << "媒体上传成功，URL:" << media.url;
    if (request) {
        request->url = media.url;
        request->media = media.id;
    }
    emit mediaUploaded(media.url, media.id);
    if (request)
        request->finish();
}
