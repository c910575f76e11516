/*
 * Tests the media library browser and the thumbnails it shows. MediaThumbnails::fileFor picks
 * which copy of an item to load for a cell. MediaThumbnails fetches from a local TestServer with a
 * byte limit, a cap on parallel transfers and a cache bounded in bytes. The window tests store a
 * connection for site 1, queue the library page and thumbnail answers, and save a new post through
 * openWindow. They then drive MediaLibraryDialog by object name. MessageBoxHelper records the
 * boxes shown while it exists, so each test can compare the exact list, usually empty.
 */
#include "messageboxhelper.h"
#include "sitesetup.h"
#include "storage/databasemanager.h"
#include "storetesting.h"
#include "testenv.h"
#include "testserver.h"
#include "ui/medialibrarydialog.h"
#include "ui/mediathumbnails.h"
#include "ui/quillmate.h"
#include "windowtesting.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

// The browser of a site's media library: which file shows an item in its cell, how thumbnails
// are fetched (a few at a time, refused when too large or no picture, cached within a bound),
// and what the window does with the image the user takes: an <img> at the cursor, or the
// featured image, and one box for a failure.

using namespace WindowTesting;

// Needed so MediaItem can serve as a QTest data column in fileFor_data.
Q_DECLARE_METATYPE(ReplyParser::MediaItem)

namespace {

using Box = MessageBoxHelper::Box;

// A solid-colour PNG; the default colour is the one window_paging_andSearch samples from the shown
// icon.
QByteArray png(int width, int height, const QColor &color = QColor(30, 120, 200))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TestServer::Response pngResponse(const QByteArray &bytes)
{
    return TestServer::Response::text(200, "image/png", bytes);
}

// The original is 1200 × 800 at full.jpg, which is what fileFor falls back to when no listed copy
// is large enough.
ReplyParser::MediaItem itemWith(const QList<ReplyParser::MediaSize> &sizes)
{
    ReplyParser::MediaItem item;
    item.id = 1;
    item.sourceUrl = QStringLiteral("https://blog.example/up/full.jpg");
    item.width = 1200;
    item.height = 800;
    item.sizes = sizes;
    return item;
}

ReplyParser::MediaSize made(int width, int height, const char *file)
{
    return { width, height, QStringLiteral("https://blog.example/up/") + QLatin1String(file) };
}

QString storeFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/quillmate.db");
}

// A page of the library with one item, whose thumbnail the server also serves.
QByteArray onePage(const TestServer &server, int id, const QString &title, const QString &alt)
{
    const QString base = server.baseUrl() + QStringLiteral("/wp-content/uploads/");
    const QJsonObject item { { "id", id }, { "source_url", base + "sea.png" },
        { "title", QJsonObject { { "rendered", title } } }, { "alt_text", alt },
        { "mime_type", "image/png" },
        { "media_details",
            QJsonObject { { "width", 1200 }, { "height", 900 },
                { "sizes",
                    QJsonObject { { "thumbnail",
                        QJsonObject { { "width", 150 }, { "height", 150 },
                            { "source_url",
                                base + QStringLiteral("sea-%1-150x150.png").arg(id) } } } } } } } };
    return QJsonDocument(QJsonArray { item }).toJson(QJsonDocument::Compact);
}

const QString mediaPath = QStringLiteral("/wp-json/wp/v2/media");

} // namespace

class TestMediaLibrary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void fileFor_data();
    void fileFor();
    void thumbnails_shownOrRefused_data();
    void thumbnails_shownOrRefused();
    void thumbnails_aFewAtATime_andNeverTwice();
    void thumbnails_cacheKeepsItsBound();

    void window_insert_putsTheSitesImageAtTheCursor_data();
    void window_insert_putsTheSitesImageAtTheCursor();
    void window_pickFeatured_setsTheSitesImageWithoutUpload();
    void window_paging_andSearch();
    void window_failure_showsOneBox_data();
    void window_failure_showsOneBox();
    void window_withoutSettings_asksNothing();

