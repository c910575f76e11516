/*
 * Exercises the WordPress REST client against a local TestServer that answers with canned replies.
 * Each test queues responses by order or by route, binds the client to the server through
 * useServer or useSite, starts one call and then watches the client's signals with QSignalSpy, its
 * log with LogCapture and the requests the server recorded. The rows cover how fetched and
 * returned posts become Post records, paged listings, create and update bodies, terms made on the
 * site before a post is sent, error texts, the order of unstick and password requests, and the
 * pages route. The client is rebuilt for every row, so no spy or queued reply carries over, and
 * the term ids in `known` are shared by all send tests.
 */
#include "api/apirequest.h"
#include "api/wordpressapi.h"
#include "logcapture.h"
#include "testenv.h"
#include "testserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Fetching, creating and updating posts and pages: the requests as sent and the replies turned
// into records; a post's terms go by the site's ids the caller knows, the others made first; a
// page goes to the pages route with its parent and order and none of what only posts have.
class TestWordPressApiPosts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void fetchReplies_data();
    void fetchReplies();
    void fetchMapping_readsFieldsAndKeepsTheSitesTermIds();
    void fetchMapping_status_data();
    void fetchMapping_status();
    void textMapping_prefersWrittenText_data();
    void textMapping_prefersWrittenText();
    void pagedFetch_asksForEveryPageInTurn_data();
    void pagedFetch_asksForEveryPageInTurn();
    void pagedFetch_failedPage_givesTheErrorsAndNoList_data();
    void pagedFetch_failedPage_givesTheErrorsAndNoList();

    void sendBody_data();
    void sendBody();
    void sendBody_logsLookupsOnCreateOnly();
    void sendBody_createsMissingTermsFirst_data();
    void sendBody_createsMissingTermsFirst();
    void updatePost_withoutRemoteId_isRefused_data();
    void updatePost_withoutRemoteId_isRefused();

    void sendReplies_data();
    void sendReplies();

    void unstickAndPassword_unstickGoesFirst_data();
    void unstickAndPassword_unstickGoesFirst();
    void pageRequests_useThePagesRoute_data();
    void pageRequests_useThePagesRoute();
    void sendPage_bodyHasItsPlaceAndNothingOnlyPostsHave_data();
    void sendPage_bodyHasItsPlaceAndNothingOnlyPostsHave();

private:
    // Builds the client on first use through useSite with a default QString, so a call made before
    // any binding still has an object; tests that bind first through useServer or useSite fill
    // `client` themselves, and this just returns it.
    WordPressAPI *api()
    {
        if (!client)
            useSite(client, QString());
        return client.get();
    }
    // Owned here and dropped in init and cleanup, so each data row starts with a new client and no
    // signal connections from an earlier row.
    std::unique_ptr<WordPressAPI> client;
    // Returns the text Qt's own parser gives for an empty byte array, so expected messages match
    // whatever Qt version runs the test.
    static QString emptyDocumentError();
};

namespace {

// The site's ids of the terms the caller knows; 本地 and local are terms the site has not given
// an id for.
const WordPressAPI::TermIds known { { { QStringLiteral("新闻"), 31 }, { QStringLiteral("Tech"), 32 } },
    { { QStringLiteral("qt"), 21 }, { QStringLiteral("c++"), 25 } } };

// A published post as WordPress sends it.
const QByteArray fullPost = R"({
    "id": 10,
    "date": "2024-05-06T07:08:09",
    "title": {"rendered": "你好"},
    "content": {"rendered": "<p>正文</p>"},
    "excerpt": {"rendered": "<p>摘要</p>"},
    "author": "Ann",
    "status": "publish",
    "categories": [31, 3, 3],
    "tags": [25, 9]
})";
using Collection = WordPressAPI::Collection;

// The query sent for posts and pages when credentials are set: 100 per page, the page number
// filled in by arg, edit context, the five listed statuses, ordered by id, with the author
// embedded. editQuery.arg(2) is the second page's query.
const QString editQuery = QStringLiteral("per_page=100&page=%1&context=edit&status=publish,future,"
                                         "draft,pending,private&orderby=id&_embed=author");

// Page n of a listing: `count` items with ids n*100+1, n*100+2, ..., usable as posts and terms.
QByteArray pageOf(int page, int count)
{
    QJsonArray items;
    // Builds ids from the page number, so pages never share an id; page 2 with count 3 gives 201,
    // 202, 203. Each item carries a name and a status, so the same JSON reads as a post, a
    // category or a tag.
    for (int i = 1; i <= count; ++i)
        items.append(QJsonObject { { "id", page * 100 + i },
            { "name", QStringLiteral("t%1").arg(i) }, { "status", "draft" } });
    // Compact JSON keeps the body to one line, which the server sends as is.
    return QJsonDocument(items).toJson(QJsonDocument::Compact);
}

