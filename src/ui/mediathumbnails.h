#pragma once

#include "api/replyparser.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// The thumbnails of a site's media library, for the browser: fetched a few at a time, each
// refused past a byte limit or when it is no picture, and kept decoded, scaled to their cell, in
// a cache bounded by the memory it takes, so that a page seen before shows at once. Nothing of
// the user's goes with them: a site's files are public, and may live on another host (a CDN)
// that has no business with the password. Only http and https addresses are fetched.
class MediaThumbnails final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaThumbnails)

public:
    static constexpr int defaultMaxRunning = 4;
    static constexpr qint64 defaultMaxBytes = 4LL * 1024 * 1024;
    static constexpr qint64 defaultCacheBytes = 64LL * 1024 * 1024;
    // Larger pictures are not decoded, whatever their file size: a few kilobytes of PNG can
    // unpack to gigabytes.
    static constexpr qint64 maxPixels = 40LL * 1000 * 1000;
    static constexpr int transferTimeoutMs = 30000;

    explicit MediaThumbnails(QObject *parent = nullptr);

    // The file of the item that shows it in a cell of that size: the smallest copy the site made
    // that fills the cell without being enlarged (scaled to fit, keeping its proportions), else
    // the file itself.
    static QUrl fileFor(const ReplyParser::MediaItem &item, const QSize &cell);

    void setMaxBytes(qint64 bytes) { maxBytes = bytes; }
    void setMaxRunning(int transfers) { maxRunning = qMax(1, transfers); }
    // Thumbnails beyond the bound push out the ones used longest ago.
    void setCacheBytes(qint64 bytes);
    qint64 cacheBytes() const { return cache.totalCost(); }

    // The thumbnail, scaled to fit its cell, when the cache holds it; a null image otherwise.
    QImage cached(const QUrl &url) const;
    // Asks for the thumbnail of a cell of that size; ready() or refused() follows, from the
    // event loop, once it is its turn. A thumbnail cached or asked for already is not fetched
    // again.
    void fetch(const QUrl &url, const QSize &cell);
    // Forgets what was asked for and has not started: the user has gone to another page.
    void dropQueued();
    int runningCount() const { return int(running.size()); }

signals:
    void ready(const QUrl &url, const QImage &image);
    // Why the thumbnail is not shown, in the user's words.
    void refused(const QUrl &url, const QString &reason);

private:
    struct Wanted
    {
        QUrl url;
        QSize cell;
    };
    struct Transfer
    {
        Wanted wanted;
        QByteArray body;
        QString refusal; // set when the transfer was stopped for a reason of ours
    };

    void startNext();
    void stop(QNetworkReply *reply, const QString &refusal);
    void onFinished(QNetworkReply *reply);
    QImage decode(const QByteArray &bytes, const QSize &cell, QString *refusal) const;
    QString tooLarge() const;

    QNetworkAccessManager *network;
    qint64 maxBytes = defaultMaxBytes;
    int maxRunning = defaultMaxRunning;
    QList<Wanted> queued;
    QHash<QNetworkReply *, Transfer> running;
    // Cost in bytes of the decoded picture.
    QCache<QUrl, QImage> cache;
};
