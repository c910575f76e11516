/*
 * Tests WordPressAPI's image upload and media-library paging against a local TestServer. Each test
 * starts a server, points the client at it with useServer, and spies on the API's signals. It also
 * captures log lines with LogCapture, then checks the request the server recorded against the
 * signals and logs that came back. Data-driven cases pair each `_data` function with rows fetched
 * by QFETCH. The client is dropped before every test, so each one builds its own against its own
 * server.
 */
#include "api/wordpressapi.h"
#include "logcapture.h"
#include "testenv.h"
#include "testserver.h"

#include "api/apirequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QtTest>

// Uploading an image as multipart form data: what is sent, what is refused, how the
// replies and the progress are reported, and cancelling through the returned reply.
class TestWordPressApiMedia : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();

    void upload_sendsTheFileAndTitleAsParts_data();
    void upload_sendsTheFileAndTitleAsParts();
    void upload_sizeLimit_data();
    void upload_sizeLimit();
    void upload_unopenableFile_isRefused_data();
    void upload_unopenableFile_isRefused();
    void uploadReplies_data();
    void uploadReplies();
    void uploadProgress_isRelayedWithPercent();
    void uploadProgress_withTotalZero_isIgnored();
    void upload_abortedThroughItsReply_reportsAndDeliversNothing();

    void mediaPage_asksForOnePageOfImages_data();
    void mediaPage_asksForOnePageOfImages();
    void mediaPage_readsItemsAndPageCount();
    void mediaPage_failures_data();
    void mediaPage_failures();

private:
    // Returns the client that useServer set up; if none exists yet, one is built with useSite and
    // an empty string, so the helper never hands out null.
    WordPressAPI *api()
    {
        if (!client)
            useSite(client, QString());
        return client.get();
    }
    // Owned here and reset in init, so no test sees a client wired to an earlier test's server.
    std::unique_ptr<WordPressAPI> client;
    QString writeFile(const QString &name, const QByteArray &content);

    // One temporary directory shared by all test functions of this object; files written under the
    // same name replace each other.
    QTemporaryDir dir;
};

namespace {
// Small fixed image payloads; the upload tests only require that the file part's body equals these
// bytes exactly.
const QByteArray pngBytes
    = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000"
                          "001f15c4890000000d49444154789c6300010000050001"
                          "0d0a2db40000000049454e44ae426082");
const QByteArray jpegBytes = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffd9");

} // namespace

// Qt Test runs init before every test function, so the reset forces api() or useServer to build a
// fresh client each time.
void TestWordPressApiMedia::init()
{
    client.reset();
}

void TestWordPressApiMedia::cleanupTestCase()
{
    client.reset();
}

// Returns an empty string if the file cannot be opened or fewer bytes than given were written;
// callers QVERIFY the path is non-empty. WriteOnly truncates an existing file of the same name.
QString TestWordPressApiMedia::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return path;
}

void TestWordPressApiMedia::upload_sendsTheFileAndTitleAsParts_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("disposition");
    // True when the log must report that a non-image MIME type was replaced by the forced
    // "image/..." type.
    QTest::addColumn<bool>("forced");

    QTest::newRow("PNG with a title")
        << "photo.png" << pngBytes << "封面" << QByteArray("image/png")
        << QByteArray(R"(form-data; name="file"; filename="photo.png")") << false;
    QTest::newRow("JPEG named in capitals is recognised, not forced")
        << "photo.JPG" << jpegBytes << QString() << QByteArray("image/jpeg")
        << QByteArray(R"(form-data; name="file"; filename="photo.JPG")") << false;
    // The forced type is "image/" plus the suffix lowered, so notes.TXT is sent as image/txt even
    // though the file holds text.
    QTest::newRow("text file is forced to image/ plus its suffix in lower case")
        << "notes.TXT" << QByteArray("just words\n") << QString() << QByteArray("image/txt")
        << QByteArray(R"(form-data; name="file"; filename="notes.TXT")") << true;
    // Without a suffix nothing is appended, leaving the bare "image/" as the part's type.
    QTest::newRow("no suffix leaves image/ alone")
        << "README" << QByteArray("just words\n") << QString() << QByteArray("image/")
        << QByteArray(R"(form-data; name="file"; filename="README")") << true;
    QTest::newRow("Chinese file name and title as UTF-8")
        << "截图 1.png" << pngBytes << "标题 一" << QByteArray("image/png")
        << QString("form-data; name=\"file\"; filename=\"截图 1.png\"").toUtf8() << false;
    // Each double quote in the file name becomes %22, so the quoted filename value in the header
    // cannot be closed early.
    QTest::newRow("double quotes in the name cannot end the file name")
        << "say \"hi\".png" << pngBytes << QString() << QByteArray("image/png")
        << QByteArray(R"(form-data; name="file"; filename="say %22hi%22.png")") << false;
}

