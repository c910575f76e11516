/*
 * Tests against a WordPress sandbox that pictures pasted into posts are uploaded to the media
 * library once, and that the post text on the site names the address the site gave them. A picture
 * is first stored through PostImages::add, which returns a reference built from its SHA-256; the
 * post content names that reference, and storeAndSync saves the post and sends it as published.
 * Checks then read the media library and the raw content directly from the site. The media library
 * persists across tests: the first test counts items before it starts, and the last test expects
 * the uploads made by the earlier ones, so the slots depend on QtTest running them in declaration
 * order.
 */
#include "api/apirequest.h"
#include "api/wordpressapi.h"
#include "storage/databasemanager.h"
#include "storage/postimages.h"
#include "storetesting.h"
#include "sync/syncengine.h"
#include "testenv.h"
#include "testserver.h"
#include "sandboxsync.h"
#include "wordpresssandbox.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

using StoreTesting::firstSite;

// Pictures in posts on a real WordPress site: a pasted picture goes to the media library once,
// however often it is synced and however many posts name it, and the post's text on the site
// names the address the site gave it, a scaled copy's included; file names in Chinese arrive as
// they were.
class TestE2ePictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void pastedPng_syncedTwiceAndInASecondPost_isOneMediaItem();
    void largeJpeg_goesOutUnderTheScaledAddress();
    void chineseFileName_arrivesIntact();
    void mediaLibrary_listsAndSearchesWhatWasUploaded();

private:
    SandboxSync sandbox;
    WordPressSandbox &site = sandbox.site;
    std::unique_ptr<WordPressAPI> &client = sandbox.client;
    std::unique_ptr<SyncEngine> &engine = sandbox.engine;
    // Raw pointer to whichever client the sandbox currently holds.
    WordPressAPI *api() { return client.get(); }
    DatabaseManager *store() const { return DatabaseManager::instance(); }
    // Stores a post naming the picture and syncs it as the window does; its local row after.
    Post storeAndSync(const QString &title, const QString &content, int remoteId = -1);
    // At most 100 items, in the edit context so that raw fields are included.
    QJsonArray mediaItems() const;
    QString contentOnSite(int remoteId) const;

};

namespace {

// Two minutes, used both for renewing the sandbox and for waiting on media requests.
constexpr int siteTimeout = 120 * 1000;

// Encodes the image into memory in the given format; a quality of -1 leaves the choice to Qt's
// default.
QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A picture with some detail, so that the site has something to scale.
QImage generated(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // Each channel depends only on x, y and seed modulo 256, so the same arguments always give
        // the same pixels; the first test relies on this to paste an identical picture a second
        // time.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x + seed) % 256, (y * 3) % 256, ((x ^ y) + seed) % 256);
    }
    return image;
}

QString keep(const QByteArray &bytes, const QString &name)
{
    // Identical bytes stored under another name give the same reference, since the reference comes
    // from the SHA-256 alone; an empty string marks a failed add.
    const PostImages::Added added = DatabaseManager::instance()->images()->add(bytes, name);
    return added.ok() ? PostImages::reference(added.sha256) : QString();
}

QString sourceUrlOf(const QJsonValue &item)
{
    return item.toObject().value(QLatin1String("source_url")).toString();
}

} // namespace

void TestE2ePictures::initTestCase()
{
    QVERIFY2(sandbox.start(), qPrintable(sandbox.errorString()));
}

void TestE2ePictures::init()
{
    sandbox.renew(siteTimeout);
}

void TestE2ePictures::cleanupTestCase()
{
    QVERIFY2(sandbox.stop(), qPrintable(sandbox.errorString()));
}

Post TestE2ePictures::storeAndSync(const QString &title, const QString &content, int remoteId)
{
    // A fresh draft dated now in UTC; it replaces the loaded row only when no remoteId is given.
    Post post(-1, title, content, QString(), QDateTime::currentDateTimeUtc(), QString(),
        PostStatus::Draft);
    // The existing row is located by its remote id and only its content is replaced, so the sync
    // updates that post on the site.
    if (remoteId > 0) {
        post.setId(store()->findPostIdByRemoteId(firstSite, remoteId));
        post = store()->getPostById(post.getId());
        post.setContent(content);
    }
    // A default Post signals failure to the callers.
    if (!store()->savePost(firstSite, post))
        return Post();
    // Only the copy sent to the site is marked published; the saved row keeps its own status.
    Post sent = post;
    sent.setStatus(PostStatus::Published);
    // SandboxSync::sync returns a row with id -1 when no answer came.
    if (sandbox.sync(sent).getId() == -1)
        return Post();
    // The row is reread so that the caller sees what the sync stored, such as the remote id.
    return store()->getPostById(post.getId());
}