private:
    // A window showing site 1, connected to the server, with a new post stored in its editor.
    bool openWindow(Quillmate &window, const QString &content, int cursor);
    MediaLibraryDialog *openLibrary(Quillmate &window);
};

// Keeps the application from quitting when the library dialog or window closes during a test.
void TestMediaLibrary::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestMediaLibrary::init()
{
    DatabaseManager::instance()->close();
    QFile::remove(storeFile());
    QVERIFY(DatabaseManager::instance()->initialize());
}

void TestMediaLibrary::fileFor_data()
{
    QTest::addColumn<ReplyParser::MediaItem>("item");
    QTest::addColumn<QSize>("cell");
    QTest::addColumn<QString>("file");

    // The rows pick, smallest first, a copy that reaches the cell's width or its height. For a 200
    // × 200 cell, t (150 × 150) falls short and m (300 × 200) reaches it. For 400 × 400, m falls
    // short in both directions and l (1024 × 683) is taken. For 1100 × 1100, even l falls short,
    // so the original is used.
    const QList<ReplyParser::MediaSize> usual { made(150, 150, "t.jpg"), made(300, 200, "m.jpg"),
        made(1024, 683, "l.jpg") };
    QTest::newRow("the thumbnail fills a cell of its size")
        << itemWith(usual) << QSize(150, 150) << "t.jpg";
    QTest::newRow("a larger cell takes the next size that fills it")
        << itemWith(usual) << QSize(200, 200) << "m.jpg";
    QTest::newRow("a wide copy fills a square cell by its width")
        << itemWith(usual) << QSize(300, 300) << "m.jpg";
    QTest::newRow("a high-density cell") << itemWith(usual) << QSize(400, 400) << "l.jpg";
    QTest::newRow("no copy large enough: the file itself")
        << itemWith(usual) << QSize(1100, 1100) << "full.jpg";
    QTest::newRow("no copies at all") << itemWith({}) << QSize(150, 150) << "full.jpg";
    // Scaled to fit, a panorama fills the cell's width long before its height.
    QTest::newRow("a panorama's narrow strip is enough")
        << itemWith({ made(300, 38, "strip.jpg"), made(150, 150, "crop.jpg") }) << QSize(150, 150)
        << "strip.jpg";
}

void TestMediaLibrary::fileFor()
{
    QFETCH(ReplyParser::MediaItem, item);
    QFETCH(QSize, cell);
    QFETCH(QString, file);
    // The parser hands the sizes over smallest first.
    std::sort(item.sizes.begin(), item.sizes.end(),
        [](const auto &a, const auto &b) { return a.width * a.height < b.width * b.height; });
    QCOMPARE(MediaThumbnails::fileFor(item, cell).fileName(), file);
}

void TestMediaLibrary::thumbnails_shownOrRefused_data()
{
    QTest::addColumn<TestServer::Response>("response");
    QTest::addColumn<QString>("path");
    // Rows whose refusal is non-empty expect that exact message; requests is the number of
    // requests the server must see.
    QTest::addColumn<QString>("refusal"); // empty: shown
    QTest::addColumn<int>("requests");

    const QString tooLarge = QStringLiteral("缩略图超过 1 MB，没有下载。");
    const QString notAPicture = QStringLiteral("站点给出的不是图片。");
    QTest::newRow("a PNG, scaled into its cell")
        << pngResponse(png(300, 150)) << "/a.png" << QString() << 1;
    QTest::newRow("an HTML page") << TestServer::Response::text(200, "text/html", "<html></html>")
                                  << "/a.png" << notAPicture << 1;
    QTest::newRow("bytes that are no picture, whatever the type says")
        << pngResponse(QByteArray(2000, 'x')) << "/a.png" << notAPicture << 1;
    // A valid PNG padded past the 1 MiB limit the test sets with setMaxBytes, so the announced
    // length alone exceeds it.
    QTest::newRow("announced larger than the limit")
        << pngResponse(png(64, 64) + QByteArray(1024 * 1024, '\0')) << "/a.png" << tooLarge << 1;
    // Streams without a stated length and never ends, so only the bytes counted as they arrive can
    // trigger the refusal.
    TestServer::Response endless = TestServer::Response::endless(png(8, 8), QByteArray(4096, '\0'));
    endless.headers = { { "Content-Type", "image/png" } };
    QTest::newRow("no length, and no end") << endless << "/a.png" << tooLarge << 1;
    // Qt's own transfer error text; %URL% is replaced with the requested address before comparing.
    QTest::newRow("not found") << TestServer::Response::text(404, "text/html", "<html></html>")
                               << "/a.png"
                               << "Error transferring %URL% - server replied: Not Found" << 1;
    QTest::newRow("not a web address: nothing is fetched")
        << pngResponse(png(10, 10)) << "file:///etc/passwd"
        << QStringLiteral("缩略图的地址不是网络地址。") << 0;
}

