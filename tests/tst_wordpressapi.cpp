#include "api/apirequest.h"
#include "api/wordpressapi.h"
#include "logcapture.h"
#include "testenv.h"
#include "testserver.h"

#include <QtTest>

// The client's configuration, authorization, request shapes, deletion, terms, the detailed
// network error report and shutdown, against a scripted server on 127.0.0.1.
class TestWordPressApi : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();

    void newClient_normalisesTheAddress_data();
    void newClient_normalisesTheAddress();
    void fetchPosts_alwaysAsksForPostsUnderTheBaseUrl_data();
    void fetchPosts_alwaysAsksForPostsUnderTheBaseUrl();

    void authorization_isBasicOverUtf8_data();
    void authorization_isBasicOverUtf8();
    void withoutCredentials_eachOperationSendsOrRefuses_data();
    void withoutCredentials_eachOperationSendsOrRefuses();
    void withoutApiUrl_eachOperationRefusesAtOnce_data();
    void withoutApiUrl_eachOperationRefusesAtOnce();

    void requests_methodPathQueryAndContentType_data();
    void requests_methodPathQueryAndContentType();
    void deletePost_ofMinusOne_isRefused();

    void deleteReplies_data();
    void deleteReplies();
    void termReplies_data();
    void termReplies();

    void networkError_detailedMessageOnce_data();
    void networkError_detailedMessageOnce();
    void fetch_refusedOrMisdirected_saysWhatIsWrong_data();
    void fetch_refusedOrMisdirected_saysWhatIsWrong();
    void connectionRefused_reportsStatusZeroAndNothingElse();
    void completionSlots_withoutAReply_data();
    void completionSlots_withoutAReply();

    void destroyed_withARequestInFlight_abortsAndLogsItsUrl();

private:
    WordPressAPI *api()
    {
        if (!client)
            useSite(client, QString());
        return client.get();
    }
    std::unique_ptr<WordPressAPI> client;
};

void TestWordPressApi::init()
{
    // Every test starts with a fresh client: no URL, no credentials.
    client.reset();
}

void TestWordPressApi::cleanupTestCase()
{
    client.reset();
}

void TestWordPressApi::newClient_normalisesTheAddress_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("logged"); // the given address as the log shows it
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("refusal"); // the warning's reason for a refused address

    const QString s = QStringLiteral("https://blog.example.com");
    QTest::newRow("site address") << s << s << s + "/wp-json/wp/v2/" << QString();
    QTest::newRow("trailing slash") << s + "/" << s + "/" << s + "/wp-json/wp/v2/" << QString();
    QTest::newRow("wp-json only") << s + "/wp-json" << s + "/wp-json" << s + "/wp-json/wp/v2/"
                                  << QString();
    QTest::newRow("full base without slash")
        << s + "/wp-json/wp/v2" << s + "/wp-json/wp/v2" << s + "/wp-json/wp/v2/" << QString();
    QTest::newRow("full base in a sub-directory")
        << s + "/blog/wp-json/wp/v2/" << s + "/blog/wp-json/wp/v2/" << s + "/blog/wp-json/wp/v2/"
        << QString();
    // Mended: "wp/v2" alone is no REST base, so the base goes after it.
    QTest::newRow("wp/v2 without wp-json")
        << s + "/wp/v2" << s + "/wp/v2" << s + "/wp/v2/wp-json/wp/v2/" << QString();
    QTest::newRow("address containing posts")
        << QStringLiteral("https://dailyposts.example")
        << QStringLiteral("https://dailyposts.example")
        << QStringLiteral("https://dailyposts.example/wp-json/wp/v2/") << QString();
    QTest::newRow("upper-case WP-JSON is not wp-json")
        << s + "/WP-JSON" << s + "/WP-JSON" << s + "/WP-JSON/wp-json/wp/v2/" << QString();
    // Refused addresses leave no base, so nothing is sent anywhere.
    QTest::newRow("empty text") << QString() << QString() << QString()
                                << QStringLiteral("请输入WordPress站点地址。");
    QTest::newRow("plain http to another host")
        << QStringLiteral("http://blog.example.com") << QStringLiteral("http://blog.example.com")
        << QString()
        << QStringLiteral("为保护密码，站点地址必须使用 https://。只有本机上的开发站点"
                          "（localhost、127.0.0.1、::1）可以使用 http://。");
    QTest::newRow("password in the address, kept out of the log")
        << QStringLiteral("https://ann:s3cret@blog.example.com") << s << QString()
        << QStringLiteral("站点地址中不能包含用户名或密码，请分别填写在“用户名”和“密码”栏中。");
}