// The route each collection is fetched from; paged tests queue replies under this path and check
// every request against it.
QString pathOf(Collection collection)
{
    switch (collection) {
    case Collection::Posts:
        return QStringLiteral("/wp-json/wp/v2/posts");
    case Collection::Categories:
        return QStringLiteral("/wp-json/wp/v2/categories");
    case Collection::Tags:
        return QStringLiteral("/wp-json/wp/v2/tags");
    case Collection::Pages:
        return QStringLiteral("/wp-json/wp/v2/pages");
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

// The returned request is dropped on purpose here: paged tests observe the result only through the
// client's list, progress and error signals.
void startFetch(WordPressAPI *api, Collection collection)
{
    switch (collection) {
    case Collection::Posts:
        api->fetchPosts();
        break;
    case Collection::Categories:
        api->fetchCategories();
        break;
    case Collection::Tags:
        api->fetchTags();
        break;
    case Collection::Pages:
        api->fetchPages();
        break;
    }
}

// The ids of the one list signal's records, in order.
QList<int> idsOf(Collection collection, const QSignalSpy &spy)
{
    QList<int> ids;
    // Reads only the first emission's first argument, so callers must first make sure exactly one
    // list signal came.
    const QVariant list = spy.at(0).at(0);
    // Posts and pages both arrive as a list of Post and are identified by the site's id;
    // categories and tags carry their id directly.
    if (collection == Collection::Posts || collection == Collection::Pages) {
        for (const Post &post : list.value<QList<Post>>())
            ids.append(post.getRemoteId());
    } else if (collection == Collection::Categories) {
        for (const Category &category : list.value<QList<Category>>())
            ids.append(category.getId());
    } else {
        for (const Tag &tag : list.value<QList<Tag>>())
            ids.append(tag.getId());
    }
    return ids;
}

QStringList progressOf(const QSignalSpy &spy)
{
    QStringList progress;
    // Each fetchProgress emission becomes "collection done/total" with the collection as its enum
    // integer; the second of two pages of a page fetch gives "3 2/2", the first of three post
    // pages "0 1/3".
    for (const QList<QVariant> &arguments : spy)
        progress.append(QStringLiteral("%1 %2/%3")
                            .arg(int(arguments.at(0).value<Collection>()))
                            .arg(arguments.at(1).toInt())
                            .arg(arguments.at(2).toInt()));
    return progress;
}
} // namespace

// Nothing to set up once; every test builds its own server.
void TestWordPressApiPosts::initTestCase() { }

void TestWordPressApiPosts::init()
{
    // Drops any client left from an earlier row so the next api() or useServer call starts clean.
    client.reset();
}

void TestWordPressApiPosts::cleanup()
{
    // Deletes the client before the row's TestServer goes out of scope at the end of the test
    // body's caller.
    client.reset();
}

void TestWordPressApiPosts::cleanupTestCase()
{
    client.reset();
}

QString TestWordPressApiPosts::emptyDocumentError()
{
    QJsonParseError parseError;
    QJsonDocument::fromJson(QByteArray(), &parseError);
    // Only the error text is kept; the returned document is not needed.
    return parseError.errorString();
}

void TestWordPressApiPosts::fetchReplies_data()
{
    // A postCount of -1 means the list signal must not come and the row's errors are expected
    // instead.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("postCount"); // -1: no postsReceived
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QStringList>("logLines"); // each must appear

    // Parses the same bad text the row sends, so the expected message is Qt's own wording and not
    // a copy of it.
    QJsonParseError garbage;
    QJsonDocument::fromJson("{nope", &garbage);

    // An empty array is a success with no posts; both count lines in the log show zero.
    QTest::newRow("empty array") << 200 << QByteArray("[]") << 0 << QStringList()
                                 << QStringList { QStringLiteral("获取到的文章数量: 0"),
                                        QStringLiteral("解析后的文章数量: 0") };
    // Of five array values only the two objects become posts: the log reports 5 fetched and 2
    // parsed.
    QTest::newRow("objects mixed with other values")
        << 200 << QByteArray(R"([{"id":1}, 3, "x", null, {"id":2}])") << 2 << QStringList()
        << QStringList { QStringLiteral("获取到的文章数量: 5"),
               QStringLiteral("解析后的文章数量: 2") };
    // A status 200 with a code and message object is still an error; the user sees only the
    // message, while the log quotes both code and message.
    QTest::newRow("error object with code and message")
        << 200 << QByteArray(R"({"code":"rest_no_route","message":"没有路由。"})") << -1
        << QStringList { QStringLiteral("API错误: 没有路由。") }
        << QStringList { QStringLiteral("API错误: \"rest_no_route\" - \"没有路由。\"") };
    // With no code the log shows an empty quoted code before the message.
    QTest::newRow("error object with message only")
        << 200 << QByteArray(R"({"message":"Nope"})") << -1
        << QStringList { QStringLiteral("API错误: Nope") }
        << QStringList { QStringLiteral("API错误: \"\" - \"Nope\"") };
    // An object that is neither an array nor an error is refused; the log prints the body as Qt
    // re-indents it, quoted, followed by an ellipsis.
    QTest::newRow("other object")
        << 200 << QByteArray(R"({"posts":[]})") << -1
        << QStringList { QStringLiteral("响应格式无效，预期是文章数组") }
        << QStringList { QStringLiteral(
               "响应不是文章数组: \"{\\n    \\\"posts\\\": [\\n    ]\\n}\\n\" ...") };
    QTest::newRow("not JSON")
        << 200 << QByteArray("{nope") << -1
        << QStringList { QStringLiteral("JSON解析错误: ") + garbage.errorString() }
        << QStringList { QStringLiteral("JSON解析错误: \"%1\"").arg(garbage.errorString()) };
    // An empty body fails JSON parsing with Qt's empty-document error, and the log records a
    // zero-byte length.
    QTest::newRow("empty body") << 200 << QByteArray() << -1
                                << QStringList { QStringLiteral("JSON解析错误: ")
                                       + emptyDocumentError() }
                                << QStringList { QStringLiteral("响应数据长度: 0 字节") };
    // A 401 gives one message naming the site, with %2 filled in by the test; the log records the
    // status and a zero-byte length even though the server sent a body, and the server's own text
    // appears only at the end of the message.
    QTest::newRow("credentials refused: that message alone")
        << 401 << QByteArray(R"({"code":"rest_forbidden","message":"不行。"})") << -1
        << QStringList { QStringLiteral("站点 %2 不接受这个用户名和应用程序密码（HTTP 401）。"
                                        "请检查用户名和应用程序密码是否填写正确；如果都没有错，"
                                        "可能是这个用户无权进行此操作。\n错误信息: 不行。") }
        << QStringList { QStringLiteral("获取文章 HTTP状态码: 401"),
               QStringLiteral("响应数据长度: 0 字节") };
}

void TestWordPressApiPosts::fetchReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, postCount);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, logLines);

    TestServer server;
    QVERIFY(server.listen());
    // The single queued reply answers the one fetch; no other request is expected.
    server.enqueue(TestServer::Response::json(status, body));
    useServer(client, server);
    QSignalSpy errorSpy(api(), &WordPressAPI::error);
    QSignalSpy received(api(), &WordPressAPI::postsReceived);

    LogCapture log;
    api()->fetchPosts();
    // On success the list signal must arrive with the row's count; otherwise QTRY_COMPARE waits
    // until the expected number of errors has come and then checks no list was sent.
    if (postCount >= 0) {
        QVERIFY(received.wait());
        QCOMPARE(received.at(0).at(0).value<QList<Post>>().size(), postCount);
    } else {
        QTRY_COMPARE(errorSpy.size(), errors.size());
        QVERIFY(received.isEmpty());
    }
    // The port is chosen at listen time, so placeholders in expected texts are filled only now: %1
    // with the base URL.
    if (!errors.isEmpty() && errors.first().contains("%1"))
        errors.first() = errors.first().arg(server.baseUrl());
    // %2 becomes the server's host and port, as taken from its base URL, matching how the client
    // names the site in the 401 message.
    if (!errors.isEmpty() && errors.first().contains("%2"))
        errors.first().replace(QLatin1String("%2"),
            QStringLiteral("127.0.0.1:%1").arg(QUrl(server.baseUrl()).port()));
    QCOMPARE(errorsOf(errorSpy), errors);
    // Log lines are checked by containment, in any order; QVERIFY2 prints the line that was
    // missing.
    for (const QString &line : logLines)
        QVERIFY2(log.contains(line), qPrintable(line));
}

void TestWordPressApiPosts::fetchMapping_readsFieldsAndKeepsTheSitesTermIds()
{
    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(200, "[" + fullPost + "]"));
    useServer(client, server);
    QSignalSpy received(api(), &WordPressAPI::postsReceived);

    LogCapture log;
    ApiRequest *request = api()->fetchPosts();
    QList<ReplyParser::RemotePost> remote;
    // The site's term ids are kept only on the request's raw records, not on the Post, so they are
    // captured when the request succeeds.
    connect(request, &ApiRequest::succeeded, this, [&] { remote = request->remotePosts(); });
    QVERIFY(received.wait());

    const QList<Post> posts = received.at(0).at(0).value<QList<Post>>();
    QCOMPARE(posts.size(), 1);
    const Post &post = posts.at(0);
    // A fetched post has no local id yet, so it is -1; the site's id 10 goes to the remote id.
    QCOMPARE(post.getId(), -1);
    QCOMPARE(post.getRemoteId(), 10);
    // No featured_media member in the reply means -1.
    QCOMPARE(post.getFeaturedMediaId(), -1);
    QCOMPARE(post.getTitle(), QStringLiteral("你好"));
    QCOMPARE(post.getContent(), QStringLiteral("<p>正文</p>"));
    QCOMPARE(post.getExcerpt(), QStringLiteral("<p>摘要</p>"));
    // The site's "2024-05-06T07:08:09" becomes a QDateTime of the same wall-clock time, compared
    // without any zone shift.
    QCOMPARE(post.getPublishDate(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    QCOMPARE(post.getAuthor(), QStringLiteral("Ann"));
    QCOMPARE(post.getStatus(), PostStatus::Published);
    QVERIFY(post.getFeaturedImageUrl().isEmpty());
    // The client speaks the site's ids only: the request holds them, in the site's order, and
    // no name is made up for them (the sync layer names the ones it knows).
    QCOMPARE(post.getCategories(), QStringList());
    QCOMPARE(post.getTags(), QStringList());
    QCOMPARE(remote.size(), 1);
    // Ids are kept exactly as sent, including the duplicate 3 and the ids 3 and 9 that are not in
    // `known`.
    QCOMPARE(remote.constFirst().categoryIds, (QList<int> { 31, 3, 3 }));
    QCOMPARE(remote.constFirst().tagIds, (QList<int> { 25, 9 }));
    // The Content-Type header the test server sets on a JSON reply is logged with the response
    // headers.
    QVERIFY(
        log.contains(QStringLiteral("响应头: \"Content-Type=application/json; charset=UTF-8\"")));
}

void TestWordPressApiPosts::fetchMapping_status_data()
{
    QTest::addColumn<QByteArray>("post");
    // The status column holds the PostStatus as an int: 1 for Published, 0 for everything else in
    // these rows.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("title");

    QTest::newRow("publish") << QByteArray(R"({"id":1,"status":"publish","author":"Ann"})") << 1
                             << "Ann" << QString();
    QTest::newRow("draft") << QByteArray(R"({"id":1,"status":"draft"})") << 0 << QString()
                           << QString();
    QTest::newRow("private") << QByteArray(R"({"id":1,"status":"private"})") << 0 << QString()
                             << QString();
    // Status matching is case-sensitive: "Publish" is not taken as published.
    QTest::newRow("Publish in other case")
        << QByteArray(R"({"id":1,"status":"Publish"})") << 0 << QString() << QString();
    // A numeric author with nothing embedded yields an empty author, while the title object is
    // still read.
    QTest::newRow("numeric author is no author")
        << QByteArray(R"({"id":1,"author":3,"title":{"rendered":"T"}})") << 0 << QString() << "T";
    // The embedded author whose id matches the post's author id names it, and its HTML entity is
    // decoded; the other embedded record is passed over.
    QTest::newRow("numeric author named by its embedded record")
        << QByteArray(R"({"id":1,"author":3,"_embedded":{"author":[{"id":4,"name":"Other"},)"
                      R"({"id":3,"name":"Ann &amp; Bo"}]}})")
        << 0 << "Ann & Bo" << QString();
    // An embedded list without the post's author id leaves the author empty.
    QTest::newRow("embedded record of another user names nobody")
        << QByteArray(R"({"id":1,"author":3,"_embedded":{"author":[{"id":4,"name":"Other"}]}})")
        << 0 << QString() << QString();
    // A title given as a bare string instead of an object is not read at all.
    QTest::newRow("title as plain text is no title")
        << QByteArray(R"({"id":1,"title":"T"})") << 0 << QString() << QString();
}

void TestWordPressApiPosts::fetchMapping_status()
{
    QFETCH(QByteArray, post);
    QFETCH(int, status);
    QFETCH(QString, author);
    QFETCH(QString, title);

    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(200, "[" + post + "]"));
    useServer(client, server);
    QSignalSpy received(api(), &WordPressAPI::postsReceived);
    api()->fetchPosts();
    QVERIFY(received.wait());

    const Post result = received.at(0).at(0).value<QList<Post>>().at(0);
    QCOMPARE(static_cast<int>(result.getStatus()), status);
    QCOMPARE(result.getAuthor(), author);
    QCOMPARE(result.getTitle(), title);
    QCOMPARE(result.getRemoteId(), 1);
    // None of these rows carries a date, so the mapped date stays invalid.
    QVERIFY(!result.getPublishDate().isValid());
}

