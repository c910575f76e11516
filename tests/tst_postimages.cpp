/*
 * Checks PostImages as reached through DatabaseManager. Pictures are stored under the SHA-256 of
 * their bytes, so the same bytes twice give one row. Bytes that are not a picture, are over the
 * size limit, or arrive while the store is closed are refused with a reason. A stored file name
 * gets the suffix its content calls for, and image() reads back the bytes, MIME type and size. The
 * tests also cover per-site upload records, removeUnused when the store opens again, and
 * removeSite. The static helpers find local references to pictures in a post's text and swap them
 * for site addresses. init opens a fresh store and puts the size limit back to the default,
 * because add_refused changes it.
 */
#include "storage/databasemanager.h"
#include "storage/postimages.h"
#include "storage/recoverystore.h"
#include "storetesting.h"
#include "testenv.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QtTest>

// The store's pictures: kept once by content, refused when too big or not a picture at all,
// read back whole, and what each site made of them; and the local references a post's text
// names them by, turned into the site's addresses.
class TestPostImages : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void add_sameBytesTwice_keepsOneRowUnderTheFirstName();
    void add_refused_data();
    void add_refused();
    void add_fileName_getsTheSuffixOfItsContent_data();
    void add_fileName_getsTheSuffixOfItsContent();
    void image_readsBackBytesTypeAndSize_data();
    void image_readsBackBytesTypeAndSize();
    void add_storeClosed_isRefusedWithTheReason();
    void uploads_areKeptPerSite();
    void removeUnused_atOpening_keepsWhatIsStillNamed();
    void removeSite_forgetsWhatThatSiteMadeOfThePictures();

    void referencedIn_data();
    void referencedIn();
    void withAddresses_data();
    void withAddresses();

private:
    std::unique_ptr<TestEnv::FreshDataHome> dataHome;
    // Reached through the singleton, so this is usable only between initialize in init and close
    // in cleanup.
    static PostImages *images() { return DatabaseManager::instance()->images(); }
};

namespace {

// A solid-colour picture encoded in memory. A different size gives different bytes and so a
// different hash, and a quality of -1 leaves the choice to Qt.
QByteArray encoded(const QSize &size, const char *format, int quality = -1)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// Lowercase hex of the SHA-256, the same form as Added::sha256 and the image keys.
QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Two well-formed 64-character lowercase hex hashes that are never added, so every lookup of them
// must find nothing.
const QString hashA = QString(64, QLatin1Char('a'));
const QString hashB = QStringLiteral("0123456789abcdef").repeated(4);

} // namespace

void TestPostImages::init()
{
    dataHome = std::make_unique<TestEnv::FreshDataHome>();
    QVERIFY(dataHome->isValid());
    QVERIFY(DatabaseManager::instance()->initialize());
    // add_refused lowers the limit, so every test starts again from the default.
    images()->setMaxBytes(PostImages::defaultMaxBytes);
}

void TestPostImages::cleanup()
{
    DatabaseManager::instance()->close();
    dataHome.reset();
}

void TestPostImages::add_sameBytesTwice_keepsOneRowUnderTheFirstName()
{
    const QByteArray png = encoded(QSize(4, 3), "PNG");
    const PostImages::Added first = images()->add(png, QStringLiteral("截图.png"));
    QVERIFY2(first.ok(), qPrintable(first.refusal));
    QCOMPARE(first.sha256, sha256Of(png));

    // Identical bytes under another name give the same hash, and the table keeps only the first
    // name.
    const PostImages::Added again = images()->add(png, QStringLiteral("another.png"));
    QVERIFY(again.ok());
    QCOMPARE(again.sha256, first.sha256);
    QCOMPARE(StoreTesting::column(QStringLiteral("SELECT file_name FROM images")),
        QStringList { QStringLiteral("截图.png") });

    // Another size gives other bytes, so a second row appears even with no name given.
    const PostImages::Added other = images()->add(encoded(QSize(5, 3), "PNG"), QString());
    QVERIFY(other.ok());
    QVERIFY(other.sha256 != first.sha256);
    QCOMPARE(StoreTesting::column(QStringLiteral("SELECT count(*) FROM images")),
        QStringList { QStringLiteral("2") });
}