void TestMediaLibrary::thumbnails_shownOrRefused()
{
    QFETCH(TestServer::Response, response);
    QFETCH(QString, path);
    QFETCH(QString, refusal);
    QFETCH(int, requests);

    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(response);
    MediaThumbnails thumbnails;
    thumbnails.setMaxBytes(1024 * 1024);
    QSignalSpy ready(&thumbnails, &MediaThumbnails::ready);
    QSignalSpy refused(&thumbnails, &MediaThumbnails::refused);
    // Paths starting with a slash are served by the test server; anything else is used as a full
    // address.
    const QUrl url = path.startsWith('/') ? QUrl(server.baseUrl() + path) : QUrl(path);

    thumbnails.fetch(url, QSize(150, 150));
    // Exactly one outcome is expected, either the image or a refusal, never both.
    QTRY_COMPARE(ready.size() + refused.size(), 1);

    QCOMPARE(server.requestCount(), requests);
    if (requests > 0)
        QVERIFY(!server.requests().at(0).hasHeader("Authorization"));
    if (refusal.isEmpty()) {
        const QImage image = ready.at(0).at(1).value<QImage>();
        // A 300 × 150 picture scaled to fit a 150 × 150 cell keeps its shape, giving 150 × 75, and
        // that same image is what the cache holds.
        QCOMPARE(image.size(), QSize(150, 75));
        QCOMPARE(thumbnails.cached(url).size(), QSize(150, 75));
    } else {
        refusal.replace("%URL%", url.toString());
        QCOMPARE(refused.at(0).at(0).toUrl(), url);
        QCOMPARE(refused.at(0).at(1).toString(), refusal);
        QVERIFY(thumbnails.cached(url).isNull());
    }
}

void TestMediaLibrary::thumbnails_aFewAtATime_andNeverTwice()
{
    TestServer server;
    QVERIFY(server.listen());
    const QByteArray picture = png(20, 20);
    // Seven responses are held by the server, so transfers stay open until releaseHeld and the
    // running count can be observed.
    for (int i = 0; i < 7; ++i) {
        TestServer::Response held = pngResponse(picture);
        held.action = TestServer::Response::Action::Hold;
        server.enqueueFor(QStringLiteral("/t%1.png").arg(i), held);
    }
    MediaThumbnails thumbnails;
    QSignalSpy ready(&thumbnails, &MediaThumbnails::ready);
    for (int i = 0; i < 7; ++i)
        thumbnails.fetch(QUrl(server.baseUrl() + QStringLiteral("/t%1.png").arg(i)), QSize(50, 50));
    // Asked for again while under way: still one transfer.
    thumbnails.fetch(QUrl(server.baseUrl() + "/t0.png"), QSize(50, 50));

    // Of the seven distinct addresses, only defaultMaxRunning reach the server at once; the rest
    // wait in the queue.
    QTRY_COMPARE(server.heldCount(), MediaThumbnails::defaultMaxRunning);
    QCOMPARE(thumbnails.runningCount(), MediaThumbnails::defaultMaxRunning);
    // The user moves on: what has not started is not fetched.
    thumbnails.dropQueued();
    server.releaseHeld();
    QTRY_COMPARE(ready.size(), MediaThumbnails::defaultMaxRunning);
    QCOMPARE(thumbnails.runningCount(), 0);
    QCOMPARE(server.requestCount(), MediaThumbnails::defaultMaxRunning);

    // Cached: shown at once, not fetched again.
    thumbnails.fetch(QUrl(server.baseUrl() + "/t0.png"), QSize(50, 50));
    QVERIFY(!thumbnails.cached(QUrl(server.baseUrl() + "/t0.png")).isNull());
    // Lets any queued event run, so a request the cached fetch might have started would be
    // counted.
    QTest::qWait(0);
    QCOMPARE(server.requestCount(), MediaThumbnails::defaultMaxRunning);
}