void TestWordPressApiPosts::textMapping_prefersWrittenText_data()
{
    QTest::addColumn<QByteArray>("field"); // the JSON of title, content and excerpt alike
    QTest::addColumn<QString>("text");

    // The raw text is used as written, and the entities of the rendered one are not decoded.
    QTest::newRow("raw beside rendered") << QByteArray(
        R"({"raw": "It's \"fish\" & chips", "rendered": "It&#8217;s &#8220;fish&#8221; &#038; chips"})")
                                         << QStringLiteral("It's \"fish\" & chips");
    // With no raw member the rendered text is taken verbatim, entities included.
    QTest::newRow("rendered only")
        << QByteArray(R"({"rendered": "It&#8217;s"})") << QStringLiteral("It&#8217;s");
    // An empty raw string still counts as present and wins over a non-empty rendered text.
    QTest::newRow("empty raw is what was written")
        << QByteArray(R"({"raw": "", "rendered": "<p>Made from the content</p>"})") << QString();
    // A raw member that is null or not a string is treated as absent, so the rendered text is
    // used.
    QTest::newRow("raw null counts as missing")
        << QByteArray(R"({"raw": null, "rendered": "R"})") << QStringLiteral("R");
    QTest::newRow("raw not text counts as missing")
        << QByteArray(R"({"raw": 7, "rendered": "R"})") << QStringLiteral("R");
    QTest::newRow("neither") << QByteArray("{}") << QString();
}

// The same mapping for fetched posts and for the post in a create or update reply.
void TestWordPressApiPosts::textMapping_prefersWrittenText()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, text);

    // The same field object is given for title, content and excerpt, so one row checks all three
    // mappings at once.
    const QByteArray post = R"({"id": 4, "status": "draft", "title": )" + field + R"(, "content": )"
        + field + R"(, "excerpt": )" + field + "}";
    const QStringList expected { text, text, text };
    const auto textsOf = [](const Post &mapped) {
        return QStringList { mapped.getTitle(), mapped.getContent(), mapped.getExcerpt() };
    };

    TestServer server;
    QVERIFY(server.listen());
    // Replies are served in order: the listing for the fetch, 201 for the create, 200 for the
    // update.
    server.enqueue(TestServer::Response::json(200, "[" + post + "]"));
    server.enqueue(TestServer::Response::json(201, post));
    server.enqueue(TestServer::Response::json(200, post));
    useServer(client, server);
    QSignalSpy received(api(), &WordPressAPI::postsReceived);
    QSignalSpy created(api(), &WordPressAPI::postCreated);
    QSignalSpy updated(api(), &WordPressAPI::postUpdated);
    QSignalSpy errors(api(), &WordPressAPI::error);

    api()->fetchPosts();
    QVERIFY(received.wait());
    QCOMPARE(textsOf(received.at(0).at(0).value<QList<Post>>().at(0)), expected);

    // Remote id 4 gives the update a target path; the other fields are defaults, since only the
    // reply's mapping is checked.
    Post sent;
    sent.setRemoteId(4);
    api()->createPost(sent, known);
    QVERIFY(created.wait());
    QCOMPARE(textsOf(created.at(0).at(0).value<Post>()), expected);

    api()->updatePost(sent, known);
    QVERIFY(updated.wait());
    QCOMPARE(textsOf(updated.at(0).at(0).value<Post>()), expected);
    // None of the three calls may report an error.
    QCOMPARE(errorsOf(errors), QStringList());
}

void TestWordPressApiPosts::pagedFetch_asksForEveryPageInTurn_data()
{
    QTest::addColumn<Collection>("collection");
    QTest::addColumn<bool>("credentials");
    QTest::addColumn<QList<int>>("pageSizes"); // the items of each page the site has ready
    QTest::addColumn<QByteArray>("totalPages"); // X-WP-TotalPages on every page; empty: none
    QTest::addColumn<QStringList>("queries"); // as sent, in order
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QStringList>("progress"); // "collection done/total"

    // Mirrors pageOf: page n's items have ids n*100+1 upward, so range(2, 4) is 201 to 204.
    const auto range = [](int page, int count) {
        QList<int> ids;
        for (int i = 1; i <= count; ++i)
            ids.append(page * 100 + i);
        return ids;
    };

    // Three pages of 100, 100 and 50 with a total of 3 are fetched one after another and merged
    // into 250 ids in page order.
    QTest::newRow("posts: three pages, merged in order")
        << Collection::Posts << true << QList<int> { 100, 100, 50 } << QByteArray("3")
        << QStringList { editQuery.arg(1), editQuery.arg(2), editQuery.arg(3) }
        << range(1, 100) + range(2, 100) + range(3, 50)
        << QStringList { "0 1/3", "0 2/3", "0 3/3" };
    QTest::newRow("posts: one page")
        << Collection::Posts << true << QList<int> { 2 } << QByteArray("1")
        << QStringList { editQuery.arg(1) } << range(1, 2) << QStringList { "0 1/1" };
    // Without the total-pages header only the first page is asked for, even though the server has
    // a second ready.
    QTest::newRow("posts: no page count means one page")
        << Collection::Posts << true << QList<int> { 2, 2 } << QByteArray()
        << QStringList { editQuery.arg(1) } << range(1, 2) << QStringList { "0 1/1" };
    // A header that is not a number is treated like a missing one.
    QTest::newRow("posts: an odd page count means one page")
        << Collection::Posts << true << QList<int> { 2, 2 } << QByteArray("two")
        << QStringList { editQuery.arg(1) } << range(1, 2) << QStringList { "0 1/1" };
    // A total of 0 still costs one request, and progress reports 1/1.
    QTest::newRow("posts: no posts at all")
        << Collection::Posts << true << QList<int> { 0 } << QByteArray("0")
        << QStringList { editQuery.arg(1) } << QList<int>() << QStringList { "0 1/1" };
    // An empty second page ends the fetch before the header's count: progress turns to 2/2 and the
    // third page is not requested.
    QTest::newRow("posts: an empty page ends the fetch before the count")
        << Collection::Posts << true << QList<int> { 100, 0, 5 } << QByteArray("3")
        << QStringList { editQuery.arg(1), editQuery.arg(2) } << range(1, 100)
        << QStringList { "0 1/3", "0 2/2" };
    // Pages use the same edit query as posts, with collection 3 in the progress lines.
    QTest::newRow("pages: two pages, every status in edit context")
        << Collection::Pages << true << QList<int> { 100, 4 } << QByteArray("2")
        << QStringList { editQuery.arg(1), editQuery.arg(2) } << range(1, 100) + range(2, 4)
        << QStringList { "3 1/2", "3 2/2" };
    // Without credentials a post fetch sends a bare first-page query, stops after it even with a
    // total of 2, and reports no progress.
    QTest::newRow("posts without credentials: the first page of published posts only")
        << Collection::Posts << false << QList<int> { 100, 100 } << QByteArray("2")
        << QStringList { "per_page=100&page=1" } << range(1, 100) << QStringList();
    // Categories and tags page the same way with or without credentials; their first query names
    // no page, the second adds page=2.
    for (const bool credentials : { true, false }) {
        const char *who = credentials ? "with credentials" : "without credentials";
        QTest::addRow("categories %s: two pages", who)
            << Collection::Categories << credentials << QList<int> { 100, 1 } << QByteArray("2")
            << QStringList { "per_page=100", "per_page=100&page=2" } << range(1, 100) + range(2, 1)
            << QStringList { "1 1/2", "1 2/2" };
        QTest::addRow("tags %s: two pages", who)
            << Collection::Tags << credentials << QList<int> { 100, 3 } << QByteArray("2")
            << QStringList { "per_page=100", "per_page=100&page=2" } << range(1, 100) + range(2, 3)
            << QStringList { "2 1/2", "2 2/2" };
    }
}