// The server answers 201 with an id and a URL, so mediaUploaded fires and the test can inspect the
// single recorded request and its multipart parts.
void TestWordPressApiMedia::upload_sendsTheFileAndTitleAsParts()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, title);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, disposition);
    QFETCH(bool, forced);

    const QString path = writeFile(fileName, content);
    QVERIFY(!path.isEmpty());
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(201, R"({"id":9,"source_url":"https://x/a.png"})"));
    useServer(client, server);
    QSignalSpy uploaded(api(), &WordPressAPI::mediaUploaded);

    LogCapture log;
    // uploadMedia returns a request handle; a null one would mean the upload was refused before
    // sending.
    QVERIFY(api()->uploadMedia(path, title));
    QVERIFY(uploaded.wait());

    const TestServer::Request request = server.requests().at(0);
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QStringLiteral("/wp-json/wp/v2/media"));
    // This is the same Basic header the media-page test expects, so both routes send credentials.
    QCOMPARE(request.header("Authorization"), QByteArray("Basic YW5uOnMzY3JldA=="));
    QVERIFY(request.header("Content-Type").startsWith("multipart/form-data; boundary="));
    // The title becomes a second part only when it is non-empty; an empty title sends the file
    // alone.
    QCOMPARE(request.parts.size(), title.isEmpty() ? 1 : 2);

    const TestServer::Part file = request.parts.at(0);
    QCOMPARE(file.header("Content-Type"), contentType);
    QCOMPARE(file.header("Content-Disposition"), disposition);
    QCOMPARE(file.body, content);
    if (!title.isEmpty()) {
        const TestServer::Part titlePart = request.parts.at(1);
        QCOMPARE(titlePart.header("Content-Disposition"), QByteArray(R"(form-data; name="title")"));
        // The title part is plain form data with no Content-Type header of its own.
        QVERIFY(titlePart.header("Content-Type").isEmpty());
        QCOMPARE(titlePart.body, title.toUtf8());
        QVERIFY(log.contains(QStringLiteral("添加标题: \"%1\"").arg(title)));
    }

    const QString typeText = QString::fromLatin1(contentType);
    // The forcing line must appear exactly when the row says the type was forced, and must be
    // absent otherwise.
    QCOMPARE(log.contains(QStringLiteral("文件MIME类型不是图片，强制设置为: \"%1\"").arg(typeText)),
        forced);
    QVERIFY(log.contains(QStringLiteral("文件MIME类型: \"%1\"").arg(typeText)));
    QVERIFY(log.contains(
        QStringLiteral("上传媒体 API URL: \"%1/wp-json/wp/v2/media\"").arg(server.baseUrl())));
    // Quotes in the path are logged escaped as backslash-quote, and the size is in KB with two
    // decimals. For example, 11 bytes of text gives 11/1024 = 0.0107, logged as "0.01".
    QVERIFY(log.contains(QStringLiteral("正在上传文件: \"%1\" ，大小: %2KB")
                             .arg(QString(path).replace("\"", "\\\""),
                                 QString::number(content.size() / 1024.0, 'f', 2))));
}

// The limit is 50 MiB, 52428800 bytes. One byte more is refused, but 52428801/1048576 is
// 50.000001, which still prints as "50.00MB" at two decimals. 62914560 bytes prints as 60.00MB.
void TestWordPressApiMedia::upload_sizeLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("exactly 50 MiB is sent") << qint64(52428800) << QString();
    QTest::newRow("one byte more is refused")
        << qint64(52428801) << QStringLiteral("文件过大，超过50MB的限制: 50.00MB");
    QTest::newRow("60 MiB") << qint64(62914560)
                            << QStringLiteral("文件过大，超过50MB的限制: 60.00MB");
}