void TestWordPressApi::newClient_normalisesTheAddress()
{
    QFETCH(QString, given);
    QFETCH(QString, logged);
    QFETCH(QString, stored);
    QFETCH(QString, refusal);

    LogCapture log;
    useSite(client, given);

    QStringList expected { QStringLiteral("原始API URL: \"%1\"").arg(logged) };
    if (!refusal.isEmpty())
        expected.append(QStringLiteral("站点地址被拒绝: \"%1\"").arg(refusal));
    expected.append(QStringLiteral("处理后的API基础URL: \"%1\"").arg(stored));
    QCOMPARE(log.lines(), expected);
}

void TestWordPressApi::fetchPosts_alwaysAsksForPostsUnderTheBaseUrl_data()
{
    QTest::addColumn<QString>("sitePath");
    QTest::addColumn<QString>("requestPath");

    QTest::newRow("site root") << QString() << QStringLiteral("/wp-json/wp/v2/posts");
    QTest::newRow("base URL given")
        << QStringLiteral("/wp-json/wp/v2/") << QStringLiteral("/wp-json/wp/v2/posts");
    // Mended: an address that mentions "posts" still gets the posts path.
    QTest::newRow("posts in a path segment")
        << QStringLiteral("/myposts/") << QStringLiteral("/myposts/wp-json/wp/v2/posts");
    QTest::newRow("posts as a path segment")
        << QStringLiteral("/posts") << QStringLiteral("/posts/wp-json/wp/v2/posts");
}

void TestWordPressApi::fetchPosts_alwaysAsksForPostsUnderTheBaseUrl()
{
    QFETCH(QString, sitePath);
    QFETCH(QString, requestPath);

    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(200, "[]"));
    useSite(client, server.baseUrl() + sitePath, QStringLiteral("ann"), QStringLiteral("s3cret"));
    QSignalSpy received(api(), &WordPressAPI::postsReceived);

    LogCapture log;
    api()->fetchPosts();
    QVERIFY(received.wait());

    QCOMPARE(server.requestCount(), 1);
    const TestServer::Request request = server.requests().at(0);
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, requestPath);
    QCOMPARE(request.query.toString(),
        QStringLiteral("per_page=100&page=1&context=edit&status=publish,future,draft,pending,"
                       "private&orderby=id&_embed=author"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QVERIFY(log.contains(QStringLiteral("获取文章API URL: "
                                        "\"%1%2?per_page=100&page=1&context=edit&status=publish,"
                                        "future,draft,pending,private&orderby=id&_embed=author\"")
                             .arg(server.baseUrl(), requestPath)));
}

void TestWordPressApi::authorization_isBasicOverUtf8_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("header"); // empty: no header at all

    QTest::newRow("ASCII") << "ann"
                           << "s3cret" << QByteArray("Basic YW5uOnMzY3JldA==");
    QTest::newRow("accented letters as UTF-8") << QStringLiteral(
        "jörg") << QStringLiteral("pässwort") << QByteArray("Basic asO2cmc6cMOkc3N3b3J0");
    QTest::newRow("Chinese as UTF-8") << QStringLiteral("用户") << QStringLiteral("密码")
                                      << QByteArray("Basic 55So5oi3OuWvhueggQ==");
    QTest::newRow("colon in the user name is not escaped") << "a:b"
                                                           << "c" << QByteArray("Basic YTpiOmM=");
    QTest::newRow("user name without password") << "ann" << QString() << QByteArray();
    QTest::newRow("password without user name") << QString() << "s3cret" << QByteArray();
}

void TestWordPressApi::authorization_isBasicOverUtf8()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QByteArray, header);

    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(200, "[]"));
    useSite(client, server.baseUrl(), username, password);
    QSignalSpy received(api(), &WordPressAPI::postsReceived);

    LogCapture log;
    api()->fetchPosts();
    QVERIFY(received.wait());

    const TestServer::Request request = server.requests().at(0);
    QCOMPARE(request.hasHeader("Authorization"), !header.isEmpty());
    QCOMPARE(request.header("Authorization"), header);
    // Without credentials the request stays a visitor's read of the first page.
    if (header.isEmpty())
        QCOMPARE(request.query.toString(), QStringLiteral("per_page=100&page=1"));
    else
        QVERIFY(request.query.hasQueryItem(QStringLiteral("context")));
    QCOMPARE(log.contains(QStringLiteral("警告: 未设置认证信息")), header.isEmpty());
    QCOMPARE(log.contains(QStringLiteral("已添加认证头")), !header.isEmpty());
}