void TestWordPressApiPosts::pagedFetch_asksForEveryPageInTurn()
{
    QFETCH(Collection, collection);
    QFETCH(bool, credentials);
    QFETCH(QList<int>, pageSizes);
    QFETCH(QByteArray, totalPages);
    QFETCH(QStringList, queries);
    QFETCH(QList<int>, ids);
    QFETCH(QStringList, progress);

    TestServer server;
    QVERIFY(server.listen());
    // Each page is queued under the collection's route, with the header on every page when the row
    // gives one.
    for (int page = 1; page <= pageSizes.size(); ++page) {
        TestServer::Response response
            = TestServer::Response::json(200, pageOf(page, pageSizes.at(page - 1)));
        if (!totalPages.isEmpty())
            response.headers.append(TestServer::Header("X-WP-TotalPages", totalPages));
        server.enqueueFor(pathOf(collection), response);
    }
    // Credentials make the client send an Authorization header; without them no request may carry
    // one.
    if (credentials)
        useSite(client, server.baseUrl(), QStringLiteral("ann"), QStringLiteral("s3cret"));
    else
        useSite(client, server.baseUrl());
    QSignalSpy posts(api(), &WordPressAPI::postsReceived);
    QSignalSpy pages(api(), &WordPressAPI::pagesReceived);
    QSignalSpy categories(api(), &WordPressAPI::categoriesReceived);
    QSignalSpy tags(api(), &WordPressAPI::tagsReceived);
    QSignalSpy progressSpy(api(), &WordPressAPI::fetchProgress);
    QSignalSpy errors(api(), &WordPressAPI::error);
    // Each page is asked for only once the one before has come.
    int inFlight = 0;
    int mostInFlight = 0;
    // The count rises with each request the server receives and falls with each progress signal; a
    // peak above 1 would mean a page was asked for before the previous one had arrived.
    connect(&server, &TestServer::requestReceived, this,
        [&](int) { mostInFlight = qMax(mostInFlight, ++inFlight); });
    connect(api(), &WordPressAPI::fetchProgress, this, [&] { --inFlight; });

    startFetch(api(), collection);
    // Picks the spy for the collection being fetched; the others must stay empty.
    QSignalSpy &result = collection == Collection::Posts ? posts
        : collection == Collection::Pages                ? pages
        : collection == Collection::Categories           ? categories
                                                         : tags;
    // Waits until either the list or an error has come, whichever happens first.
    QTRY_COMPARE(result.size() + errors.size(), 1);
    QCOMPARE(errorsOf(errors), QStringList());
    // Exactly one list signal across all four kinds, so a page fetch is not also reported as
    // posts.
    QCOMPARE(posts.size() + pages.size() + categories.size() + tags.size(), 1);
    QCOMPARE(idsOf(collection, result), ids);
    QCOMPARE(progressOf(progressSpy), progress);
    if (credentials)
        QCOMPARE(mostInFlight, 1);

    QStringList sent;
    // Every request goes to the collection's route, and the queries are compared in the order they
    // were sent.
    for (const TestServer::Request &request : server.requests()) {
        QCOMPARE(request.path, pathOf(collection));
        QCOMPARE(request.hasHeader("Authorization"), credentials);
        sent.append(request.query.toString());
    }
    QCOMPARE(sent, queries);
}

void TestWordPressApiPosts::pagedFetch_failedPage_givesTheErrorsAndNoList_data()
{
    QTest::addColumn<Collection>("collection");
    QTest::addColumn<QString>("secondQuery");

    // The second page's query as it is sent for each collection.
    QTest::newRow("posts") << Collection::Posts << editQuery.arg(2);
    QTest::newRow("categories") << Collection::Categories << QStringLiteral("per_page=100&page=2");
    QTest::newRow("tags") << Collection::Tags << QStringLiteral("per_page=100&page=2");
}

void TestWordPressApiPosts::pagedFetch_failedPage_givesTheErrorsAndNoList()
{
    QFETCH(Collection, collection);
    QFETCH(QString, secondQuery);

    TestServer server;
    QVERIFY(server.listen());
    // The first page claims three pages in all; the second answers 500; the third is ready but
    // must not be asked for.
    TestServer::Response first = TestServer::Response::json(200, pageOf(1, 100));
    first.headers.append(TestServer::Header("X-WP-TotalPages", "3"));
    server.enqueueFor(pathOf(collection), first);
    server.enqueueFor(pathOf(collection),
        TestServer::Response::json(500, R"({"code":"db_error","message":"数据库出错了。"})"));
    server.enqueueFor(pathOf(collection), TestServer::Response::json(200, pageOf(3, 1)));
    useServer(client, server);
    QSignalSpy posts(api(), &WordPressAPI::postsReceived);
    QSignalSpy categories(api(), &WordPressAPI::categoriesReceived);
    QSignalSpy tags(api(), &WordPressAPI::tagsReceived);
    QSignalSpy progress(api(), &WordPressAPI::fetchProgress);
    QSignalSpy errors(api(), &WordPressAPI::error);

    startFetch(api(), collection);
    // Two progress signals come: one for the first page and one for the failed second.
    QTRY_COMPARE(progress.size(), 2);
    // Qt's error text names the full URL of the failed page, query included.
    const QString url = server.baseUrl() + pathOf(collection) + QLatin1Char('?') + secondQuery;
    QCOMPARE(errorsOf(errors),
        QStringList({ QStringLiteral("网络错误 [500]: Error transferring %1 - server replied: "
                                     "Internal Server Error\nURL: %1\nAPI错误信息: 数据库出错了。\n"
                                     "错误代码: db_error")
                          .arg(url) }));
    const int c = int(collection);
    // After the failure progress reports 1 page done out of a total of 0.
    QCOMPARE(progressOf(progress),
        QStringList({ QStringLiteral("%1 1/3").arg(c), QStringLiteral("%1 1/0").arg(c) }));
    QCOMPARE(posts.size() + categories.size() + tags.size(), 0);
    // The pages after the failed one are not asked for.
    QCOMPARE(server.requestCount(), 2);
}

