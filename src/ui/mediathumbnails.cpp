/*
 * Fetches thumbnail images for the media browser and keeps them decoded in a cache bounded by
 * bytes. fetch skips an address that is cached, queued or running, queues the rest and schedules
 * startNext on the event loop. startNext starts transfers up to maxRunning, each watched for a
 * declared length or a body past maxBytes and for a type that is not an image. onFinished decodes
 * the body scaled to the cell, caches it and emits ready, or emits refused with a reason, then
 * starts the next transfer. The queue, the running map and the cache are shared by every dialog
 * using this object.
 */
#include "ui/mediathumbnails.h"

#include "ui/uisupport.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// Reaching the cell on either side is enough: scaled to fit while keeping its proportions, such a
// copy is never enlarged. With a 300 by 300 cell, a 300 by 200 copy fills it.
bool fills(int width, int height, const QSize &cell)
{
    return width >= cell.width() || height >= cell.height();
}

} // namespace

MediaThumbnails::MediaThumbnails(QObject *parent)
    : QObject(parent)
    , network(new QNetworkAccessManager(this))
{
    cache.setMaxCost(defaultCacheBytes);
}

QUrl MediaThumbnails::fileFor(const ReplyParser::MediaItem &item, const QSize &cell)
{
    // The sizes come smallest first.
    for (const ReplyParser::MediaSize &size : item.sizes) {
        if (fills(size.width, size.height, cell))
            return QUrl(size.url);
    }
    // When no copy fills the cell, for example when every copy is 150 wide for a 300 cell, the
    // original file is used.
    return QUrl(item.sourceUrl);
}

void MediaThumbnails::setCacheBytes(qint64 bytes)
{
    cache.setMaxCost(bytes);
}

QImage MediaThumbnails::cached(const QUrl &url) const
{
    // The image is returned by value, so the caller's image stays valid after the cache evicts its
    // entry.
    const QImage *image = cache.object(url);
    return image ? *image : QImage();
}

void MediaThumbnails::fetch(const QUrl &url, const QSize &cell)
{
    if (cache.contains(url))
        return;
    for (const Wanted &wanted : std::as_const(queued)) {
        if (wanted.url == url)
            return;
    }
    for (const Transfer &transfer : std::as_const(running)) {
        if (transfer.wanted.url == url)
            return;
    }
    queued.append({ url, cell });
    // Started from the event loop, so that a caller asking for a page connects first.
    QMetaObject::invokeMethod(this, &MediaThumbnails::startNext, Qt::QueuedConnection);
}

void MediaThumbnails::dropQueued()
{
    queued.clear();
}

QString MediaThumbnails::tooLarge() const
{
    return UiSupport::windowText("缩略图超过 %1 MB，没有下载。")
        .arg(QString::number(double(maxBytes) / (1024 * 1024), 'g', 4));
}

void MediaThumbnails::startNext()
{
    // A refused address takes no slot, so the loop goes on to the next queued one.
    while (running.size() < maxRunning && !queued.isEmpty()) {
        const Wanted wanted = queued.takeFirst();
        const QString scheme = wanted.url.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            qCWarning(lcUi) << "缩略图地址不是网络地址，没有获取:" << wanted.url.toString();
            emit refused(wanted.url, UiSupport::windowText("缩略图的地址不是网络地址。"));
            continue;
        }
        QNetworkRequest request(wanted.url);
        request.setTransferTimeout(transferTimeoutMs);
        QNetworkReply *reply = network->get(request);
        running.insert(reply, Transfer { wanted, {}, {} });
        // Qt reads the socket on a thread of its own; a bounded buffer makes it wait until the
        // bytes are taken out and counted here.
        reply->setReadBufferSize(64 * 1024);
        connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            // The declared length is checked first. The type is checked only on a 2xx status, so
            // an error page falls through to the reply's error in onFinished, and an empty type is
            // left for decode to judge.
            if (length.isValid() && length.toLongLong() > maxBytes) {
                stop(reply, tooLarge());
                return;
            }
            const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status >= 200 && status < 300 && !type.isEmpty()
                && !type.startsWith(QLatin1String("image/"), Qt::CaseInsensitive))
                stop(reply, UiSupport::windowText("站点给出的不是图片。"));
        });
        connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
            auto found = running.find(reply);
            // Once stopped, further bytes are ignored.
            if (found == running.end() || !found->refusal.isEmpty())
                return;
            // Reads only enough to reach maxBytes plus one. With a 4 MiB limit and 4194300 bytes
            // held, at most 5 more are read, so an overflow shows with a single extra byte.
            found->body += reply->read(maxBytes + 1 - found->body.size());
            if (found->body.size() > maxBytes)
                stop(reply, tooLarge());
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
    }
}

void MediaThumbnails::stop(QNetworkReply *reply, const QString &refusal)
{
    auto found = running.find(reply);
    if (found == running.end() || !found->refusal.isEmpty())
        return;
    // The reason is stored before the abort, so onFinished reports it rather than the aborted
    // reply's error.
    found->refusal = refusal;
    found->body.clear();
    reply->abort();
}

void MediaThumbnails::onFinished(QNetworkReply *reply)
{
    // Deleted later because this runs inside the reply's own signal.
    reply->deleteLater();
    Transfer transfer = running.take(reply);
    QString refusal = transfer.refusal;
    if (refusal.isEmpty() && reply->error() != QNetworkReply::NoError)
        refusal = reply->errorString();
    QImage image;
    if (refusal.isEmpty()) {
        // Bytes still buffered in the reply are read with the same bound.
        transfer.body += reply->read(maxBytes + 1 - transfer.body.size());
        if (transfer.body.size() > maxBytes)
            refusal = tooLarge();
        else
            image = decode(transfer.body, transfer.wanted.cell, &refusal);
    }
    if (refusal.isEmpty()) {
        // The cost is the decoded image's size in bytes, at least 1, so the cache's byte bound
        // counts every entry.
        const qint64 cost = qMax<qint64>(1, image.sizeInBytes());
        cache.insert(transfer.wanted.url, new QImage(image), cost);
        emit ready(transfer.wanted.url, image);
    } else {
        qCDebug(lcUi) << "缩略图没有显示:" << transfer.wanted.url.toString() << refusal;
        emit refused(transfer.wanted.url, refusal);
    }
    // The finished transfer frees a slot for the next queued one.
    startNext();
}

QImage MediaThumbnails::decode(const QByteArray &bytes, const QSize &cell, QString *refusal) const
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QString notAPicture = UiSupport::windowText("站点给出的不是图片。");
    // canRead judges the format from the bytes themselves.
    if (!reader.canRead()) {
        *refusal = notAPicture;
        return {};
    }
    const QSize size = reader.size();
    // Refused before decoding: 8000 by 6000 is 48 million pixels, above the 40 million limit.
    if (size.isValid() && qint64(size.width()) * size.height() > maxPixels) {
        *refusal = UiSupport::windowText("缩略图的像素太多，没有显示。");
        return {};
    }
    // Decoded at the cell's size where the format allows (JPEG does), never at full size first.
    if (size.isValid() && !cell.isEmpty()
        && (size.width() > cell.width() || size.height() > cell.height()))
        reader.setScaledSize(size.scaled(cell, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) {
        *refusal = notAPicture;
        return {};
    }
    // Formats that ignore setScaledSize are scaled down here after decoding.
    if (!cell.isEmpty() && (image.width() > cell.width() || image.height() > cell.height()))
        image = image.scaled(cell, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}