enum class Operation { FetchPosts, Create, Update, Delete, Categories, Tags, Upload };
Q_DECLARE_METATYPE(Operation)

// Every way the client can report the end of a request, so a test can wait for the end
// instead of leaving a reply running.
struct Outcomes
{
    explicit Outcomes(WordPressAPI *api)
        : posts(api, &WordPressAPI::postsReceived)
        , created(api, &WordPressAPI::postCreated)
        , updated(api, &WordPressAPI::postUpdated)
        , deleted(api, &WordPressAPI::postDeleted)
        , categories(api, &WordPressAPI::categoriesReceived)
        , tags(api, &WordPressAPI::tagsReceived)
        , media(api, &WordPressAPI::mediaUploaded)
        , errors(api, &WordPressAPI::error)
    { }
    qsizetype count() const
    {
        return posts.size() + created.size() + updated.size() + deleted.size() + categories.size()
            + tags.size() + media.size() + errors.size();
    }

    QSignalSpy posts, created, updated, deleted, categories, tags, media, errors;
};

static void start(WordPressAPI *api, Operation operation, const QString &uploadPath)
{
    Post post;
    post.setRemoteId(12);
    switch (operation) {
    case Operation::FetchPosts:
        api->fetchPosts();
        break;
    case Operation::Create:
        api->createPost(post);
        break;
    case Operation::Update:
        api->updatePost(post);
        break;
    case Operation::Delete:
        api->deletePost(12);
        break;
    case Operation::Categories:
        api->fetchCategories();
        break;
    case Operation::Tags:
        api->fetchTags();
        break;
    case Operation::Upload:
        api->uploadMedia(uploadPath, QString());
        break;
    }
}

void TestWordPressApi::withoutCredentials_eachOperationSendsOrRefuses_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("refusal"); // empty: the request goes out without the header
    QTest::addColumn<bool>("warns");

    QTest::newRow("fetch posts warns and sends") << Operation::FetchPosts << QString() << true;
    QTest::newRow("create refuses")
        << Operation::Create << QStringLiteral("认证信息未设置，无法发布文章") << true;
    QTest::newRow("update refuses")
        << Operation::Update << QStringLiteral("认证信息未设置，无法更新文章") << true;
    QTest::newRow("upload refuses")
        << Operation::Upload << QStringLiteral("认证信息未设置，无法上传媒体") << false;
    QTest::newRow("delete sends silently") << Operation::Delete << QString() << false;
    QTest::newRow("categories send silently") << Operation::Categories << QString() << false;
    QTest::newRow("tags send silently") << Operation::Tags << QString() << false;
}

void TestWordPressApi::withoutCredentials_eachOperationSendsOrRefuses()
{
    QFETCH(Operation, operation);
    QFETCH(QString, refusal);
    QFETCH(bool, warns);

    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("a.png"));
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\x89PNG\r\n\x1a\n");
    file.close();

    TestServer server;
    QVERIFY(server.listen());
    useSite(client, server.baseUrl(), QStringLiteral("ann"), QString());
    server.setDefaultResponse(TestServer::Response::json(200, "[]"));
    Outcomes outcomes(api());

    LogCapture log;
    start(api(), operation, image);

    QCOMPARE(log.contains(QStringLiteral("警告: 未设置认证信息")), warns);
    QVERIFY(!log.contains(QStringLiteral("已添加认证头")));
    if (refusal.isEmpty()) {
        QVERIFY(outcomes.errors.isEmpty());
        QTRY_COMPARE(outcomes.count(), 1);
        QCOMPARE(server.requestCount(), 1);
        QVERIFY(!server.requests().at(0).hasHeader("Authorization"));
    } else {
        // The refusal arrives inside the call, and nothing reaches the site.
        QCOMPARE(errorsOf(outcomes.errors), QStringList { refusal });
        QCOMPARE(outcomes.count(), 1);
        QCOMPARE(server.requestCount(), 0);
    }
}