void TestWordPressApiPosts::sendBody_data()
{
    QTest::addColumn<bool>("update");
    QTest::addColumn<PostStatus>("status");
    QTest::addColumn<QStringList>("categories");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<int>("featuredMediaId");
    QTest::addColumn<QByteArray>("extraMembers"); // beyond title, content, excerpt, date_gmt

    const PostStatus draft = PostStatus::Draft;
    const PostStatus published = PostStatus::Published;
    QTest::newRow("create draft without terms") << false << draft << QStringList() << QStringList()
                                                << -1 << QByteArray(R"("status":"draft")");
    // Names are sent as the ids `known` gives them, in the post's order: the two category names
    // become 31 and 32, the tag becomes 21.
    QTest::newRow("create published with terms, by the site's ids")
        << false << published << QStringList { "新闻", "Tech" } << QStringList { "qt" } << -1
        << QByteArray(R"("status":"publish","categories":[31,32],"tags":[21])");
    QTest::newRow("create with featured media 7")
        << false << draft << QStringList() << QStringList() << 7
        << QByteArray(R"("status":"draft","featured_media":7)");
    // A featured media id of 0 is left out of the body just like -1; 7 is sent.
    QTest::newRow("create with featured media 0")
        << false << draft << QStringList() << QStringList() << 0
        << QByteArray(R"("status":"draft")");
    // An update sends the featured media id as given, without checking it against the site.
    QTest::newRow("update sends a featured media the site does not have")
        << true << published << QStringList { "Tech" } << QStringList { "c++" } << 7
        << QByteArray(R"("status":"publish","categories":[32],"tags":[25],"featured_media":7)");
    // An update without terms sends empty arrays, while a create without terms leaves the members
    // out.
    QTest::newRow("update without terms says so")
        << true << published << QStringList() << QStringList() << -1
        << QByteArray(R"("status":"publish","categories":[],"tags":[])");
}

void TestWordPressApiPosts::sendBody()
{
    QFETCH(bool, update);
    QFETCH(PostStatus, status);
    QFETCH(QStringList, categories);
    QFETCH(QStringList, tags);
    QFETCH(int, featuredMediaId);
    QFETCH(QByteArray, extraMembers);

    TestServer server;
    QVERIFY(server.listen());
    // The reply status matches the call: 200 for an update, 201 for a create.
    server.enqueue(TestServer::Response::json(update ? 200 : 201, R"({"id":12})"));
    useServer(client, server);
    QSignalSpy done(api(), update ? &WordPressAPI::postUpdated : &WordPressAPI::postCreated);

    // Local id 3 and a publish date of 2024-01-02 03:04 local time; the title holds quotes to
    // check JSON escaping.
    Post post(3, QStringLiteral("标题 \"quoted\""), QStringLiteral("<p>内容</p>"),
        QStringLiteral("摘要"), QDateTime(QDate(2024, 1, 2), QTime(3, 4)), QStringLiteral("Ann"),
        status);
    // The remote id forms the update path and must not appear in the body.
    post.setRemoteId(12);
    post.setCategories(categories);
    post.setTags(tags);
    post.setFeaturedMediaId(featuredMediaId);
    // The image URL is set but is absent from the expected body.
    post.setFeaturedImageUrl(QStringLiteral("https://img.example/a.png"));

    LogCapture log;
    if (update)
        api()->updatePost(post, known);
    else
        api()->createPost(post, known);
    QVERIFY(done.wait());

    const TestServer::Request request = server.requests().at(0);
    QCOMPARE(request.method, update ? QByteArray("PUT") : QByteArray("POST"));
    QCOMPARE(request.path,
        update ? QStringLiteral("/wp-json/wp/v2/posts/12")
               : QStringLiteral("/wp-json/wp/v2/posts"));
    // Create and update put everything in the body and nothing in the query string.
    QVERIFY(request.query.isEmpty());
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    // useServer binds credentials whose Basic header is this fixed value.
    QCOMPARE(request.header("Authorization"), QByteArray("Basic YW5uOnMzY3JldA=="));

    QJsonObject expected
        = QJsonDocument::fromJson(R"({"title":{"raw":"标题 \"quoted\""},)"
                                  R"("content":{"raw":"<p>内容</p>"},"excerpt":{"raw":"摘要"},)"
            + extraMembers + "}")
              .object();
    // Guards the row's member text: malformed JSON would give an empty object and the comparison
    // below would mean nothing.
    QVERIFY(!expected.isEmpty());
    // The editor's date, in UTC.
    expected.insert(QStringLiteral("date_gmt"),
        post.getPublishDate().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    const QJsonObject sent = QJsonDocument::fromJson(request.body).object();
    // QJsonObject comparison ignores member order, so only the members and their values count.
    QCOMPARE(sent, expected);

    // The target URL is logged once, as the base URL plus the path the server saw.
    QCOMPARE(log.linesStartingWith(update ? QStringLiteral("更新文章 API URL: ")
                                          : QStringLiteral("发布文章 API URL: ")),
        QStringList { QStringLiteral("%1 API URL: \"%2%3\"")
                          .arg(update ? QStringLiteral("更新文章") : QStringLiteral("发布文章"),
                              server.baseUrl(), request.path) });
    // The request body is logged exactly once.
    QCOMPARE(log.linesStartingWith(update ? QStringLiteral("发送PUT请求数据: ")
                                          : QStringLiteral("发送POST请求数据: "))
                 .size(),
        1);
    QVERIFY(log.contains(QStringLiteral("已添加认证头")));
}

void TestWordPressApiPosts::sendBody_logsLookupsOnCreateOnly()
{
    TestServer server;
    QVERIFY(server.listen());
    // One default reply answers every request, including any made for the unknown names.
    server.setDefaultResponse(TestServer::Response::json(200, R"({"id":12})"));
    useServer(client, server);
    QSignalSpy created(api(), &WordPressAPI::postCreated);
    QSignalSpy updated(api(), &WordPressAPI::postUpdated);

    Post post;
    post.setRemoteId(12);
    // One name `known` holds and one it does not, for categories and for tags.
    post.setCategories({ QStringLiteral("新闻"), QStringLiteral("Unknown") });
    post.setTags({ QStringLiteral("c++"), QStringLiteral("nope") });
    const QStringList lookupLines {
        QStringLiteral("添加分类ID: 31 名称: \"新闻\""),
        QStringLiteral("警告: 找不到分类 'Unknown' 的ID"),
        QStringLiteral("添加标签ID: 25 名称: \"c++\""),
        QStringLiteral("警告: 找不到标签 'nope' 的ID"),
    };

    LogCapture log;
    api()->createPost(post, known);
    QVERIFY(created.wait());
    // Each lookup line, found or not found, appears exactly once during the create.
    for (const QString &line : lookupLines)
        QVERIFY2(log.count(line) == 1, qPrintable(line));

    // Clears the log so the update's output is checked alone: updates log none of the lookup
    // lines.
    log.clear();
    api()->updatePost(post, known);
    QVERIFY(updated.wait());
    for (const QString &line : lookupLines)
        QVERIFY2(!log.contains(line), qPrintable(line));
}