void TestWordPressApiMedia::upload_sizeLimit()
{
    QFETCH(qint64, size);
    QFETCH(QString, refusal);

    const QString path = dir.filePath(QStringLiteral("big.png"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size)); // sparse: costs no disk space
    }
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    QSignalSpy errors(api(), &WordPressAPI::error);

    // uploadMedia returns a handle even when it refuses; the refusal shows as a null networkReply.
    QNetworkReply *reply = api()->uploadMedia(path, QString())->networkReply();
    // The sparse file is removed straight away; the accept-or-refuse verdict is already visible in
    // the returned reply and the error spy.
    QFile::remove(path);
    if (refusal.isEmpty()) {
        QVERIFY(reply);
        QVERIFY(errors.isEmpty());
        // Accepted is all this test asks; the 50 MiB need not cross the wire.
        reply->abort();
        // Aborting the accepted upload must produce exactly one error signal; QTRY keeps the event
        // loop running until it arrives.
        QTRY_COMPARE(errors.size(), 1);
    } else {
        QVERIFY(!reply);
        QCOMPARE(errorsOf(errors), QStringList { refusal });
        // A refused upload must not open any connection to the server.
        QCOMPARE(server.requestCount(), 0);
    }
}

void TestWordPressApiMedia::upload_unopenableFile_isRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing file") << "missing.png";
    QTest::newRow("a directory") << "folder.png";
}

void TestWordPressApiMedia::upload_unopenableFile_isRefused()
{
    QFETCH(QString, name);

    // folder.png is created as a directory, so opening it as a file fails. mkpath also succeeds
    // when it already exists, and missing.png is never written.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder.png")));
    const QString path = dir.filePath(name);
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    QSignalSpy errors(api(), &WordPressAPI::error);

    QVERIFY(!api()->uploadMedia(path, QStringLiteral("t"))->networkReply());
    // The refusal message is the fixed prefix followed by the path exactly as given.
    QCOMPARE(errorsOf(errors), QStringList { QStringLiteral("无法打开文件: ") + path });
    QCOMPARE(server.requestCount(), 0);
}