void TestWordPressApi::withoutApiUrl_eachOperationRefusesAtOnce_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("fetch posts") << Operation::FetchPosts << QStringLiteral("API URL 没有设置");
    QTest::newRow("create") << Operation::Create << QStringLiteral("API URL 没有设置");
    QTest::newRow("update") << Operation::Update
                            << QStringLiteral("API URL 没有设置或无效的远程文章ID");
    QTest::newRow("delete") << Operation::Delete
                            << QStringLiteral("API URL 没有设置或无效的文章ID");
    QTest::newRow("categories") << Operation::Categories << QStringLiteral("API URL 没有设置");
    QTest::newRow("tags") << Operation::Tags << QStringLiteral("API URL 没有设置");
    QTest::newRow("upload") << Operation::Upload << QStringLiteral("API URL未设置");
}

void TestWordPressApi::withoutApiUrl_eachOperationRefusesAtOnce()
{
    QFETCH(Operation, operation);
    QFETCH(QString, refusal);

    useSite(client, QString(), QStringLiteral("ann"), QStringLiteral("s3cret"));
    QSignalSpy errors(api(), &WordPressAPI::error);
    start(api(), operation, QStringLiteral("/nonexistent/a.png"));
    QCOMPARE(errorsOf(errors), QStringList { refusal });
}

void TestWordPressApi::requests_methodPathQueryAndContentType_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("jsonContentType");

    QTest::newRow("delete") << Operation::Delete << QByteArray("DELETE")
                            << QStringLiteral("/wp-json/wp/v2/posts/12") << QString() << false;
    QTest::newRow("categories") << Operation::Categories << QByteArray("GET")
                                << QStringLiteral("/wp-json/wp/v2/categories")
                                << QStringLiteral("per_page=100") << true;
    QTest::newRow("tags") << Operation::Tags << QByteArray("GET")
                          << QStringLiteral("/wp-json/wp/v2/tags") << QStringLiteral("per_page=100")
                          << true;
}

void TestWordPressApi::requests_methodPathQueryAndContentType()
{
    QFETCH(Operation, operation);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(bool, jsonContentType);

    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    server.setDefaultResponse(TestServer::Response::json(200, "[]"));
    Outcomes outcomes(api());

    LogCapture log;
    start(api(), operation, QString());
    QTRY_COMPARE(outcomes.count(), 1);
    QCOMPARE(server.requestCount(), 1);

    const TestServer::Request request = server.requests().at(0);
    QCOMPARE(request.method, method);
    QCOMPARE(request.path, path);
    QCOMPARE(request.query.toString(), query);
    QCOMPARE(request.hasHeader("Content-Type"), jsonContentType);
    if (jsonContentType)
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(request.header("Authorization"), QByteArray("Basic YW5uOnMzY3JldA=="));
    // These three operations and their handlers write nothing to the log.
    QCOMPARE(log.lines(), QStringList());
}

void TestWordPressApi::deletePost_ofMinusOne_isRefused()
{
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(200, R"({"deleted":true,"previous":{"id":0}})"));
    useSite(client, server.baseUrl());
    QSignalSpy errors(api(), &WordPressAPI::error);
    QSignalSpy deleted(api(), &WordPressAPI::postDeleted);

    api()->deletePost(-1);
    QCOMPARE(errorsOf(errors), QStringList { QStringLiteral("API URL 没有设置或无效的文章ID") });

    // Only -1 is refused: 0 goes out as posts/0.
    api()->deletePost(0);
    QVERIFY(deleted.wait());
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(server.requests().at(0).path, QStringLiteral("/wp-json/wp/v2/posts/0"));
}