void TestPostImages::add_refused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("refusal");

    const QByteArray png = encoded(QSize(8, 8), "PNG");
    // Bytes after the end of a PNG are not read, so a padded one is a picture of any size.
    const QByteArray padded = png + QByteArray(2 * 1024 * 1024 - png.size(), '\0');
    const QString notPicture = QStringLiteral("文件内容不是可以识别的图片。");
    QTest::newRow("text named like a picture")
        << QByteArray("just some notes\n") << QStringLiteral("photo.png")
        << PostImages::defaultMaxBytes << notPicture;
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("empty.jpg")
                                << PostImages::defaultMaxBytes << notPicture;
    QTest::newRow("PNG signature and nothing else")
        << png.left(8) << QStringLiteral("cut.png") << PostImages::defaultMaxBytes << notPicture;
    // The limit is 2097151 bytes against 2097152, one byte over. Both sizes round to 2.0 at one
    // decimal with MB taken as 1024 * 1024 bytes, so the message shows 2.0MB twice.
    QTest::newRow("one byte over the limit")
        << padded << QStringLiteral("big.png") << qint64(padded.size() - 1)
        << QStringLiteral("图片大小为2.0MB，超过了设置允许的2.0MB。");
    // The png plus 40 MiB of padding shows as 40.0MB, and the default limit shows as 20.0MB.
    QTest::newRow("40 MB picture, 20 MB allowed")
        << png + QByteArray(40 * 1024 * 1024, '\0') << QStringLiteral("big.png")
        << PostImages::defaultMaxBytes
        << QStringLiteral("图片大小为40.0MB，超过了设置允许的20.0MB。");
    // A size equal to the limit is allowed, so the limit is inclusive and the refusal is empty.
    QTest::newRow("exactly the limit")
        << padded << QStringLiteral("big.png") << qint64(padded.size()) << QString();
}

void TestPostImages::add_refused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fileName);
    QFETCH(qint64, limit);
    QFETCH(QString, refusal);

    images()->setMaxBytes(limit);
    // refusalFor gives the same reason add would give without storing anything. The picture is
    // stored only when that reason is empty.
    QCOMPARE(images()->refusalFor(bytes), refusal);
    const PostImages::Added added = images()->add(bytes, fileName);
    QCOMPARE(added.refusal, refusal);
    QCOMPARE(added.ok(), refusal.isEmpty());
    QCOMPARE(images()->contains(sha256Of(bytes)), refusal.isEmpty());
}

void TestPostImages::add_fileName_getsTheSuffixOfItsContent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("kept");

    const QByteArray png = encoded(QSize(2, 2), "PNG");
    const QByteArray jpeg = encoded(QSize(2, 2), "JPEG");
    QTest::newRow("PNG named .png") << png << QStringLiteral("a.png") << QStringLiteral("a.png");
    QTest::newRow("JPEG named .JPG") << jpeg << QStringLiteral("b.JPG") << QStringLiteral("b.JPG");
    QTest::newRow("JPEG named .jpeg")
        << jpeg << QStringLiteral("c.jpeg") << QStringLiteral("c.jpeg");
    // When the suffix does not match the content, the content's suffix is appended and the given
    // one is kept, so d.jpg becomes d.jpg.png. A matching suffix is kept in any case (.JPG) and in
    // either JPEG spelling.
    QTest::newRow("PNG named .jpg")
        << png << QStringLiteral("d.jpg") << QStringLiteral("d.jpg.png");
    QTest::newRow("Chinese name without suffix")
        << png << QStringLiteral("风景") << QStringLiteral("风景.png");
    // With no name at all, the name becomes image plus the content's suffix. When a path is given,
    // only its last part is kept.
    QTest::newRow("no name") << jpeg << QString() << QStringLiteral("image.jpg");
    QTest::newRow("a path") << png << QStringLiteral("/home/ann/Pictures/e.png")
                            << QStringLiteral("e.png");
}

void TestPostImages::add_fileName_getsTheSuffixOfItsContent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fileName);
    QFETCH(QString, kept);

    const PostImages::Added added = images()->add(bytes, fileName);
    QVERIFY2(added.ok(), qPrintable(added.refusal));
    QCOMPARE(images()->image(added.sha256)->fileName, kept);
}

void TestPostImages::image_readsBackBytesTypeAndSize_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QSize>("size");

    QTest::newRow("PNG") << encoded(QSize(30, 20), "PNG") << QStringLiteral("image/png")
                         << QSize(30, 20);
    // A large JPEG, so the size read back must be the picture's real dimensions.
    QTest::newRow("JPEG") << encoded(QSize(3000, 2000), "JPEG", 50) << QStringLiteral("image/jpeg")
                          << QSize(3000, 2000);
    // Qt reads GIF but does not write it.
    QTest::newRow("GIF") << QByteArray::fromHex("474946383961010001008000000000"
                                                "00ffffff21f90401000000002c0000"
                                                "0000010001000002024401003b")
                         << QStringLiteral("image/gif") << QSize(1, 1);
}