void TestWordPressApiPosts::sendBody_createsMissingTermsFirst_data()
{
    QTest::addColumn<bool>("update");
    QTest::addColumn<int>("categoryStatus");
    QTest::addColumn<QByteArray>("categoryAnswer");
    QTest::addColumn<QByteArray>("sentTerms"); // empty: the post is not sent
    QTest::addColumn<QStringList>("errors");

    // A created category answers with id 40.
    const QByteArray created = R"({"id":40,"name":"Unknown"})";
    // A term that exists answers 400 with term_exists and the existing term's id 7 in its data.
    const QByteArray exists
        = R"({"code":"term_exists","message":"已存在","data":{"status":400,"term_id":7}})";
    const QString notSent = QStringLiteral("无法在站点上创建分类“Unknown”，文章没有发送到站点。");

    for (const bool update : { false, true }) {
        const char *kind = update ? "update" : "create";
        // Unknown names are created first and their new ids take the names' places: categories
        // become 31, 40, 32 and tags 41, 21.
        QTest::addRow("%s: new names are created, then named by their new ids in order", kind)
            << update << 201 << created << QByteArray(R"("categories":[31,40,32],"tags":[41,21])")
            << QStringList();
        // A term_exists answer is used like a creation, its term_id 7 standing in the second
        // place.
        QTest::addRow("%s: a name the site has already takes that term's id", kind)
            << update << 400 << exists << QByteArray(R"("categories":[31,7,32],"tags":[41,21])")
            << QStringList();
    }
    // A refused category gives two errors, the transfer failure and the line saying the post was
    // not sent, and the post request is never made.
    QTest::newRow("refused term holds the post back")
        << false << 403 << QByteArray(R"({"code":"rest_cannot_create","message":"不允许"})")
        << QByteArray()
        << QStringList { QStringLiteral("网络错误 [403]: Error transferring %1 - server replied: "
                                        "Forbidden\nURL: %1\nAPI错误信息: 不允许\n"
                                        "错误代码: rest_cannot_create"),
               notSent };
    // Any other 400 is a failure too, and the server's message is added to the not-sent line.
    QTest::newRow("other 400 holds the post back")
        << false << 400 << QByteArray(R"({"code":"rest_invalid_param","message":"名称无效"})")
        << QByteArray()
        << QStringList { QStringLiteral("网络错误 [400]: Error transferring %1 - server replied: "
                                        "Bad Request\nURL: %1\nAPI错误信息: 名称无效\n"
                                        "错误代码: rest_invalid_param"),
               notSent + QStringLiteral("\n错误信息: 名称无效") };
    // A 201 without an id cannot be used, so the post is held back with just the not-sent error.
    QTest::newRow("answer without an id holds the post back")
        << false << 201 << QByteArray(R"({"name":"Unknown"})") << QByteArray()
        << QStringList { notSent };
}

void TestWordPressApiPosts::sendBody_createsMissingTermsFirst()
{
    QFETCH(bool, update);
    QFETCH(int, categoryStatus);
    QFETCH(QByteArray, categoryAnswer);
    QFETCH(QByteArray, sentTerms);
    QFETCH(QStringList, errors);

    TestServer server;
    QVERIFY(server.listen());
    const QString categoriesPath = QStringLiteral("/wp-json/wp/v2/categories");
    const QString tagsPath = QStringLiteral("/wp-json/wp/v2/tags");
    const QString postPath = update ? QStringLiteral("/wp-json/wp/v2/posts/12")
                                    : QStringLiteral("/wp-json/wp/v2/posts");
    // Replies are queued per route, so the order of the category and tag requests does not matter.
    server.enqueueFor(categoriesPath, TestServer::Response::json(categoryStatus, categoryAnswer));
    server.enqueueFor(tagsPath, TestServer::Response::json(201, R"({"id":41,"name":"nope"})"));
    server.enqueueFor(postPath, TestServer::Response::json(200, R"({"id":12})"));
    useServer(client, server);
    QSignalSpy done(api(), update ? &WordPressAPI::postUpdated : &WordPressAPI::postCreated);
    QSignalSpy errorSpy(api(), &WordPressAPI::error);
    QSignalSpy categoriesCreated(api(), &WordPressAPI::categoryCreated);
    QSignalSpy tagsCreated(api(), &WordPressAPI::tagCreated);

    // Content, excerpt, date and author are empty; only the terms matter here.
    Post post(3, QStringLiteral("标题"), QString(), QString(), QDateTime(), QString(),
        PostStatus::Published);
    post.setRemoteId(12);
    post.setCategories(
        { QStringLiteral("新闻"), QStringLiteral("Unknown"), QStringLiteral("Tech") });
    post.setTags({ QStringLiteral("nope"), QStringLiteral("qt") });
    if (update)
        api()->updatePost(post, known);
    else
        api()->createPost(post, known);

    QStringList paths;
    if (!sentTerms.isEmpty()) {
        QVERIFY(done.wait());
        QVERIFY(errorSpy.isEmpty());
        const TestServer::Request sent = server.requests().constLast();
        QCOMPARE(sent.path, postPath);
        const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
        const QJsonObject expected = QJsonDocument::fromJson("{" + sentTerms + "}").object();
        QCOMPARE(
            body.value(QLatin1String("categories")), expected.value(QLatin1String("categories")));
        QCOMPARE(body.value(QLatin1String("tags")), expected.value(QLatin1String("tags")));
        QCOMPARE(categoriesCreated.size(), 1);
        const Category category = categoriesCreated.at(0).at(0).value<Category>();
        QCOMPARE(category.getName(), QStringLiteral("Unknown"));
        // The created category's id is the second category sent: 40 when created, 7 when it
        // existed.
        QCOMPARE(
            category.getId(), expected.value(QLatin1String("categories")).toArray().at(1).toInt());
        QCOMPARE(tagsCreated.size(), 1);
        QCOMPARE(tagsCreated.at(0).at(0).value<Tag>().getId(), 41);
    } else {
        // The error text names the categories URL, filled in once the server's address is known.
        QTRY_COMPARE(errorSpy.size(), errors.size());
        if (errors.first().contains(QLatin1String("%1")))
            errors.first() = errors.first().arg(server.baseUrl() + categoriesPath);
        QCOMPARE(errorsOf(errorSpy), errors);
        QCOMPARE(categoriesCreated.size(), 0);
        // Nothing more arrives, and the post never went out.
        QTest::qWait(100);
        QCOMPARE(errorSpy.size(), errors.size());
        QVERIFY(done.isEmpty());
    }
    // Every request carries the credentials, and term requests send only the name.
    for (const TestServer::Request &request : server.requests()) {
        paths.append(request.path);
        QCOMPARE(request.header("Authorization"), QByteArray("Basic YW5uOnMzY3JldA=="));
        if (request.path == categoriesPath) {
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(QJsonDocument::fromJson(request.body).object(),
                QJsonObject({ { QStringLiteral("name"), QStringLiteral("Unknown") } }));
        } else if (request.path == tagsPath) {
            QCOMPARE(QJsonDocument::fromJson(request.body).object(),
                QJsonObject({ { QStringLiteral("name"), QStringLiteral("nope") } }));
        }
    }
    // The missing category is asked for once and not retried; the post goes out once on success
    // and not at all on failure.
    QCOMPARE(paths.count(categoriesPath), 1);
    QCOMPARE(paths.count(postPath), sentTerms.isEmpty() ? 0 : 1);
}

void TestWordPressApiPosts::updatePost_withoutRemoteId_isRefused_data()
{
    QTest::addColumn<int>("remoteId");
    // Both -1 and 0 are treated as the post having no remote id.
    QTest::newRow("never sent (-1)") << -1;
    QTest::newRow("zero") << 0;
}

void TestWordPressApiPosts::updatePost_withoutRemoteId_isRefused()
{
    QFETCH(int, remoteId);

    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    QSignalSpy errors(api(), &WordPressAPI::error);
    Post post;
    post.setRemoteId(remoteId);
    api()->updatePost(post, known);
    // Compared without waiting, so the error is emitted during the call and no request is sent.
    QCOMPARE(
        errorsOf(errors), QStringList { QStringLiteral("API URL 没有设置或无效的远程文章ID") });
    QCOMPARE(server.requestCount(), 0);
}