void TestWordPressApi::deleteReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("deletedId"); // -1: no postDeleted
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("deleted, previous id 42")
        << 200 << QByteArray(R"({"deleted":true,"previous":{"id":42}})") << 42 << QStringList();
    QTest::newRow("deleted without previous")
        << 200 << QByteArray(R"({"deleted":true})") << 0 << QStringList();
    QTest::newRow("moved to the trash: the post with status trash")
        << 200 << QByteArray(R"({"id":12,"status":"trash","title":{"raw":"t"}})") << 12
        << QStringList();
    QTest::newRow("a post not in the trash") << 200 << QByteArray(R"({"id":12,"status":"publish"})")
                                             << -1 << QStringList { QStringLiteral("删除文章失败") };
    QTest::newRow("deleted as the text true")
        << 200 << QByteArray(R"({"deleted":"true","previous":{"id":42}})") << -1
        << QStringList { QStringLiteral("删除文章失败") };
    QTest::newRow("object without deleted") << 200 << QByteArray(R"({"id":12})") << -1
                                            << QStringList { QStringLiteral("删除文章失败") };
    QTest::newRow("array") << 200 << QByteArray("[]") << -1
                           << QStringList { QStringLiteral("无效的响应格式") };
    QTest::newRow("not JSON") << 200 << QByteArray("<html>ok</html>") << -1
                              << QStringList { QStringLiteral("无效的响应格式") };
    QTest::newRow("post already gone (404)")
        << 404 << QByteArray(R"({"code":"rest_post_invalid_id","message":"Invalid post ID."})")
        << -1
        << QStringList { QStringLiteral("网络错误 [404]: Error transferring "
                                        "%1/wp-json/wp/v2/posts/12 - server "
                                        "replied: Not Found\nURL: "
                                        "%1/wp-json/wp/v2/posts/12\n"
                                        "API错误信息: Invalid post ID.\n"
                                        "错误代码: rest_post_invalid_id") };
}

void TestWordPressApi::deleteReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, deletedId);
    QFETCH(QStringList, errors);

    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(status, body));
    useServer(client, server);
    QSignalSpy errorSpy(api(), &WordPressAPI::error);
    QSignalSpy deleted(api(), &WordPressAPI::postDeleted);

    api()->deletePost(12);
    if (deletedId >= 0) {
        QVERIFY(deleted.wait());
        QCOMPARE(deleted.at(0).at(0).toInt(), deletedId);
    } else {
        QTRY_COMPARE(errorSpy.size(), errors.size());
        QVERIFY(deleted.isEmpty());
    }
    if (!errors.isEmpty() && errors.first().contains("%1"))
        errors.first() = errors.first().arg(server.baseUrl());
    QCOMPARE(errorsOf(errorSpy), errors);
}

void TestWordPressApi::termReplies_data()
{
    QTest::addColumn<bool>("tags");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("terms"); // "id name", in order
    QTest::addColumn<QStringList>("errors");

    for (const bool tags : { false, true }) {
        const char *kind = tags ? "tags" : "categories";
        QTest::addRow("%s: empty list", kind)
            << tags << 200 << QByteArray("[]") << QStringList() << QStringList();
        // A term without the site's id could never be matched with the site's again.
        QTest::addRow("%s: object without id", kind)
            << tags << 200 << QByteArray(R"([{"name":"Ohne ID"},{"id":"7","name":"Text"}])")
            << QStringList() << QStringList();
        QTest::addRow("%s: objects mixed with numbers", kind)
            << tags << 200
            << QByteArray(R"([{"id":3,"name":"新闻"},5,"x",{"id":4,"name":" Q&amp;A "}])")
            << QStringList { QStringLiteral("3 新闻"), QStringLiteral("4  Q&A ") } << QStringList();
        // The site sends names HTML-escaped; they arrive as written.
        QTest::addRow("%s: character references are read", kind)
            << tags << 200
            << QByteArray(
                   R"([{"id":1,"name":"Food &amp; Drink"},)"
                   R"({"id":2,"name":"&lt;b&gt; &quot;x&quot; &#039;y&#039; it&#8217;s &#x263A;"},)"
                   R"({"id":3,"name":"&nbsp; &amp &; &#0; &#xD800; AT&T"}])")
            << QStringList { QStringLiteral("1 Food & Drink"),
                   QStringLiteral("2 <b> \"x\" 'y' it’s ☺"),
                   QStringLiteral("3 &nbsp; &amp &; &#0; &#xD800; AT&T") }
            << QStringList();
        QTest::addRow("%s: error object with status 200", kind)
            << tags << 200 << QByteArray(R"({"code":"rest_forbidden","message":"No."})")
            << QStringList() << QStringList { QStringLiteral("无效的响应格式") };
        QTest::addRow("%s: server error", kind)
            << tags << 500 << QByteArray("<h1>down</h1>") << QStringList()
            << QStringList { QStringLiteral("网络错误 [500]: Error transferring "
                                            "%1/wp-json/wp/v2/%2?per_page=100 - server "
                                            "replied: Internal Server Error\nURL: "
                                            "%1/wp-json/wp/v2/%2?per_page=100\n"
                                            "响应内容: <h1>down</h1>") };
    }
}

void TestWordPressApi::termReplies()
{
    QFETCH(bool, tags);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, terms);
    QFETCH(QStringList, errors);

    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(status, body));
    useServer(client, server);
    QSignalSpy errorSpy(api(), &WordPressAPI::error);
    QSignalSpy categoriesReceived(api(), &WordPressAPI::categoriesReceived);
    QSignalSpy tagsReceived(api(), &WordPressAPI::tagsReceived);

    if (tags)
        api()->fetchTags();
    else
        api()->fetchCategories();

    if (errors.isEmpty()) {
        QTRY_COMPARE(categoriesReceived.size() + tagsReceived.size(), 1);
        QStringList got;
        if (tags) {
            QCOMPARE(categoriesReceived.size(), 0);
            for (const Tag &tag : tagsReceived.at(0).at(0).value<QList<Tag>>())
                got.append(QString::number(tag.getId()) + ' ' + tag.getName());
        } else {
            QCOMPARE(tagsReceived.size(), 0);
            for (const Category &category : categoriesReceived.at(0).at(0).value<QList<Category>>())
                got.append(QString::number(category.getId()) + ' ' + category.getName());
        }
        QCOMPARE(got, terms);
        QVERIFY(errorSpy.isEmpty());
    } else {
        QTRY_COMPARE(errorSpy.size(), errors.size());
        QCOMPARE(categoriesReceived.size() + tagsReceived.size(), 0);
        if (errors.first().contains("%1"))
            errors.first() = errors.first().arg(server.baseUrl(), tags ? "tags" : "categories");
        QCOMPARE(errorsOf(errorSpy), errors);
    }
}