// An empty url column means failure is expected. A mediaId of -1 is what the API reports when the
// reply has no id.
void TestWordPressApiMedia::uploadReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("url"); // empty: no mediaUploaded
    QTest::addColumn<int>("mediaId");
    QTest::addColumn<QStringList>("errors");

    // Parsing the same text here yields Qt's own error string, so the expected message matches
    // whatever Qt reports for "Created".
    QJsonParseError garbage;
    QJsonDocument::fromJson("Created", &garbage);

    QTest::newRow("201 with source_url and id")
        << 201 << QByteArray(R"({"id":42,"source_url":"https://x/a.png"})") << "https://x/a.png"
        << 42 << QStringList();
    QTest::newRow("guid rendered when source_url is missing")
        << 201 << QByteArray(R"({"id":43,"guid":{"rendered":"https://x/?p=43"}})")
        << "https://x/?p=43" << 43 << QStringList();
    QTest::newRow("source_url without id")
        << 200 << QByteArray(R"({"source_url":"https://x/b.png"})") << "https://x/b.png" << -1
        << QStringList();
    // The presence of source_url decides the field even when it is empty, so the guid fallback is
    // not used and the upload fails.
    QTest::newRow("empty source_url wins over guid")
        << 201 << QByteArray(R"({"id":1,"source_url":"","guid":{"rendered":"https://x/c"}})")
        << QString() << 0 << QStringList { QStringLiteral("在响应中找不到媒体URL") };
    // The fallback only reads guid when it is an object with "rendered"; a plain string counts as
    // no URL.
    QTest::newRow("guid as text is no URL")
        << 201 << QByteArray(R"({"id":1,"guid":"https://x/c"})") << QString() << 0
        << QStringList { QStringLiteral("在响应中找不到媒体URL") };
    QTest::newRow("not JSON") << 201 << QByteArray("Created") << QString() << 0
                              << QStringList { QStringLiteral("JSON解析错误: ")
                                     + garbage.errorString() };
    QTest::newRow("array") << 201 << QByteArray(R"([{"source_url":"https://x/a.png"}])")
                           << QString() << 0
                           << QStringList { QStringLiteral("无效的响应格式，预期是媒体对象") };
    // An HTTP error status yields two error signals in order. The first is the network error with
    // the URL and the API's message and code, with %1 filled in later with the request URL. The
    // second is the short status line.
    QTest::newRow("HTTP error: detailed message, then the status alone")
        << 413 << QByteArray(R"({"code":"rest_upload_too_big","message":"太大"})") << QString() << 0
        << QStringList { QStringLiteral("网络错误 [413]: Error transferring %1 - server "
                                        "replied: Payload Too Large\nURL: %1\n"
                                        "API错误信息: 太大\n错误代码: rest_upload_too_big"),
               QStringLiteral("上传媒体失败，HTTP错误: 413") };
    // For 300 a single error is emitted, with the server's message appended to the status line.
    QTest::newRow("status 300 keeps the server message")
        << 300 << QByteArray(R"({"message":"换个地方"})") << QString() << 0
        << QStringList { QStringLiteral("上传媒体失败，HTTP错误: 300\n错误信息: 换个地方") };
}

void TestWordPressApiMedia::uploadReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, url);
    QFETCH(int, mediaId);
    QFETCH(QStringList, errors);

    const QString path = writeFile(QStringLiteral("a.png"), pngBytes);
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(status, body));
    useServer(client, server);
    QSignalSpy errorSpy(api(), &WordPressAPI::error);
    QSignalSpy uploaded(api(), &WordPressAPI::mediaUploaded);

    LogCapture log;
    QVERIFY(api()->uploadMedia(path, QString()));
    if (!url.isEmpty()) {
        QVERIFY(uploaded.wait());
        QCOMPARE(uploaded.at(0).at(0).toString(), url);
        QCOMPARE(uploaded.at(0).at(1).toInt(), mediaId);
        QVERIFY(errorSpy.isEmpty());
        QVERIFY(log.contains(QStringLiteral("媒体上传成功，URL: \"%1\"").arg(url)));
    } else {
        // Waits until as many error signals have arrived as the row expects, then checks no upload
        // was reported.
        QTRY_COMPARE(errorSpy.size(), errors.size());
        QVERIFY(uploaded.isEmpty());
        // Only the first expected message carries the URL placeholder, and it is filled with the
        // media endpoint on this server.
        if (errors.first().contains("%1"))
            errors.first() = errors.first().arg(server.baseUrl() + "/wp-json/wp/v2/media");
        QCOMPARE(errorsOf(errorSpy), errors);
    }
    // The HTTP status is logged for every reply, successful or not.
    QVERIFY(log.contains(QStringLiteral("媒体上传 HTTP状态码: %1").arg(status)));
}

// A 256 KiB file is large enough for progress to be reported. The final report must equal the full
// request body size, multipart framing included, as both sent and total. Each report logs one
// line.
void TestWordPressApiMedia::uploadProgress_isRelayedWithPercent()
{
    const QString path = writeFile(QStringLiteral("large.png"), QByteArray(256 * 1024, 'x'));
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(201, R"({"id":1,"source_url":"https://x/l.png"})"));
    useServer(client, server);
    QSignalSpy progress(api(), &WordPressAPI::uploadProgress);
    QSignalSpy uploaded(api(), &WordPressAPI::mediaUploaded);

    LogCapture log;
    QVERIFY(api()->uploadMedia(path, QString()));
    QVERIFY(uploaded.wait());

    QVERIFY(!progress.isEmpty());
    const qlonglong total = server.requests().at(0).body.size();
    const QList<QVariant> last = progress.last();
    QCOMPARE(last.at(0).toLongLong(), total);
    QCOMPARE(last.at(1).toLongLong(), total);
    const QStringList lines = log.linesStartingWith(QStringLiteral("上传进度: "));
    QCOMPARE(lines.size(), progress.size());
    // The last line reads total/total with 100%, formatted as "上传进度: sent/total(percent%)".
    QCOMPARE(lines.last(), QStringLiteral("上传进度: %1/%1(100%)").arg(total));
}

// A held response keeps the reply open so the test can emit uploadProgress by hand. The spy is
// cleared to drop any real progress emitted before the capture starts.
void TestWordPressApiMedia::uploadProgress_withTotalZero_isIgnored()
{
    const QString path = writeFile(QStringLiteral("a.png"), pngBytes);
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::held(201, R"({"id":1,"source_url":"https://x/a.png"})"));
    useServer(client, server);
    QSignalSpy requestReceived(&server, &TestServer::requestReceived);
    QSignalSpy progress(api(), &WordPressAPI::uploadProgress);
    QSignalSpy uploaded(api(), &WordPressAPI::mediaUploaded);

    QNetworkReply *reply = api()->uploadMedia(path, QString())->networkReply();
    QVERIFY(reply);
    QVERIFY(requestReceived.wait());
    progress.clear();

    LogCapture log;
    // A total of 0 or a negative total gives no percentage to compute, so both emissions must
    // produce neither a signal nor a log line.
    emit reply->uploadProgress(0, 0);
    emit reply->uploadProgress(10, -1);
    QVERIFY(progress.isEmpty());
    QCOMPARE(log.lines(), QStringList());

    // Percent is truncated toward zero.
    emit reply->uploadProgress(2, 3);
    QCOMPARE(progress.size(), 1);
    QCOMPARE(log.lines(), QStringList { QStringLiteral("上传进度: 2/3(66%)") });

    // Releasing the held response lets the upload finish, so the handle completes before the test
    // ends.
    server.releaseHeld();
    QVERIFY(uploaded.wait());
}

// Aborting through the reply reports Qt's cancellation as status 0 with the URL and no API
// details, and no mediaUploaded follows.
void TestWordPressApiMedia::upload_abortedThroughItsReply_reportsAndDeliversNothing()
{
    const QString path = writeFile(QStringLiteral("a.png"), pngBytes);
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::held(201, R"({"id":1,"source_url":"https://x/a.png"})"));
    useServer(client, server);
    QSignalSpy requestReceived(&server, &TestServer::requestReceived);
    QSignalSpy errors(api(), &WordPressAPI::error);
    QSignalSpy uploaded(api(), &WordPressAPI::mediaUploaded);

    QNetworkReply *reply = api()->uploadMedia(path, QString())->networkReply();
    QVERIFY(reply);
    QVERIFY(requestReceived.wait());
    reply->abort();

    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errorsOf(errors),
        QStringList({ QStringLiteral("网络错误 [0]: Operation canceled\nURL: "
                                     "%1/wp-json/wp/v2/media\n")
                          .arg(server.baseUrl()) }));
    QVERIFY(uploaded.isEmpty());
}

// ---- The media library, a page at a time ----

namespace {

// An item of the site's media library as the site sends it.
QJsonObject libraryItem(int id, const QString &file, const QJsonObject &sizes = {})
{
    // A well-formed library entry: full-size 1200x800 in media_details, a rendered title of "标题 "
    // plus the file name, and the given sizes map.
    return QJsonObject { { "id", id }, { "source_url", "https://blog.example/up/" + file },
        { "title", QJsonObject { { "rendered", "标题 " + file } } }, { "alt_text", "" },
        { "mime_type", "image/jpeg" },
        { "media_details",
            QJsonObject { { "width", 1200 }, { "height", 800 }, { "sizes", sizes } } } };
}

// One entry of media_details.sizes; an entry without source_url is built inline where the test
// needs a broken one.
QJsonObject sizeOf(int width, int height, const QString &file)
{
    return QJsonObject { { "width", width }, { "height", height },
        { "source_url", "https://blog.example/up/" + file }, { "mime_type", "image/jpeg" } };
}

// Compact JSON text, used as the body of a canned page reply.
QByteArray compact(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

// sentSearch is the value after decoding, as the site sees it, and rawSearch is its
// percent-encoded form on the wire. An empty sentSearch means no search item is sent at all.
void TestWordPressApiMedia::mediaPage_asksForOnePageOfImages_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("sentSearch"); // as the site reads it; empty: no search item
    QTest::addColumn<QString>("rawSearch"); // as it goes over the wire

    QTest::newRow("first page, no search") << 1 << QString() << QString() << QString();
    QTest::newRow("third page") << 3 << QString() << QString() << QString();
    // A search that is only whitespace is trimmed to nothing and sends no search item.
    QTest::newRow("blank search is no search") << 1 << "   " << QString() << QString();
    // Outer spaces are trimmed while the inner space is kept, and then encoded as %20.
    QTest::newRow("Chinese words") << 2 << " 海边 日落 "
                                   << "海边 日落"
                                   << "%E6%B5%B7%E8%BE%B9%20%E6%97%A5%E8%90%BD";
    // "+", "&" and "%" are percent-encoded (%2B, %26, %25), so a form-style decoder cannot read
    // the plus as a space or the ampersand as a new item.
    QTest::newRow("plus, ampersand and percent reach the site as typed") << 1 << "a+b & 50%"
                                                                         << "a+b & 50%"
                                                                         << "a%2Bb%20%26%2050%25";
}

void TestWordPressApiMedia::mediaPage_asksForOnePageOfImages()
{
    QFETCH(int, page);
    QFETCH(QString, search);
    QFETCH(QString, sentSearch);
    QFETCH(QString, rawSearch);

    TestServer server;
    QVERIFY(server.listen());
    // The second argument is the page count the reply announces, as the readItems test's "3"
    // becoming pageCount 3 shows.
    server.enqueue(TestServer::Response::page("[]", "5"));
    useServer(client, server);
    // The reply arrives asynchronously, so connecting the spy after the call still catches
    // finished.
    ApiRequest *request = api()->fetchMediaPage(page, search);
    QSignalSpy finished(request, &ApiRequest::finished);
    QVERIFY(finished.wait());

    QCOMPARE(server.requestCount(), 1);
    const TestServer::Request sent = server.requests().at(0);
    QCOMPARE(sent.method, QByteArray("GET"));
    QCOMPARE(sent.path, QStringLiteral("/wp-json/wp/v2/media"));
    QCOMPARE(sent.header("Authorization"), QByteArray("Basic YW5uOnMzY3JldA=="));
    QCOMPARE(sent.query.queryItemValue("media_type"), QStringLiteral("image"));
    // Every page asks for images only, 100 per page, with the page number passed through
    // unchanged.
    QCOMPARE(sent.query.queryItemValue("per_page"), QStringLiteral("100"));
    QCOMPARE(sent.query.queryItemValue("page"), QString::number(page));
    QCOMPARE(sent.query.hasQueryItem("search"), !sentSearch.isEmpty());
    if (!sentSearch.isEmpty()) {
        QCOMPARE(sent.query.queryItemValue("search", QUrl::FullyDecoded), sentSearch);
        QCOMPARE(sent.query.queryItemValue("search", QUrl::FullyEncoded), rawSearch);
    }
}

// Five entries go in and three come out. The {id:10} entry lacks source_url and the last entry
// lacks id, and both are dropped.
void TestWordPressApiMedia::mediaPage_readsItemsAndPageCount()
{
    // "broken" has no source_url and is left out. The other sizes come back smallest first (150,
    // 300, 1024), not in the order the JSON object holds them.
    const QJsonObject sizes { { "medium", sizeOf(300, 200, "a-300x200.jpg") },
        { "thumbnail", sizeOf(150, 150, "a-150x150.jpg") },
        { "large", sizeOf(1024, 683, "a-1024x683.jpg") },
        { "broken", QJsonObject { { "width", 10 }, { "height", 10 } } } };
    QJsonObject withAlt = libraryItem(8, "b.png");
    withAlt.insert("alt_text", "海边的日落");
    // The rendered title holds an HTML entity, and the parsed title must have it decoded to a
    // plain "&".
    withAlt.insert("title", QJsonObject { { "rendered", "Fish &amp; Chips" } });
    // A file the site could not read: PHP's empty arrays where objects would be.
    QJsonObject unread = libraryItem(9, "c.svg");
    unread.insert("media_details", QJsonArray());
    const QJsonArray page { libraryItem(7, "a.jpg", sizes), withAlt, unread,
        QJsonObject { { "id", 10 } }, QJsonObject { { "source_url", "https://x/no-id.png" } } };

    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::page(compact(page), "3", "250"));
    useServer(client, server);
    ApiRequest *request = api()->fetchMediaPage(1);
    // Read while the handle lives: it goes once finished() has returned.
    QList<ReplyParser::MediaItem> items;
    int pages = 0;
    connect(request, &ApiRequest::succeeded, this, [&items, &pages, request] {
        items = request->mediaItems();
        pages = request->pageCount();
    });
    QSignalSpy succeeded(request, &ApiRequest::succeeded);
    QVERIFY(succeeded.wait());

    QCOMPARE(pages, 3);
    QCOMPARE(items.size(), 3);
    QCOMPARE(items.at(0).id, 7);
    QCOMPARE(items.at(0).sourceUrl, QStringLiteral("https://blog.example/up/a.jpg"));
    QCOMPARE(items.at(0).title, QStringLiteral("标题 a.jpg"));
    QCOMPARE(items.at(0).width, 1200);
    QCOMPARE(items.at(0).height, 800);
    QStringList sizeUrls;
    for (const ReplyParser::MediaSize &size : items.at(0).sizes)
        sizeUrls << QUrl(size.url).fileName();
    QCOMPARE(sizeUrls, (QStringList { "a-150x150.jpg", "a-300x200.jpg", "a-1024x683.jpg" }));
    QCOMPARE(items.at(1).altText, QStringLiteral("海边的日落"));
    QCOMPARE(items.at(1).title, QStringLiteral("Fish & Chips"));
    QCOMPARE(items.at(2).id, 9);
    QVERIFY(items.at(2).sizes.isEmpty());
    // media_details given as an array instead of an object leaves width 0 and no sizes, but the
    // item itself is kept.
    QCOMPARE(items.at(2).width, 0);
}

void TestWordPressApiMedia::mediaPage_failures_data()
{
    // Each row pairs one canned response with the single message both failed and error must carry.
    QTest::addColumn<TestServer::Response>("response");
    // %SITE% is 127.0.0.1:<port>, %ASKED% the address asked without its query, %ROOT% the
    // server's root address.
    QTest::addColumn<QString>("message");

    QTest::newRow("401: credentials refused")
        << TestServer::Response::json(401,
               R"({"code":"rest_not_logged_in","message":"您没有登录。","data":{"status":401}})")
        << "站点 %SITE% 不接受这个用户名和应用程序密码（HTTP 401）。请检查用户名和应用程序密码是否"
           "填写正确；如果都没有错，可能是这个用户无权进行此操作。\n错误信息: 您没有登录。";
    // A 404 whose JSON body comes from the REST API means the media route is missing, not the API.
    QTest::newRow("404 from the REST API: no media route")
        << TestServer::Response::json(404,
               R"({"code":"rest_no_route","message":"未找到匹配的路由。","data":{"status":404}})")
        << "站点 %SITE% 没有提供媒体库（HTTP 404），无法浏览其中的图片。";
    // A 404 HTML page is read as the wrong address: no REST API there, and the site root is
    // suggested instead.
    QTest::newRow("404 page: no REST API at the address")
        << TestServer::Response::text(404, "text/html", "<html>Not Found</html>")
        << "%ASKED% 上没有 WordPress REST API（HTTP 404）。请填写站点的根地址，例如 %ROOT%";
    QTest::newRow("500 with the site's message")
        << TestServer::Response::json(500, R"({"code":"x","message":"数据库出错"})")
        << "获取媒体库失败，HTTP错误: 500\n错误信息: 数据库出错";
    QTest::newRow("an object where the list should be")
        << TestServer::Response::json(200, R"({"id":1})") << "无效的响应格式，预期是媒体数组";
    QTest::newRow("an HTML page with 200")
        << TestServer::Response::text(200, "text/html", "<html>博客首页</html>")
        << "%ASKED% 的回答不是 WordPress REST API 的回答。请填写站点的根地址，例如 %ROOT%";
    // More than 2000 announced pages is refused outright, even though the body itself is an empty
    // list.
    QTest::newRow("an unbelievable page count") << TestServer::Response::page(
        "[]", "1000000") << "站点声称有 1000000 页内容，超过了可信的上限（2000 页），已停止获取。";
    QTest::newRow("connection closed without an answer")
        << TestServer::Response::close() << "无法连接到站点 %SITE%：Connection closed";
}

void TestWordPressApiMedia::mediaPage_failures()
{
    QFETCH(TestServer::Response, response);
    QFETCH(QString, message);

    TestServer server;
    QVERIFY(server.listen());
    // Every answer the same: Qt asks once more when a connection closes without one.
    server.setDefaultResponse(response);
    useServer(client, server);
    QSignalSpy errors(api(), &WordPressAPI::error);
    ApiRequest *request = api()->fetchMediaPage(1);
    QSignalSpy failed(request, &ApiRequest::failed);
    QVERIFY(failed.wait());

    // The placeholders depend on the port this server got, so they are only filled in once it is
    // listening.
    message.replace("%SITE%", QStringLiteral("127.0.0.1:%1").arg(server.port()));
    message.replace("%ASKED%", server.baseUrl() + "/wp-json/wp/v2/media");
    message.replace("%ROOT%", server.baseUrl());
    // One failure, one message: the transfer's own error says nothing of its own.
    QCOMPARE(failed.at(0).at(0).toStringList(), QStringList { message });
    QCOMPARE(errorsOf(errors), QStringList { message });
}

QUILLMATE_TEST_MAIN(TestWordPressApiMedia)
#include "tst_wordpressapi_media.moc"