void TestWordPressApiPosts::sendReplies_data()
{
    QTest::addColumn<bool>("update");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("errors"); // empty: success
    QTest::addColumn<QStringList>("fields"); // on success: remote id, title, author, status

    // Qt's own parse error for the same non-JSON body the rows send.
    QJsonParseError garbage;
    QJsonDocument::fromJson("<html>", &garbage);

    for (const bool update : { false, true }) {
        const char *kind = update ? "update" : "create";
        // The failure line for each kind, with %1 taking the HTTP status.
        const QString failure = update ? QStringLiteral("更新文章失败，HTTP错误: %1")
                                       : QStringLiteral("创建文章失败，HTTP错误: %1");
        // 201 is a success like 200; the fields are read from fullPost: id 10, its title, its
        // author, and status 1 for publish.
        QTest::addRow("%s: 201 counts as success", kind)
            << update << 201 << fullPost << QStringList()
            << QStringList { "10", "你好", "Ann", "1" };
        // A bare title string, a numeric author and "future" give an empty title, an empty author
        // and status 0.
        QTest::addRow("%s: title as plain text", kind)
            << update << 200 << QByteArray(R"({"id":5,"title":"raw","author":2,"status":"future"})")
            << QStringList() << QStringList { "5", "", "", "0" };
        // A 400 gives the transfer error and then the failure line, which carries no message of
        // its own since the first already holds it.
        QTest::addRow("%s: HTTP error, the detail has taken the message", kind)
            << update << 400 << QByteArray(R"({"code":"rest_invalid","message":"坏了"})")
            << QStringList { QStringLiteral("网络错误 [400]: Error transferring %1 - server "
                                            "replied: Bad Request\nURL: %1\n"
                                            "API错误信息: 坏了\n错误代码: rest_invalid"),
                   failure.arg(400) }
            << QStringList();
        // Qt does not treat this status as a failure, so the body is still there.
        QTest::addRow("%s: status 300 keeps the server message", kind)
            << update << 300 << QByteArray(R"({"message":"选一个"})")
            << QStringList { failure.arg(300) + QStringLiteral("\n错误信息: 选一个") }
            << QStringList();
        // A 2xx body that is not JSON is reported with Qt's parse error.
        QTest::addRow("%s: 2xx not JSON", kind)
            << update << 200 << QByteArray("<html>")
            << QStringList { QStringLiteral("JSON解析错误: ") + garbage.errorString() }
            << QStringList();
        // A 2xx array is refused because a single post object is expected.
        QTest::addRow("%s: 2xx array", kind)
            << update << 200 << QByteArray("[]")
            << QStringList { QStringLiteral("无效的响应格式，预期是文章对象") } << QStringList();
    }
}

void TestWordPressApiPosts::sendReplies()
{
    QFETCH(bool, update);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, fields);

    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(status, body));
    useServer(client, server);
    QSignalSpy errorSpy(api(), &WordPressAPI::error);
    QSignalSpy done(api(), update ? &WordPressAPI::postUpdated : &WordPressAPI::postCreated);
    // The signal for the other kind of call must not fire, whatever the reply.
    QSignalSpy other(api(), update ? &WordPressAPI::postCreated : &WordPressAPI::postUpdated);

    Post post;
    // Remote id 10 puts an update on /posts/10.
    post.setRemoteId(10);
    if (update)
        api()->updatePost(post, known);
    else
        api()->createPost(post, known);

    if (errors.isEmpty()) {
        QVERIFY(done.wait());
        const Post result = done.at(0).at(0).value<Post>();
        // A returned post has no local id, so it is -1.
        QCOMPARE(result.getId(), -1);
        QCOMPARE(result.getRemoteId(), fields.at(0).toInt());
        QCOMPARE(result.getTitle(), fields.at(1));
        QCOMPARE(result.getAuthor(), fields.at(2));
        QCOMPARE(static_cast<int>(result.getStatus()), fields.at(3).toInt());
        QCOMPARE(result.getFeaturedMediaId(), -1);
        QVERIFY(result.getFeaturedImageUrl().isEmpty());
        // Only fullPost carries content, excerpt and date; the other success row has none of them.
        if (body == fullPost) {
            QCOMPARE(result.getContent(), QStringLiteral("<p>正文</p>"));
            QCOMPARE(result.getExcerpt(), QStringLiteral("<p>摘要</p>"));
            QCOMPARE(result.getPublishDate(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
        } else {
            // What the site did not send is not made up: no title, no date.
            QVERIFY(!result.getPublishDate().isValid());
        }
        // The client names no terms; the sync layer does, by the ids the request holds.
        QVERIFY(result.getCategories().isEmpty());
        QVERIFY(errorSpy.isEmpty());
    } else {
        QTRY_COMPARE(errorSpy.size(), errors.size());
        QVERIFY(done.isEmpty());
        // The URL in the transfer error depends on the kind of call.
        const QString url = server.baseUrl()
            + (update ? QStringLiteral("/wp-json/wp/v2/posts/10")
                      : QStringLiteral("/wp-json/wp/v2/posts"));
        if (errors.first().contains("%1"))
            errors.first() = errors.first().arg(url);
        QCOMPARE(errorsOf(errorSpy), errors);
    }
    QVERIFY(other.isEmpty());
}

void TestWordPressApiPosts::unstickAndPassword_unstickGoesFirst_data()
{
    QTest::addColumn<bool>("update");
    QTest::addColumn<int>("sticky"); // -1 unset, 0, 1
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("firstStatus"); // the site's answer to the first request
    QTest::addColumn<QStringList>("bodies"); // the "sticky"/"password" members of each request
    QTest::addColumn<bool>("succeeds");

    // Unsticking an existing post with a password takes two requests: first sticky false alone,
    // then the password with sticky false again.
    QTest::newRow("unstuck with a password: the unstick goes first")
        << true << 0 << "芝麻" << 200
        << QStringList { R"({"sticky":false})", R"({"password":"芝麻","sticky":false})" } << true;
    // When the unstick is refused the second request is not sent and the call fails.
    QTest::newRow("the unstick refused: the update is not sent")
        << true << 0 << "芝麻" << 403 << QStringList { R"({"sticky":false})" } << false;
    // With stickiness unset the body has no sticky member and one request suffices.
    QTest::newRow("stickiness left alone: one request")
        << true << -1 << "芝麻" << 200 << QStringList { R"({"password":"芝麻"})" } << true;
    // An empty password is still sent as an empty string, and then no separate unstick goes first.
    QTest::newRow("unstuck without a password: one request")
        << true << 0 << "" << 200 << QStringList { R"({"password":"","sticky":false})" } << true;
    // A new post sends sticky false and the password together in its one create request.
    QTest::newRow("a new post has nothing to unstick")
        << false << 0 << "芝麻" << 201 << QStringList { R"({"password":"芝麻","sticky":false})" }
        << true;
}

void TestWordPressApiPosts::unstickAndPassword_unstickGoesFirst()
{
    QFETCH(bool, update);
    QFETCH(int, sticky);
    QFETCH(QString, password);
    QFETCH(int, firstStatus);
    QFETCH(QStringList, bodies);
    QFETCH(bool, succeeds);

    TestServer server;
    QVERIFY(server.listen());
    // Only the first reply's status varies; a second request, when made, gets 200.
    server.enqueue(TestServer::Response::json(firstStatus, R"({"id":12,"sticky":false})"));
    server.enqueue(TestServer::Response::json(200, R"({"id":12,"sticky":false})"));
    useServer(client, server);

    Post post(3, QStringLiteral("锁上"), QString(), QString(), QDateTime(), QString(),
        PostStatus::Published);
    post.setRemoteId(12);
    // -1 leaves stickiness unset on the post; 0 and 1 set it.
    if (sticky >= 0)
        post.setSticky(sticky == 1);
    post.setPassword(password);
    // These overloads take no term ids, and the returned request is awaited directly.
    ApiRequest *request = update ? api()->updatePost(post) : api()->createPost(post);
    QSignalSpy finished(request, &ApiRequest::finished);
    QSignalSpy failed(request, &ApiRequest::failed);
    QVERIFY(finished.wait());

    QStringList sent;
    for (const TestServer::Request &each : server.requests()) {
        QCOMPARE(each.method, update ? QByteArray("PUT") : QByteArray("POST"));
        const QJsonObject body = QJsonDocument::fromJson(each.body).object();
        QJsonObject settings;
        // Only the sticky and password members are kept; QJsonObject orders keys by name, so
        // password comes before sticky in the compact text.
        for (const char *name : { "sticky", "password" }) {
            if (body.contains(QLatin1String(name)))
                settings.insert(QLatin1String(name), body.value(QLatin1String(name)));
        }
        sent.append(QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact)));
    }
    QCOMPARE(sent, bodies);
    // The request fails exactly when the row expects no success.
    QCOMPARE(failed.isEmpty(), succeeds);
    // The last entry of the failure's list is the failure line for the refused first request.
    if (!succeeds)
        QCOMPARE(failed.at(0).at(0).toStringList().last(),
            QStringLiteral("更新文章失败，HTTP错误: 403"));
}