void TestWordPressApi::networkError_detailedMessageOnce_data()
{
    QTest::addColumn<TestServer::Response>("response");
    QTest::addColumn<QString>("detail"); // %1 = base URL; categories endpoint

    const QString transferError
        = QStringLiteral("Error transferring %1/wp-json/wp/v2/posts/12 - server replied: ");
    const QString urlLine = QStringLiteral("\nURL: %1/wp-json/wp/v2/posts/12\n");

    QTest::newRow("401 with WordPress message and code")
        << TestServer::Response::json(
               401, R"({"code":"rest_not_logged_in","message":"您没有登录。"})")
        << QStringLiteral("网络错误 [401]: Host requires authentication") + urlLine
            + QStringLiteral("API错误信息: 您没有登录。\n错误代码: rest_not_logged_in");
    QTest::newRow("500 with an HTML body")
        << TestServer::Response::text(500, "text/html", "<html>\n<body>Fatal error</body>\n</html>")
        << QStringLiteral("网络错误 [500]: ") + transferError + "Internal Server Error" + urlLine
            + QStringLiteral("响应内容: <html>\n<body>Fatal error</body>\n</html>");
    QTest::newRow("empty JSON array counts as not an object")
        << TestServer::Response::json(400, "[]")
        << QStringLiteral("网络错误 [400]: ") + transferError + "Bad Request" + urlLine
            + QStringLiteral("响应内容: []");
    QTest::newRow("code without message")
        << TestServer::Response::json(403, R"({"code":"rest_forbidden"})")
        << QStringLiteral("网络错误 [403]: ") + transferError + "Forbidden" + urlLine
            + QStringLiteral("错误代码: rest_forbidden");
    QTest::newRow("non-text message and code add empty texts")
        << TestServer::Response::json(400, R"({"message":7,"code":null})")
        << QStringLiteral("网络错误 [400]: ") + transferError + "Bad Request" + urlLine
            + QStringLiteral("API错误信息: \n错误代码: ");
    QTest::newRow("object without message or code adds nothing")
        << TestServer::Response::json(400, R"({"data":1})")
        << QStringLiteral("网络错误 [400]: ") + transferError + "Bad Request" + urlLine;
    QTest::newRow("empty body adds nothing") << TestServer::Response::json(
        404, "") << QStringLiteral("网络错误 [404]: ") + transferError + "Not Found" + urlLine;
    QTest::newRow("connection closed without an answer")
        << TestServer::Response::close()
        << QStringLiteral("网络错误 [0]: Connection closed") + urlLine;
}