void TestMediaLibrary::thumbnails_cacheKeepsItsBound()
{
    TestServer server;
    QVERIFY(server.listen());
    server.setDefaultResponse(pngResponse(png(100, 100)));
    MediaThumbnails thumbnails;
    // A 100 × 100 thumbnail of 32 bits a pixel takes 40,000 bytes: three fit.
    thumbnails.setCacheBytes(3 * 40000);
    QSignalSpy ready(&thumbnails, &MediaThumbnails::ready);
    QList<QUrl> urls;
    for (int i = 0; i < 5; ++i) {
        urls << QUrl(server.baseUrl() + QStringLiteral("/c%1.png").arg(i));
        thumbnails.fetch(urls.last(), QSize(100, 100));
        // One after another, so that the last ones are the ones used last.
        QTRY_COMPARE(ready.size(), i + 1);
    }

    QCOMPARE(thumbnails.cacheBytes(), qint64(3 * 40000));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(thumbnails.cached(urls.at(i)).isNull(), i < 2);
}

// Saving must show exactly one box, titled as the save-success box, so that a new post row exists.
// The cursor is placed only afterwards, as a character offset into the content.
bool TestMediaLibrary::openWindow(Quillmate &window, const QString &content, int cursor)
{
    window.show();
    trigger(window, "actionNew");
    lineEdit(window, "titleEdit")->setText(QStringLiteral("配图文章"));
    auto *edit = child<QPlainTextEdit>(window, "contentEdit");
    edit->setPlainText(content);
    MessageBoxHelper boxes;
    trigger(window, "actionSave");
    QTextCursor at = edit->textCursor();
    at.setPosition(cursor);
    edit->setTextCursor(at);
    return boxes.seen().size() == 1
        && boxes.seen().constFirst().title == QStringLiteral("保存成功");
}

// Returns null if no dialog appears within qWaitFor's timeout. While the dialog is still loading,
// it waits up to ten seconds for its first pageShown.
MediaLibraryDialog *TestMediaLibrary::openLibrary(Quillmate &window)
{
    trigger(window, "actionMediaLibrary");
    MediaLibraryDialog *dialog = nullptr;
    (void)QTest::qWaitFor([&] {
        dialog = window.findChild<MediaLibraryDialog *>();
        return dialog != nullptr;
    });
    if (dialog && dialog->isLoading()) {
        QSignalSpy shown(dialog, &MediaLibraryDialog::pageShown);
        shown.wait(10000);
    }
    return dialog;
}

void TestMediaLibrary::window_insert_putsTheSitesImageAtTheCursor_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("alt");
    // The alt text is used when present; otherwise the title is used, with & escaped to &amp;
    // inside the attribute.
    QTest::addColumn<QString>("written"); // what the alt attribute says

    QTest::newRow("the alt text") << "海边"
                                  << "海边的日落"
                                  << "海边的日落";
    QTest::newRow("no alt text: the title") << "海边 & 日落"
                                            << ""
                                            << "海边 &amp; 日落";
}