void TestPostImages::image_readsBackBytesTypeAndSize()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, mimeType);
    QFETCH(QSize, size);

    QVERIFY(!bytes.isEmpty());
    const PostImages::Added added = images()->add(bytes, QStringLiteral("picture"));
    QVERIFY2(added.ok(), qPrintable(added.refusal));
    QVERIFY(images()->contains(added.sha256));

    const std::optional<PostImages::Image> image = images()->image(added.sha256);
    QVERIFY(image);
    QCOMPARE(image->sha256, added.sha256);
    QCOMPARE(image->bytes, bytes);
    QCOMPARE(image->mimeType, mimeType);
    QCOMPARE(image->size, size);

    // An absent hash gives no image and contains() returns false, without any error.
    QVERIFY(!images()->image(hashA));
    QVERIFY(!images()->contains(hashA));
}

void TestPostImages::add_storeClosed_isRefusedWithTheReason()
{
    // After close, add fails with a reason that starts with a fixed prefix, and returns an empty
    // hash.
    DatabaseManager::instance()->close();
    const PostImages::Added added = images()->add(encoded(QSize(2, 2), "PNG"), QString());
    QVERIFY(!added.ok());
    QVERIFY(added.sha256.isEmpty());
    QVERIFY2(added.refusal.startsWith(QStringLiteral("无法把图片保存到本机数据库：")),
        qPrintable(added.refusal));
    QVERIFY(!images()->image(hashA));
}

void TestPostImages::uploads_areKeptPerSite()
{
    const QString url
        = QStringLiteral("https://one.example/wp-content/uploads/2026/12/a-scaled.jpg");
    // An upload is recorded per site and per hash, with the site's media id and the picture's
    // address on that site.
    QVERIFY(images()->recordUpload(1, hashA, { 41, url }));

    const std::optional<PostImages::Upload> one = images()->upload(1, hashA);
    QVERIFY(one);
    QCOMPARE(one->mediaId, 41);
    QCOMPARE(one->sourceUrl, url);
    // Lookups need both the site and the hash to match, and imageForUrl finds the hash from the
    // address only on the site that recorded it; otherwise it returns an empty string.
    QVERIFY(!images()->upload(2, hashA));
    QVERIFY(!images()->upload(1, hashB));
    QCOMPARE(images()->imageForUrl(1, url), hashA);
    QCOMPARE(images()->imageForUrl(2, url), QString());

    // Uploaded anew (the media item was deleted on the site, say): the new item counts.
    QVERIFY(images()->recordUpload(1, hashA, { 42, url + QStringLiteral("?v=2") }));
    QCOMPARE(images()->upload(1, hashA)->mediaId, 42);
}

void TestPostImages::removeUnused_atOpening_keepsWhatIsStillNamed()
{
    DatabaseManager *store = DatabaseManager::instance();
    QStringList hashes;
    // Widths 1 to 5 give five different pictures, and so five different hashes.
    for (int width = 1; width <= 5; ++width) {
        const PostImages::Added added = images()->add(encoded(QSize(width, 2), "PNG"), QString());
        QVERIFY2(added.ok(), qPrintable(added.refusal));
        hashes << added.sha256;
    }
    const auto img = [](const QString &hash) {
        return QStringLiteral("<p>前文<img src=\"%1\" alt=\"a.png\"></p>")
            .arg(PostImages::reference(hash));
    };
    Post inText(-1, QStringLiteral("文中"), img(hashes.at(0)), QString(),
        QDateTime::currentDateTime(), QStringLiteral("ann"), PostStatus::Draft);
    QVERIFY(store->savePost(1, inText, {}));
    Post featured(-1, QStringLiteral("特色"), QStringLiteral("正文"), QString(),
        QDateTime::currentDateTime(), QStringLiteral("ann"), PostStatus::Draft);
    // The second picture is named only as the featured image address.
    featured.setFeaturedImageUrl(PostImages::reference(hashes.at(1)));
    QVERIFY(store->savePost(1, featured, {}));
    // The editor's unsaved work names the third.
    Post unsaved = inText;
    unsaved.setContent(img(hashes.at(2)));
    QVERIFY(store->recovery()->save(unsaved, 1));
    // The fourth was never named; the fifth only by a post since deleted, though the site has it.
    Post deleted(-1, QStringLiteral("删掉"), img(hashes.at(4)), QString(),
        QDateTime::currentDateTime(), QStringLiteral("ann"), PostStatus::Draft);
    QVERIFY(store->savePost(1, deleted, {}));
    QVERIFY(store->deletePost(deleted.getId()));
    // The fifth picture keeps a site upload record even though no post names it any more.
    QVERIFY(images()->recordUpload(1, hashes.at(4), { 55, QStringLiteral("https://x/e.png") }));

    store->close();
    // Reopening the store removes every picture that no saved post and no recovery copy names, so
    // only the first three stay.
    QVERIFY(store->initialize());

    for (int i = 0; i < hashes.size(); ++i)
        QCOMPARE(images()->contains(hashes.at(i)), i < 3);
    // Pasted again, the fifth would not go to the site a second time.
    QVERIFY(images()->upload(1, hashes.at(4)));
    // The cleanup at opening already did the work, so a second run finds nothing to remove.
    QCOMPARE(images()->removeUnused(), 0);
}