QJsonArray TestE2ePictures::mediaItems() const
{
    return site.get(QStringLiteral("wp/v2/media?per_page=100&context=edit")).json().array();
}

QString TestE2ePictures::contentOnSite(int remoteId) const
{
    // Reads the raw, unrendered content, so the comparisons see exactly the markup that was sent.
    return site.get(QStringLiteral("wp/v2/posts/%1?context=edit").arg(remoteId))
        .json()
        .object()
        .value(QLatin1String("content"))
        .toObject()
        .value(QLatin1String("raw"))
        .toString();
}

void TestE2ePictures::pastedPng_syncedTwiceAndInASecondPost_isOneMediaItem()
{
    // Counted first because the library may already hold uploads from earlier tests.
    const int mediaBefore = int(mediaItems().size());
    const QString reference
        = keep(encoded(generated(320, 200, 1), "PNG"), QStringLiteral("截图-20261217-101500.png"));
    QVERIFY(!reference.isEmpty());
    // Locally the img names the stored reference, not a web address.
    const QString local
        = QStringLiteral("<p>截图如下：</p>\n<img src=\"%1\" alt=\"截图-20261217-101500.png\">")
              .arg(reference);

    const Post first = storeAndSync(QStringLiteral("有截图的文章"), local);
    QVERIFY(first.hasRemoteId());
    // The local content keeps the reference; only the text sent to the site carries the site's
    // address.
    QCOMPARE(first.getContent(), local);
    const QJsonArray media = mediaItems();
    QCOMPARE(media.size(), mediaBefore + 1);
    // The newest upload is expected first in the list.
    const QString url = sourceUrlOf(media.at(0));
    QVERIFY2(url.startsWith(site.url()), qPrintable(url));
    const QString expected
        = QStringLiteral("<p>截图如下：</p>\n<img src=\"%1\" alt=\"截图-20261217-101500.png\">")
              .arg(url);
    // Only the src changes; the alt and the surrounding text arrive as written.
    QCOMPARE(contentOnSite(first.getRemoteId()), expected);
    // The site serves the picture at that address.
    const WordPressSandbox::Reply picture = site.get(url);
    QCOMPARE(picture.status, 200);
    // The 320×200 PNG is served at its original size.
    QCOMPARE(QImage::fromData(picture.body).size(), QSize(320, 200));

    // Synced again, and pasted into a second post: no second media item.
    const Post again = storeAndSync(QStringLiteral("有截图的文章"),
        local + QStringLiteral("\n<p>补充</p>"), first.getRemoteId());
    QVERIFY(again.hasRemoteId());
    const QString pastedAgain
        = keep(encoded(generated(320, 200, 1), "PNG"), QStringLiteral("又一次.png"));
    // Same pixels, a different name, the same reference.
    QCOMPARE(pastedAgain, reference);
    const Post second = storeAndSync(QStringLiteral("第二篇"),
        QStringLiteral("<img src=\"%1\" alt=\"又一次.png\">").arg(reference));
    QVERIFY(second.hasRemoteId());
    // Still only one new item after the resync and the second post.
    QCOMPARE(mediaItems().size(), mediaBefore + 1);
    QCOMPARE(contentOnSite(second.getRemoteId()),
        QStringLiteral("<img src=\"%1\" alt=\"又一次.png\">").arg(url));
}

void TestE2ePictures::largeJpeg_goesOutUnderTheScaledAddress()
{
    // At 3000 px wide the photo exceeds WordPress's big-image limit, so the site keeps a copy
    // scaled to 2560 px under a "-scaled" file name.
    const QString reference
        = keep(encoded(generated(3000, 2000, 7), "JPEG", 80), QStringLiteral("wide-photo.jpg"));
    QVERIFY(!reference.isEmpty());
    const Post post = storeAndSync(QStringLiteral("大照片"),
        QStringLiteral("<img src=\"%1\" alt=\"wide-photo.jpg\">").arg(reference));
    QVERIFY(post.hasRemoteId());

    const QString sent = contentOnSite(post.getRemoteId());
    // Takes the first src attribute in the content.
    const QRegularExpressionMatch src
        = QRegularExpression(QStringLiteral("src=\"([^\"]+)\"")).match(sent);
    QVERIFY2(src.hasMatch(), qPrintable(sent));
    QVERIFY2(src.captured(1).endsWith(QStringLiteral("wide-photo-scaled.jpg")),
        qPrintable(src.captured(1)));
    // The newest library item's own address is the scaled file, the same one the post names.
    QCOMPARE(sourceUrlOf(mediaItems().at(0)), src.captured(1));
    const WordPressSandbox::Reply picture = site.get(src.captured(1));
    QCOMPARE(picture.status, 200);
    // The scaled copy is 2560 px wide instead of 3000.
    QCOMPARE(QImage::fromData(picture.body).width(), 2560);
}