void TestMediaLibrary::window_insert_putsTheSitesImageAtTheCursor()
{
    QUILLMATE_REQUIRE_THROWAWAY_KEYRING();
    QFETCH(QString, title);
    QFETCH(QString, alt);
    QFETCH(QString, written);

    TestServer server;
    QVERIFY(server.listen());
    QVERIFY(SiteSetup::storeConnection(1, server.baseUrl(), "ann", "s3cret"));
    // The second argument is the page count, which the status label shows as its total in
    // window_paging_andSearch.
    server.enqueueFor(mediaPath, TestServer::Response::page(onePage(server, 31, title, alt), "1"));
    server.enqueueFor("/wp-content/uploads/sea-31-150x150.png", pngResponse(png(150, 150)));
    Quillmate window;
    // Offset 2 falls between the two halves of the content, which is where the <img> is expected
    // to land.
    QVERIFY(openWindow(window, QStringLiteral("前文后文"), 2));

    MessageBoxHelper boxes;
    MediaLibraryDialog *dialog = openLibrary(window);
    QVERIFY(dialog);
    auto *grid = dialog->findChild<QListWidget *>(QStringLiteral("mediaList"));
    QCOMPARE(grid->count(), 1);
    // The thumbnail came from the size that fills the cell, and without the password.
    QTRY_COMPARE(server.requestCount(), 2);
    QCOMPARE(
        server.requests().at(1).path, QStringLiteral("/wp-content/uploads/sea-31-150x150.png"));
    QVERIFY(!server.requests().at(1).hasHeader("Authorization"));
    // The library request carries the stored user and password as Basic authorization; the
    // thumbnail request, checked just above, carries none.
    QCOMPARE(server.requests().at(0).header("Authorization"), QByteArray("Basic YW5uOnMzY3JldA=="));

    grid->setCurrentRow(0);
    QTest::mouseClick(
        dialog->findChild<QPushButton *>(QStringLiteral("mediaInsertButton")), Qt::LeftButton);

    // The inserted tag points at the original source_url, not at the thumbnail that was shown.
    QCOMPARE(child<QPlainTextEdit>(window, "contentEdit")->toPlainText(),
        QStringLiteral("前文<img src=\"%1/wp-content/uploads/sea.png\" alt=\"%2\">后文")
            .arg(server.baseUrl(), written));
    QCOMPARE(boxes.seen(), QList<Box>());
    // The dialog closes itself after an insert.
    QTRY_VERIFY(!window.findChild<MediaLibraryDialog *>());
}

void TestMediaLibrary::window_pickFeatured_setsTheSitesImageWithoutUpload()
{
    QUILLMATE_REQUIRE_THROWAWAY_KEYRING();
    TestServer server;
    QVERIFY(server.listen());
    QVERIFY(SiteSetup::storeConnection(1, server.baseUrl(), "ann", "s3cret"));
    server.enqueueFor(mediaPath, TestServer::Response::page(onePage(server, 31, "海边", ""), "1"));
    Quillmate window;
    QVERIFY(openWindow(window, QStringLiteral("正文"), 0));

    MessageBoxHelper boxes;
    MediaLibraryDialog *dialog = openLibrary(window);
    QVERIFY(dialog);
    dialog->findChild<QListWidget *>(QStringLiteral("mediaList"))->setCurrentRow(0);
    QTest::mouseClick(
        dialog->findChild<QPushButton *>(QStringLiteral("mediaFeaturedButton")), Qt::LeftButton);

    const QString address = server.baseUrl() + QStringLiteral("/wp-content/uploads/sea.png");
    // The featured image is set in the editor and in the stored row, including media id 31. The
    // content is left as it was.
    QCOMPARE(lineEdit(window, "featuredImageUrlEdit")->text(), address);
    const QList<Post> posts = DatabaseManager::instance()->getAllPosts(StoreTesting::firstSite, false);
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.at(0).getFeaturedImageUrl(), address);
    QCOMPARE(posts.at(0).getFeaturedMediaId(), 31);
    QCOMPARE(child<QPlainTextEdit>(window, "contentEdit")->toPlainText(), QStringLiteral("正文"));
    QCOMPARE(boxes.seen(), QList<Box>());
    // Nothing went to the site but the page of the library (and its thumbnail, maybe).
    for (const TestServer::Request &request : server.requests())
        QCOMPARE(request.method, QByteArray("GET"));
}