void TestPostImages::removeSite_forgetsWhatThatSiteMadeOfThePictures()
{
    DatabaseManager *store = DatabaseManager::instance();
    Site second;
    second.setAddress(QStringLiteral("https://two.example"));
    const int two = store->addSite(second);
    QVERIFY(two > 1);
    QVERIFY(images()->recordUpload(1, hashA, { 41, QStringLiteral("https://one.example/a.png") }));
    // The same picture was sent to both sites, each with its own media id.
    QVERIFY(images()->recordUpload(two, hashA, { 7, QStringLiteral("https://two.example/a.png") }));

    QVERIFY(store->removeSite(two));

    // Removing the second site drops only that site's upload records; the first site's record
    // stays.
    QVERIFY(!images()->upload(two, hashA));
    QVERIFY(images()->upload(1, hashA));
}

// referencedIn returns each referenced hash once, in the order it first appears, and accepts only
// exactly 64 lowercase hex characters after the prefix. 63 characters, 65 characters (a reference
// followed by another hex digit), upper case, and a hash inside an ordinary address are all
// ignored.
void TestPostImages::referencedIn_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("hashes");

    const QString a = PostImages::reference(hashA);
    const QString b = PostImages::reference(hashB);
    QTest::newRow("none") << QStringLiteral("<p>text</p>") << QStringList();
    QTest::newRow("one img") << QStringLiteral("<img src=\"%1\" alt=\"x.png\">").arg(a)
                             << QStringList { hashA };
    QTest::newRow("two, one of them twice, in order of appearance")
        << QStringLiteral("<img src=\"%1\"><img src=\"%2\"><a href=\"%1\">").arg(b, a)
        << QStringList { hashB, hashA };
    QTest::newRow("hash too short")
        << QStringLiteral("quillmate-image:%1").arg(hashA.left(63)) << QStringList();
    QTest::newRow("hash too long") << a + QLatin1Char('f') << QStringList();
    QTest::newRow("upper-case hash")
        << QStringLiteral("quillmate-image:%1").arg(hashB.toUpper()) << QStringList();
    QTest::newRow("a site's address")
        << QStringLiteral("<img src=\"https://example.org/wp-content/uploads/%1.png\">").arg(hashA)
        << QStringList();
}

void TestPostImages::referencedIn()
{
    QFETCH(QString, text);
    QFETCH(QStringList, hashes);

    QCOMPARE(PostImages::referencedIn(text), hashes);
    // hashOf reads a hash only when the whole string is a reference; a single leading character is
    // enough to give an empty result.
    QCOMPARE(PostImages::hashOf(PostImages::reference(hashA)), hashA);
    QCOMPARE(PostImages::hashOf(QStringLiteral("x") + PostImages::reference(hashA)), QString());
}

void TestPostImages::withAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Only hashA has an address in the map used below, so b stands for a reference the site has no
    // address for.
    const QString a = PostImages::reference(hashA);
    const QString b = PostImages::reference(hashB);
    // Every occurrence of a known reference is replaced, whichever attribute it is in.
    QTest::newRow("known, twice")
        << QStringLiteral("<img src=\"%1\" alt=\"a\">\n<a href=\"%1\">a</a>").arg(a)
        << QStringLiteral("<img src=\"https://s.example/a.png\" alt=\"a\">\n"
                          "<a href=\"https://s.example/a.png\">a</a>");
    // A reference with no entry in the map is left exactly as written.
    QTest::newRow("unknown stays") << QStringLiteral("<img src=\"%1\"><img src=\"%2\">").arg(a, b)
                                   << QStringLiteral("<img src=\"https://s.example/a.png\">"
                                                     "<img src=\"%1\">")
                                          .arg(b);
    // A bare hash with no reference prefix is not a reference, so the text passes through
    // unchanged.
    QTest::newRow("no reference") << QStringLiteral("<p>%1</p>").arg(hashA)
                                  << QStringLiteral("<p>%1</p>").arg(hashA);
}

void TestPostImages::withAddresses()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    const QHash<QString, QString> addresses { { hashA,
        QStringLiteral("https://s.example/a.png") } };
    QCOMPARE(PostImages::withAddresses(text, addresses), expected);
}

QUILLMATE_TEST_MAIN(TestPostImages)
#include "tst_postimages.moc"