void TestWordPressApi::networkError_detailedMessageOnce()
{
    QFETCH(TestServer::Response, response);
    QFETCH(QString, detail);

    TestServer server;
    QVERIFY(server.listen());
    // Qt may retry a request whose connection closed, so every request gets this answer.
    server.setDefaultResponse(response);
    useServer(client, server);
    QSignalSpy errors(api(), &WordPressAPI::error);

    LogCapture log;
    ApiRequest *request = api()->deletePost(12);
    QSignalSpy failed(request, &ApiRequest::failed);
    QSignalSpy finished(request, &ApiRequest::finished);
    QTRY_COMPARE(finished.size(), 1);

    // The transfer's own message, once, and nothing about the body it consumed.
    const QString expected = detail.arg(server.baseUrl());
    QCOMPARE(errorsOf(errors), QStringList { expected });
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.constFirst().constFirst().toStringList(), QStringList { expected });
    QCOMPARE(log.linesStartingWith(QStringLiteral("API错误详情:")).size(), 1);
}

void TestWordPressApi::fetch_refusedOrMisdirected_saysWhatIsWrong_data()
{
    QTest::addColumn<int>("collection");
    QTest::addColumn<TestServer::Response>("response");
    QTest::addColumn<QString>("message");

    // {base} stands for the test server's address, {site} for its host and port.
    const auto credentials = [](const char *status) {
        return QStringLiteral("站点 {site} 不接受这个用户名和应用程序密码（HTTP %1）。请检查用户名和"
                              "应用程序密码是否填写正确；如果都没有错，可能是这个用户无权进行此操作。")
            .arg(QLatin1String(status));
    };
    const QString wrongPassword
        = QStringLiteral(R"({"code":"incorrect_password","message":"密码不正确。"})");
    const int posts = int(WordPressAPI::Collection::Posts);
    const int categories = int(WordPressAPI::Collection::Categories);
    QTest::newRow("posts: 401 wrong password")
        << posts << TestServer::Response::json(401, wrongPassword.toUtf8())
        << credentials("401") + QStringLiteral("\n错误信息: 密码不正确。");
    QTest::newRow("categories: 403 not allowed")
        << categories << TestServer::Response::json(403, R"({"code":"rest_forbidden"})")
        << credentials("403");
    QTest::newRow("posts: credentials ignored, the visitor's list refused")
        << posts
        << TestServer::Response::json(400,
               R"({"code":"rest_invalid_param","message":"Invalid parameter(s): status"})")
        << credentials("400") + QStringLiteral("\n错误信息: Invalid parameter(s): status");
    QTest::newRow("posts: 404 page, no REST API there")
        << posts << TestServer::Response::text(404, "text/html", "<html>Not Found</html>")
        << QStringLiteral("{base}/wp-json/wp/v2/posts 上没有 WordPress REST API（HTTP 404）。"
                          "请填写站点的根地址，例如 {base}");
    QTest::newRow("categories: an HTML page instead of the list")
        << categories << TestServer::Response::text(200, "text/html", "<html>Blog</html>")
        << QStringLiteral("{base}/wp-json/wp/v2/categories 的回答不是 WordPress REST API 的回答。"
                          "请填写站点的根地址，例如 {base}");
    QTest::newRow("posts: an HTML page instead of the list")
        << posts << TestServer::Response::text(200, "text/html", "<html>Blog</html>")
        << QStringLiteral("{base}/wp-json/wp/v2/posts 的回答不是 WordPress REST API 的回答。"
                          "请填写站点的根地址，例如 {base}");
}

void TestWordPressApi::fetch_refusedOrMisdirected_saysWhatIsWrong()
{
    QFETCH(int, collection);
    QFETCH(TestServer::Response, response);
    QFETCH(QString, message);

    TestServer server;
    QVERIFY(server.listen());
    server.setDefaultResponse(response);
    useServer(client, server);
    QSignalSpy errors(api(), &WordPressAPI::error);

    ApiRequest *request = collection == int(WordPressAPI::Collection::Posts)
        ? api()->fetchPosts()
        : api()->fetchCategories();
    QSignalSpy failed(request, &ApiRequest::failed);
    QVERIFY(failed.wait());

    // One message for the one cause, and no parse error after it.
    const QString expected = QString(message)
                                 .replace(QLatin1String("{base}"), server.baseUrl())
                                 .replace(QLatin1String("{site}"),
                                     QStringLiteral("127.0.0.1:%1").arg(QUrl(server.baseUrl()).port()));
    QCOMPARE(failed.constFirst().constFirst().toStringList(), QStringList { expected });
    QCOMPARE(errorsOf(errors), QStringList { expected });
}