void TestMediaLibrary::window_paging_andSearch()
{
    QUILLMATE_REQUIRE_THROWAWAY_KEYRING();
    TestServer server;
    QVERIFY(server.listen());
    QVERIFY(SiteSetup::storeConnection(1, server.baseUrl(), "ann", "s3cret"));
    // Four page answers are consumed in order: page 1, page 2 after Next, page 1 again after
    // Previous, then the search result of one page.
    server.enqueueFor(mediaPath, TestServer::Response::page(onePage(server, 1, "一", ""), "3"));
    server.enqueueFor(mediaPath, TestServer::Response::page(onePage(server, 2, "二", ""), "3"));
    server.enqueueFor(mediaPath, TestServer::Response::page(onePage(server, 1, "一", ""), "3"));
    server.enqueueFor(mediaPath, TestServer::Response::page(onePage(server, 3, "海", ""), "1"));
    // Every other request, meaning each thumbnail, gets a 150 × 150 PNG in the colour sampled
    // below.
    server.setDefaultResponse(pngResponse(png(150, 150)));
    Quillmate window;
    QVERIFY(openWindow(window, QString(), 0));

    MessageBoxHelper boxes;
    MediaLibraryDialog *dialog = openLibrary(window);
    QVERIFY(dialog);
    auto *previous = dialog->findChild<QPushButton *>(QStringLiteral("mediaPreviousButton"));
    auto *next = dialog->findChild<QPushButton *>(QStringLiteral("mediaNextButton"));
    auto *status = dialog->findChild<QLabel *>(QStringLiteral("mediaStatusLabel"));
    auto *grid = dialog->findChild<QListWidget *>(QStringLiteral("mediaList"));
    QCOMPARE(status->text(), QStringLiteral("第 1/3 页"));
    QVERIFY(!previous->isEnabled());
    QVERIFY(next->isEnabled());
    const QColor served(30, 120, 200);
    // Samples the centre of the first item's icon; it shows the served colour only once the
    // thumbnail has arrived.
    const auto shownColor = [grid] {
        return grid->item(0)->icon().pixmap(QSize(150, 150)).toImage().pixelColor(75, 75);
    };
    QTRY_COMPARE(shownColor(), served);

    QSignalSpy shown(dialog, &MediaLibraryDialog::pageShown);
    QTest::mouseClick(next, Qt::LeftButton);
    QVERIFY(shown.wait());
    QCOMPARE(status->text(), QStringLiteral("第 2/3 页"));
    QCOMPARE(grid->item(0)->text(), QStringLiteral("二"));
    QVERIFY(previous->isEnabled());
    QTRY_COMPARE(shownColor(), served);

    QTest::mouseClick(previous, Qt::LeftButton);
    QVERIFY(shown.wait());
    QCOMPARE(grid->item(0)->text(), QStringLiteral("一"));
    // A page seen before shows its thumbnails at once, without asking for them again.
    QCOMPARE(shownColor(), served);

    auto *search = dialog->findChild<QLineEdit *>(QStringLiteral("mediaSearchEdit"));
    search->setText(QStringLiteral("海"));
    QTest::keyClick(search, Qt::Key_Return);
    QVERIFY(shown.wait());
    QCOMPARE(status->text(), QStringLiteral("第 1/1 页"));
    QVERIFY(!next->isEnabled());
    QTRY_COMPARE(shownColor(), served);

    QStringList asked;
    QStringList thumbnails;
    for (const TestServer::Request &request : server.requests()) {
        if (request.path == mediaPath)
            asked << request.query.queryItemValue("page") + ":"
                    + request.query.queryItemValue("search");
        else
            thumbnails << request.path.section('/', -1);
    }
    // Page 1 is asked for twice, but its thumbnail appears only once in the list below: the second
    // showing used the cache.
    QCOMPARE(asked, (QStringList { "1:", "2:", "1:", "1:海" }));
    QCOMPARE(thumbnails,
        (QStringList { "sea-1-150x150.png", "sea-2-150x150.png", "sea-3-150x150.png" }));
    QCOMPARE(boxes.seen(), QList<Box>());
}