void TestE2ePictures::chineseFileName_arrivesIntact()
{
    // The file name holds Chinese characters and a space.
    const QString reference
        = keep(encoded(generated(64, 48, 3), "PNG"), QStringLiteral("西湖 风景.png"));
    QVERIFY(!reference.isEmpty());
    const Post post = storeAndSync(QStringLiteral("中文文件名"),
        QStringLiteral("<img src=\"%1\" alt=\"西湖 风景.png\">").arg(reference));
    QVERIFY(post.hasRemoteId());

    const QJsonObject item = mediaItems().at(0).toObject();
    // The site uses the file name without its extension as the title.
    QCOMPARE(item.value(QLatin1String("title")).toObject().value(QLatin1String("raw")).toString(),
        QStringLiteral("西湖 风景"));
    // The address is percent-encoded, so it is decoded first; each word is checked on its own, so
    // any change the site makes to the space does not fail the test.
    const QString file = QUrl::fromPercentEncoding(sourceUrlOf(item).toUtf8());
    QVERIFY2(file.contains(QStringLiteral("西湖")) && file.contains(QStringLiteral("风景")),
        qPrintable(file));
    // The post names the address exactly as the site encoded it.
    QVERIFY(contentOnSite(post.getRemoteId()).contains(sourceUrlOf(item)));
}

void TestE2ePictures::mediaLibrary_listsAndSearchesWhatWasUploaded()
{
    // What the tests before this one uploaded, as the site lists it.
    QStringList onSite;
    for (const QJsonValue &item : mediaItems())
        onSite << sourceUrlOf(item);
    // At least the three uploads made by the tests before this one.
    QVERIFY(onSite.size() >= 3);

    // Requests the first media page through the app's own API, with an optional search; it fills
    // items and returns the page count, or -1 on failure or when no answer comes within the
    // timeout.
    const auto page = [this](const QString &search, QList<ReplyParser::MediaItem> *items) {
        ApiRequest *request = api()->fetchMediaPage(1, search);
        int pages = -1;
        connect(request, &ApiRequest::finished, this, [request, items, &pages] {
            *items = request->mediaItems();
            pages = request->hasFailed() ? -1 : request->pageCount();
            if (request->hasFailed())
                qWarning() << request->errors();
        });
        QSignalSpy done(request, &ApiRequest::finished);
        // The result of the wait is not checked: on a timeout, pages stays -1 and the caller's
        // comparison fails.
        done.wait(siteTimeout);
        return pages;
    };
    QList<ReplyParser::MediaItem> all;
    // Exactly one page holds everything uploaded so far.
    QCOMPARE(page(QString(), &all), 1);
    QStringList listed;
    for (const ReplyParser::MediaItem &item : all)
        listed << item.sourceUrl;
    // Items of the same second may come in either order.
    listed.sort();
    onSite.sort();
    QCOMPARE(listed, onSite);
    // The photo the site scaled comes with smaller copies, each served at its address.
    const auto photo = std::find_if(all.cbegin(), all.cend(), [](const auto &item) {
        return item.sourceUrl.endsWith(QStringLiteral("wide-photo-scaled.jpg"));
    });
    QVERIFY(photo != all.cend());
    QVERIFY(!photo->sizes.isEmpty());
    // The first size is taken as the smallest; the served image must match the width and height
    // the listing gives for it.
    const ReplyParser::MediaSize smallest = photo->sizes.constFirst();
    const WordPressSandbox::Reply thumbnail = site.get(smallest.url);
    QCOMPARE(thumbnail.status, 200);
    QCOMPARE(QImage::fromData(thumbnail.body).size(), QSize(smallest.width, smallest.height));

    QList<ReplyParser::MediaItem> found;
    // The search returns only the item whose title contains that word.
    QCOMPARE(page(QStringLiteral("西湖"), &found), 1);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.at(0).title, QStringLiteral("西湖 风景"));
}

QUILLMATE_TEST_MAIN(TestE2ePictures)
#include "tst_e2e_pictures.moc"