void TestWordPressApi::connectionRefused_reportsStatusZeroAndNothingElse()
{
    QString url;
    {
        TestServer closed;
        QVERIFY(closed.listen());
        url = closed.baseUrl();
    } // nothing listens on that port any more

    useSite(client, url, QStringLiteral("ann"), QStringLiteral("s3cret"));
    QSignalSpy errors(api(), &WordPressAPI::error);
    QSignalSpy tags(api(), &WordPressAPI::tagsReceived);

    ApiRequest *request = api()->fetchTags();
    QSignalSpy failed(request, &ApiRequest::failed);
    QTRY_COMPARE(failed.size(), 1);
    const QStringList expected { QStringLiteral("网络错误 [0]: Connection refused\nURL: "
                                                "%1/wp-json/wp/v2/tags?per_page=100\n")
                                     .arg(url) };
    QCOMPARE(failed.constFirst().constFirst().toStringList(), expected);
    QCOMPARE(errorsOf(errors), expected);
    QVERIFY(tags.isEmpty());
}

void TestWordPressApi::completionSlots_withoutAReply_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QStringList>("logLines");

    QTest::newRow("posts") << QByteArray("onPostsReceived") << QStringList()
                           << QStringList { QStringLiteral("错误: 无效的网络回复对象") };
    QTest::newRow("created") << QByteArray("onPostCreated")
                             << QStringList { QStringLiteral("无效的网络回复对象") }
                             << QStringList();
    QTest::newRow("updated") << QByteArray("onPostUpdated")
                             << QStringList { QStringLiteral("无效的网络回复对象") }
                             << QStringList();
    QTest::newRow("deleted") << QByteArray("onPostDeleted") << QStringList() << QStringList();
    QTest::newRow("categories") << QByteArray("onCategoriesReceived") << QStringList()
                                << QStringList();
    QTest::newRow("tags") << QByteArray("onTagsReceived") << QStringList() << QStringList();
    QTest::newRow("media") << QByteArray("onMediaUploaded")
                           << QStringList { QStringLiteral("无效的网络回复对象") } << QStringList();
}

void TestWordPressApi::completionSlots_withoutAReply()
{
    QFETCH(QByteArray, slot);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, logLines);

    QSignalSpy errorSpy(api(), &WordPressAPI::error);
    QSignalSpy posts(api(), &WordPressAPI::postsReceived);
    QSignalSpy deleted(api(), &WordPressAPI::postDeleted);
    LogCapture log;
    QVERIFY(QMetaObject::invokeMethod(api(), slot.constData(), Qt::DirectConnection));
    QCOMPARE(errorsOf(errorSpy), errors);
    QCOMPARE(log.lines(), logLines);
    QVERIFY(posts.isEmpty());
    QVERIFY(deleted.isEmpty());
}

void TestWordPressApi::destroyed_withARequestInFlight_abortsAndLogsItsUrl()
{
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::held(200, "[]"));
    QSignalSpy requestReceived(&server, &TestServer::requestReceived);

    useServer(client, server);
    api()->fetchPosts();
    QVERIFY(requestReceived.wait());
    QCOMPARE(server.heldCount(), 1);

    QSignalSpy errors(api(), &WordPressAPI::error);
    QSignalSpy posts(api(), &WordPressAPI::postsReceived);
    LogCapture log;
    client.reset();

    QCOMPARE(log.lines(),
        QStringList { QStringLiteral("取消未完成的网络请求: "
                                     "\"%1/wp-json/wp/v2/"
                                     "posts?per_page=100&page=1&context=edit&status=publish,future,"
                                     "draft,pending,private&orderby=id&_embed=author\"")
                          .arg(server.baseUrl()) });
    // The client that cancelled the request does not report on it.
    QVERIFY(errors.isEmpty());
    QVERIFY(posts.isEmpty());

    // A late answer reaches nobody and breaks nothing; a new client works as before.
    server.releaseHeld();
    server.enqueue(TestServer::Response::json(200, "[]"));
    useSite(client, server.baseUrl());
    QSignalSpy freshPosts(api(), &WordPressAPI::postsReceived);
    api()->fetchPosts();
    QVERIFY(freshPosts.wait());
}

QUILLMATE_TEST_MAIN(TestWordPressApi)
#include "tst_wordpressapi.moc"