void TestMediaLibrary::window_failure_showsOneBox_data()
{
    QTest::addColumn<TestServer::Response>("response");
    QTest::addColumn<QString>("message"); // %SITE% is 127.0.0.1:<port>

    QTest::newRow("credentials refused")
        << TestServer::Response::json(401, R"({"code":"rest_not_logged_in","message":"未登录"})")
        << "站点 %SITE% 不接受这个用户名和应用程序密码（HTTP 401）。请检查用户名和应用程序密码是否"
           "填写正确；如果都没有错，可能是这个用户无权进行此操作。\n错误信息: 未登录";
    QTest::newRow("a site without the media route")
        << TestServer::Response::json(404, R"({"code":"rest_no_route","message":"x"})")
        << "站点 %SITE% 没有提供媒体库（HTTP 404），无法浏览其中的图片。";
    QTest::newRow("no connection")
        << TestServer::Response::close() << "无法连接到站点 %SITE%：Connection closed";
}

void TestMediaLibrary::window_failure_showsOneBox()
{
    QUILLMATE_REQUIRE_THROWAWAY_KEYRING();
    QFETCH(TestServer::Response, response);
    QFETCH(QString, message);

    TestServer server;
    QVERIFY(server.listen());
    QVERIFY(SiteSetup::storeConnection(1, server.baseUrl(), "ann", "s3cret"));
    // Every answer the same: Qt asks once more when a connection closes without one.
    server.setDefaultResponse(response);
    Quillmate window;
    QVERIFY(openWindow(window, QStringLiteral("正文"), 0));

    MessageBoxHelper boxes;
    QVERIFY(openLibrary(window));

    // The message names the site by host and port.
    message.replace("%SITE%", QStringLiteral("127.0.0.1:%1").arg(server.port()));
    // A single warning box carries the message. The editor content, checked after it, is
    // unchanged.
    QCOMPARE(boxes.seen(),
        QList<Box> { MessageBoxHelper::warning(
            QStringLiteral("获取媒体库失败"), QStringLiteral("发生错误: ") + message) });
    QCOMPARE(child<QPlainTextEdit>(window, "contentEdit")->toPlainText(), QStringLiteral("正文"));
}

void TestMediaLibrary::window_withoutSettings_asksNothing()
{
    QUILLMATE_REQUIRE_THROWAWAY_KEYRING();
    TestServer server;
    QVERIFY(server.listen());
    // The address and user, but no password.
    QVERIFY(SiteSetup::storeConnection(1, server.baseUrl(), "ann", QString()));
    Quillmate window;
    QVERIFY(openWindow(window, QStringLiteral("正文"), 0));

    MessageBoxHelper boxes;
    // The action is triggered directly, since openLibrary would wait for a dialog that never
    // opens.
    trigger(window, "actionMediaLibrary");

    QTRY_COMPARE(boxes.seen(),
        QList<Box> { MessageBoxHelper::warning(QStringLiteral("API设置缺失"),
            QStringLiteral("请先在设置中配置WordPress API信息。")) });
    // Neither a dialog nor any request follows the warning.
    QVERIFY(!window.findChild<MediaLibraryDialog *>());
    QCOMPARE(server.requestCount(), 0);
}

QUILLMATE_TEST_MAIN(TestMediaLibrary)
#include "tst_medialibrary.moc"