void TestWordPressApiPosts::pageRequests_useThePagesRoute_data()
{
    QTest::addColumn<QString>("request"); // fetchPages, fetchPage, deletePage, the post ones
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("page"); // what the answer is read as

    // The route decides what an item is, whatever its "type" says.
    const QByteArray item = R"({"id":8,"type":"post","parent":5,"menu_order":-2,"status":"draft"})";
    // The route decides the kind: these three use /pages, and the read replies are mapped as
    // pages.
    QTest::newRow("fetchPages") << "fetchPages" << QByteArray("GET")
                                << QStringLiteral("/wp-json/wp/v2/pages") << "[" + item + "]"
                                << true;
    QTest::newRow("fetchPage") << "fetchPage" << QByteArray("GET")
                               << QStringLiteral("/wp-json/wp/v2/pages/8") << item << true;
    QTest::newRow("deletePage") << "deletePage" << QByteArray("DELETE")
                                << QStringLiteral("/wp-json/wp/v2/pages/8")
                                << QByteArray(R"({"id":8,"status":"trash"})") << true;
    // An item whose type says page is still a post when it comes from the posts route.
    QTest::newRow("fetchPosts stays with posts")
        << "fetchPosts" << QByteArray("GET") << QStringLiteral("/wp-json/wp/v2/posts")
        << QByteArray(R"([{"id":8,"type":"page","parent":5}])") << false;
    QTest::newRow("fetchPost stays with posts")
        << "fetchPost" << QByteArray("GET") << QStringLiteral("/wp-json/wp/v2/posts/8")
        << QByteArray(R"({"id":8,"type":"page"})") << false;
    QTest::newRow("deletePost stays with posts")
        << "deletePost" << QByteArray("DELETE") << QStringLiteral("/wp-json/wp/v2/posts/8")
        << QByteArray(R"({"id":8,"status":"trash"})") << false;
}

void TestWordPressApiPosts::pageRequests_useThePagesRoute()
{
    QFETCH(QString, request);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, answer);
    QFETCH(bool, page);

    TestServer server;
    QVERIFY(server.listen());
    server.enqueue(TestServer::Response::json(200, answer));
    useServer(client, server);
    QSignalSpy posts(api(), &WordPressAPI::postsReceived);
    QSignalSpy pages(api(), &WordPressAPI::pagesReceived);

    ApiRequest *handle = nullptr;
    // Starts the call named in the row and keeps its request handle.
    if (request == QLatin1String("fetchPages"))
        handle = api()->fetchPages();
    else if (request == QLatin1String("fetchPage"))
        handle = api()->fetchPage(8);
    else if (request == QLatin1String("deletePage"))
        handle = api()->deletePage(8);
    else if (request == QLatin1String("fetchPosts"))
        handle = api()->fetchPosts();
    else if (request == QLatin1String("fetchPost"))
        handle = api()->fetchPost(8);
    else
        handle = api()->deletePost(8);
    QSignalSpy succeeded(handle, &ApiRequest::succeeded);
    QVERIFY(succeeded.wait());

    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(server.requests().at(0).method, method);
    QCOMPARE(server.requests().at(0).path, path);
    // Deletes are checked only for their method and path.
    if (request.startsWith(QLatin1String("delete")))
        return;
    // Names ending in s are listings, read from remotePosts; the single fetches are read from
    // remotePost.
    const ReplyParser::RemotePost remote = request.endsWith(QLatin1Char('s'))
        ? handle->remotePosts().value(0)
        : handle->remotePost();
    QCOMPARE(remote.type, page ? QStringLiteral("page") : QStringLiteral("post"));
    if (request.endsWith(QLatin1Char('s'))) {
        // The list goes out under its own signal, never mixed with the other.
        QCOMPARE(pages.size(), page ? 1 : 0);
        QCOMPARE(posts.size(), page ? 0 : 1);
        const Post mapped = (page ? pages : posts).at(0).at(0).value<QList<Post>>().value(0);
        QCOMPARE(mapped.getType(), page ? PostType::Page : PostType::Post);
        // The parent is read for both kinds; the menu order is checked only on pages.
        QCOMPARE(mapped.getParentId(), 5);
        if (page)
            QCOMPARE(mapped.getMenuOrder(), -2);
    }
}

void TestWordPressApiPosts::sendPage_bodyHasItsPlaceAndNothingOnlyPostsHave_data()
{
    QTest::addColumn<bool>("update");
    QTest::addColumn<int>("parent");
    QTest::addColumn<int>("menuOrder");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("place"); // the members beyond title, content, excerpt, date

    // A new page sends its parent and order as given.
    QTest::newRow("create under a parent")
        << false << 41 << 3 << QStringLiteral("/wp-json/wp/v2/pages")
        << QByteArray(R"("parent":41,"menu_order":3)");
    // A top-level page sends parent 0 and order 0 instead of leaving them out.
    QTest::newRow("update at the top level says so")
        << true << 0 << 0 << QStringLiteral("/wp-json/wp/v2/pages/12")
        << QByteArray(R"("parent":0,"menu_order":0)");
    // A negative order is passed through unchanged.
    QTest::newRow("update with a negative order")
        << true << 41 << -5 << QStringLiteral("/wp-json/wp/v2/pages/12")
        << QByteArray(R"("parent":41,"menu_order":-5)");
}

void TestWordPressApiPosts::sendPage_bodyHasItsPlaceAndNothingOnlyPostsHave()
{
    QFETCH(bool, update);
    QFETCH(int, parent);
    QFETCH(int, menuOrder);
    QFETCH(QString, path);
    QFETCH(QByteArray, place);

    TestServer server;
    QVERIFY(server.listen());
    // The reply's parent 41 and order 7 differ from what is sent, to show the returned page is
    // mapped from the reply.
    server.enqueue(TestServer::Response::json(update ? 200 : 201,
        R"({"id":12,"type":"page","parent":41,"menu_order":7,"status":"draft"})"));
    useServer(client, server);
    QSignalSpy done(api(), update ? &WordPressAPI::postUpdated : &WordPressAPI::postCreated);

    Post page(3, QStringLiteral("关于"), QStringLiteral("<p>内容</p>"), QString(),
        QDateTime(QDate(2024, 1, 2), QTime(3, 4)), QStringLiteral("Ann"), PostStatus::Draft);
    page.setType(PostType::Page);
    page.setRemoteId(12);
    page.setParentId(parent);
    page.setMenuOrder(menuOrder);
    // What only posts have stays here, even with names the site would have to make.
    page.setCategories({ QStringLiteral("新闻"), QStringLiteral("本地") });
    page.setTags({ QStringLiteral("local") });
    // Sticky and post format are absent from the expected body, while the comment status is sent.
    page.setSticky(true);
    page.setPostFormat(PostFormat::Aside);
    page.setCommentStatus(CommentStatus::Closed);
    if (update)
        api()->updatePost(page, known);
    else
        api()->createPost(page, known);
    QVERIFY(done.wait());

    // One request only: no term was created and no unstick went first.
    QCOMPARE(server.requestCount(), 1);
    const TestServer::Request request = server.requests().at(0);
    QCOMPARE(request.method, update ? QByteArray("PUT") : QByteArray("POST"));
    QCOMPARE(request.path, path);
    // The expected body has the page's text, status, comment status and place, and no categories,
    // tags, sticky or format; the empty excerpt is still sent as raw "".
    QJsonObject expected = QJsonDocument::fromJson(R"({"title":{"raw":"关于"},)"
                                                   R"("content":{"raw":"<p>内容</p>"},)"
                                                   R"("excerpt":{"raw":""},"status":"draft",)"
                                                   R"("comment_status":"closed",)"
        + place + "}")
                               .object();
    QVERIFY(!expected.isEmpty());
    expected.insert(QStringLiteral("date_gmt"),
        page.getPublishDate().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    QCOMPARE(QJsonDocument::fromJson(request.body).object(), expected);

    // Type, parent and order come from the reply: a page under 41 at order 7.
    const Post answered = done.at(0).at(0).value<Post>();
    QCOMPARE(answered.getType(), PostType::Page);
    QCOMPARE(answered.getParentId(), 41);
    QCOMPARE(answered.getMenuOrder(), 7);
}

QUILLMATE_TEST_MAIN(TestWordPressApiPosts)
#include "tst_wordpressapi_posts.moc"
