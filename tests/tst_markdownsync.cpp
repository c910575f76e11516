/*
 * Drives the sync engine against a local scripted server and checks three things. A Markdown post
 * goes out as its converted HTML but stays Markdown in the store. An HTML post goes out unchanged.
 * Text the site altered is kept beside the writer's text instead of replacing it. Each test starts
 * from a freshly initialized store file and a reset client. Send tests go through sendAndCapture,
 * which stores the post, queues one canned 201 answer, sends, and returns both the request body
 * the server saw and the row read back. Fetch tests queue answers for posts, categories and tags,
 * wait for fetchFinished, and inspect the stored rows.
 */
#include "api/wordpressapi.h"
#include "markdown/markdownconverter.h"
#include "storage/databasemanager.h"
#include "storetesting.h"
#include "sync/syncengine.h"
#include "testenv.h"
#include "testserver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtTest>

using StoreTesting::firstSite;

// A post's content and settings on their way to the site and back, through the sync engine
// against the scripted test server: a Markdown post goes out as HTML and stays Markdown here,
// a fetch never turns the site's HTML into the post's text behind the writer's back, and the
// post's settings go out only when set.
class TestMarkdownSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void send_markdownPost_sendsItsHtmlAndKeepsTheMarkdown_data();
    void send_markdownPost_sendsItsHtmlAndKeepsTheMarkdown();
    void send_htmlPost_goesByteForByte();
    void send_siteChangedTheText_keepsTheWritersText_data();
    void send_siteChangedTheText_keepsTheWritersText();
    void fetch_markdownPost_data();
    void fetch_markdownPost();

    void send_postSettings_goOnlyWhenSet_data();
    void send_postSettings_goOnlyWhenSet();
    void send_stickyWithPassword_isRefusedAndNothingSent();
    void fetch_postSettings_areStored();

private:
    // Sends post (stored first) and returns the JSON body the site got; the row is then in
    // *stored.
    QJsonObject sendAndCapture(Post post, const QByteArray &answer, Post *stored);

    // Handed to useServer together with each test's server, and reset in both init and cleanup so
    // a client set up in one test is not carried into the next.
    std::unique_ptr<WordPressAPI> client;
    // All tests share this one instance, which init closes and initializes again around the
    // deletion of storeFile().
    static DatabaseManager *store() { return DatabaseManager::instance(); }
};

namespace {

// The route enqueueFetch scripts for the post list.
const QString postsPath = QStringLiteral("/wp-json/wp/v2/posts");

// The file init deletes between tests; the organization and application names set in initTestCase
// decide the directory.
QString storeFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/quillmate.db");
}

// Compact serialization used for the canned answers the server returns.
QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A post as the site answers in the edit context, with the content given.
QJsonObject sitePost(int id, const QString &content)
{
    // The content and title are given under "raw", which is the member sentContent reads and the
    // fetch tests compare against; categories and tags are empty arrays.
    return QJsonObject { { "id", id }, { "date", "2024-05-06T07:08:09" },
        { "modified_gmt", "2024-05-06T07:08:09" }, { "title", QJsonObject { { "raw", "标题" } } },
        { "content", QJsonObject { { "raw", content } } },
        { "excerpt", QJsonObject { { "raw", "" } } }, { "status", "publish" },
        { "categories", QJsonArray() }, { "tags", QJsonArray() } };
}

Post markdownPost(const QString &markdown)
{
    // Every post built here is Published and Markdown; tests that need HTML switch the format
    // afterwards with setContentFormat.
    Post post(-1, QStringLiteral("标题"), markdown, QString(),
        QDateTime(QDate(2024, 3, 5), QTime(9, 30)), QStringLiteral("林小笺"),
        PostStatus::Published);
    post.setContentFormat(ContentFormat::Markdown);
    return post;
}

void enqueueFetch(TestServer &server, const QList<QJsonObject> &posts)
{
    QJsonArray list;
    for (const QJsonObject &post : posts)
        list.append(post);
    // Queues one answer on each of the three routes the fetch tests script: the given posts as an
    // array, then empty arrays for categories and tags.
    server.enqueueFor(postsPath,
        TestServer::Response::json(200, QJsonDocument(list).toJson(QJsonDocument::Compact)));
    server.enqueueFor(
        QStringLiteral("/wp-json/wp/v2/categories"), TestServer::Response::json(200, "[]"));
    server.enqueueFor(QStringLiteral("/wp-json/wp/v2/tags"), TestServer::Response::json(200, "[]"));
}

QJsonObject bodyOf(const TestServer::Request &request)
{
    // A body that is not a JSON object parses to an empty object, so a missing or broken request
    // compares as empty rather than crashing.
    return QJsonDocument::fromJson(request.body).object();
}

QString sentContent(const QJsonObject &body)
{
    // A missing content or raw member yields an empty string, so the empty object returned by a
    // failed sendAndCapture makes content comparisons fail cleanly.
    return body.value("content").toObject().value("raw").toString();
}

} // namespace

// QStandardPaths::AppDataLocation is built from these two names, so they must be set before
// storeFile() is first used in init.
void TestMarkdownSync::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));
}

void TestMarkdownSync::init()
{
    // The store is closed first so that the file is no longer held by a connection when it is
    // removed and initialized again.
    store()->close();
    QFile::remove(storeFile());
    QVERIFY(store()->initialize());
    client.reset();
}

void TestMarkdownSync::cleanup()
{
    client.reset();
}

// Every early return yields an empty object and leaves *stored untouched, so the caller's
// comparisons fail instead of reading half-finished state.
QJsonObject TestMarkdownSync::sendAndCapture(Post post, const QByteArray &answer, Post *stored)
{
    TestServer server;
    if (!server.listen())
        return {};
    useServer(client, server);
    // Exactly one answer is queued, matching the single request the check below insists on.
    server.enqueue(TestServer::Response::json(201, answer));
    // The post must be saved before sending: post.getId() is read afterwards to reread the row.
    if (!store()->savePost(firstSite, post))
        return {};
    SyncEngine engine(client.get(), store(), firstSite);
    QSignalSpy sent(&engine, &SyncEngine::postSent);
    QSignalSpy failed(&engine, &SyncEngine::sendFailed);
    // The second argument is the value sendFailed reports back, as the refusal test checks with 9.
    engine.send(post, 1);
    // QSignalSpy::wait gives up after its default timeout; a second request, or none, also counts
    // as failure.
    if (!sent.wait() || server.requestCount() != 1)
        return {};
    *stored = store()->getPostById(post.getId());
    return bodyOf(server.requests().constFirst());
}

void TestMarkdownSync::send_markdownPost_sendsItsHtmlAndKeepsTheMarkdown_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("html");

    // Each row pairs the Markdown with the exact HTML expected on the wire, trailing newlines
    // included, and the server echoes that HTML back so the site holds what was sent.
    QTest::newRow("headings") << "# 一级\n\n## 二级 ##\n"
                              << "<h1>一级</h1>\n<h2>二级</h2>\n";
    QTest::newRow("nested lists") << "- 苹果\n  1. 红\n  2. 绿\n- 梨\n"
                                  << "<ul>\n<li>苹果<ol>\n<li>红</li>\n<li>绿</li>\n</ol>\n"
                                     "</li>\n<li>梨</li>\n</ul>\n";
    QTest::newRow("task list") << "- [x] 写完\n- [ ] 发布\n"
                               << "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" "
                                  "class=\"task-list-item-checkbox\" disabled checked>写完</li>\n"
                                  "<li class=\"task-list-item\"><input type=\"checkbox\" "
                                  "class=\"task-list-item-checkbox\" disabled>发布</li>\n</ul>\n";
    QTest::newRow("table") << "| 名称 | 数量 |\n|:--|--:|\n| 笔 | 2 |\n"
                           << "<table>\n<thead>\n<tr>\n<th align=\"left\">名称</th>\n"
                              "<th align=\"right\">数量</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
                              "<td align=\"left\">笔</td>\n<td align=\"right\">2</td>\n</tr>\n"
                              "</tbody>\n</table>\n";
    // Inside a fenced block <, > and & are escaped, and the <br> stays text rather than markup.
    QTest::newRow("code fence with <")
        << "```cpp\nif (a < b && c > d)\n    <br>\n```\n"
        << "<pre><code class=\"language-cpp\">if (a &lt; b &amp;&amp; "
           "c &gt; d)\n    &lt;br&gt;\n</code></pre>\n";
    QTest::newRow("Chinese with emphasis and strikethrough")
        << "中文段落，**加粗**、*强调*和~~删除~~。\n第二行"
        << "<p>中文段落，<strong>加粗</strong>、<em>强调</em>和<del>删除</del>。\n第二行</p>\n";
    QTest::newRow("link") << "见[文档](https://example.org/a?b=1&c=2 \"说明\")。"
                          << "<p>见<a href=\"https://example.org/a?b=1&amp;c=2\" "
                             "title=\"说明\">文档</a>。</p>\n";
    // The non-ASCII file name in the image path comes out percent-encoded in src.
    QTest::newRow("image") << "![一张图](/wp-content/uploads/猫.png)"
                           << "<p><img src=\"/wp-content/uploads/%E7%8C%AB.png\" "
                              "alt=\"一张图\"></p>\n";
    // A bare web address becomes a link whose text is the address itself.
    QTest::newRow("bare address")
        << "访问 https://example.org 吧"
        << "<p>访问 <a href=\"https://example.org\">https://example.org</a> "
           "吧</p>\n";
    // A raw HTML block written in the Markdown passes through unchanged.
    QTest::newRow("HTML written inside") << "<div class=\"note\">\n注意\n</div>\n"
                                         << "<div class=\"note\">\n注意\n</div>\n";
}

// The row keeps the Markdown and the hash of the HTML that was sent. Because the answer carries
// the same HTML, no site edit is marked, and the remote id 70 is taken from the answer.
void TestMarkdownSync::send_markdownPost_sendsItsHtmlAndKeepsTheMarkdown()
{
    QFETCH(QString, markdown);
    QFETCH(QString, html);

    Post stored;
    const QJsonObject body
        = sendAndCapture(markdownPost(markdown), json(sitePost(70, html)), &stored);

    QCOMPARE(sentContent(body), html);
    QCOMPARE(stored.getContent(), markdown);
    QCOMPARE(stored.getContentFormat(), ContentFormat::Markdown);
    QCOMPARE(stored.getSentHtmlHash(), MarkdownConverter::htmlHash(html));
    QVERIFY(!stored.hasSiteEdit());
    QCOMPARE(stored.getRemoteId(), 70);
}

// The text contains CRLF, HTML comments and asterisks that look like Markdown emphasis; as an HTML
// post it must reach the site with none of them touched, and no sent-HTML hash is kept.
void TestMarkdownSync::send_htmlPost_goesByteForByte()
{
    const QString blocks = QStringLiteral(
        "<!-- wp:paragraph {\"align\":\"center\"} -->\r\n<p class=\"has-text-align-center\">"
        "居中 &amp; *不是Markdown*</p>\n<!-- /wp:paragraph -->\n\n<!-- wp:separator /-->");
    Post post = markdownPost(blocks);
    post.setContentFormat(ContentFormat::Html);
    Post stored;
    const QJsonObject body = sendAndCapture(post, json(sitePost(71, blocks)), &stored);

    QCOMPARE(sentContent(body), blocks);
    QCOMPARE(stored.getContent(), blocks);
    QCOMPARE(stored.getContentFormat(), ContentFormat::Html);
    QVERIFY(stored.getSentHtmlHash().isEmpty());
}

// In each row the server answers with content that differs from what was sent, as a site that
// strips some markup would.
void TestMarkdownSync::send_siteChangedTheText_keepsTheWritersText_data()
{
    QTest::addColumn<ContentFormat>("format");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("siteKept");

    QTest::newRow("HTML post, script stripped")
        << ContentFormat::Html << "<p>看</p><script>alert(1)</script>"
        << "<p>看</p>alert(1)";
    QTest::newRow("Markdown post, iframe stripped")
        << ContentFormat::Markdown << "看\n\n<iframe src=\"https://v.example/1\"></iframe>\n"
        << "<p>看</p>\n\n";
}

void TestMarkdownSync::send_siteChangedTheText_keepsTheWritersText()
{
    QFETCH(ContentFormat, format);
    QFETCH(QString, written);
    QFETCH(QString, siteKept);

    // markdownPost is only a starting point here; the row's format replaces its Markdown setting.
    Post post = markdownPost(written);
    post.setContentFormat(format);
    Post stored;
    sendAndCapture(post, json(sitePost(72, siteKept)), &stored);

    // The writer decides whether the site's version replaces the text; until then it stays,
    // with the site's text beside it.
    QCOMPARE(stored.getContent(), written);
    QCOMPARE(stored.getContentFormat(), format);
    QVERIFY(stored.hasSiteEdit());
    QCOMPARE(stored.getSiteEditedHtml(), siteKept);
    // A Markdown post knows the HTML the site holds, so the next fetch is no edit on the site.
    QCOMPARE(stored.getSentHtmlHash(),
        format == ContentFormat::Markdown ? MarkdownConverter::htmlHash(siteKept) : QByteArray());
}

// Columns: the post's format, whether a sent-HTML hash exists, whether a site edit was already
// marked, the site's HTML, and the content and mark expected after the fetch.
void TestMarkdownSync::fetch_markdownPost_data()
{
    QTest::addColumn<ContentFormat>("format");
    QTest::addColumn<bool>("sentBefore");
    QTest::addColumn<bool>("markedBefore");
    QTest::addColumn<QString>("siteHtml");
    QTest::addColumn<QString>("expectedContent");
    QTest::addColumn<QString>("expectedSiteEdit"); // null: no mark

    const QString markdown = QStringLiteral("# 标题\n\n正文");
    const QString html = QStringLiteral("<h1>标题</h1>\n<p>正文</p>\n");
    // With a hash of the sent HTML the site's HTML is compared against it: an equal hash means no
    // edit, and any difference is marked while the Markdown stays. The emptied row expects a mark
    // holding "", which is not null, so the mark is still required.
    QTest::newRow("Markdown, site holds what was sent")
        << ContentFormat::Markdown << true << false << html << markdown << QString();
    QTest::newRow("Markdown, edited on the site")
        << ContentFormat::Markdown << true << false << html + "<p>站点上加的</p>" << markdown
        << html + "<p>站点上加的</p>";
    QTest::newRow("Markdown, emptied on the site")
        << ContentFormat::Markdown << true << false << "" << markdown << "";
    // Without a stored hash there is nothing to compare with, so even HTML identical to the
    // conversion is marked as a site edit.
    QTest::newRow("Markdown, never sent: nothing to compare with")
        << ContentFormat::Markdown << false << false << html << markdown << html;
    // An unmarked HTML post simply takes the site's content as its text.
    QTest::newRow("HTML, edited on the site")
        << ContentFormat::Html << false << false << "<p>站点上的</p>"
        << "<p>站点上的</p>" << QString();
    // The site stripped a script on the last send and the writer has not chosen yet.
    QTest::newRow("HTML, marked, site keeps its version")
        << ContentFormat::Html << false << true << "<p>站点上的</p>" << html << "<p>站点上的</p>";
    // Once the site holds exactly the local text, the earlier mark is cleared.
    QTest::newRow("HTML, marked, site now holds the local text")
        << ContentFormat::Html << false << true << html << html << QString();
}

void TestMarkdownSync::fetch_markdownPost()
{
    QFETCH(ContentFormat, format);
    QFETCH(bool, sentBefore);
    QFETCH(bool, markedBefore);
    QFETCH(QString, siteHtml);
    QFETCH(QString, expectedContent);
    QFETCH(QString, expectedSiteEdit);

    // Remote id 80 ties this local row to the fetched post 80, so the fetch updates it instead of
    // adding a new row.
    Post local = markdownPost(QStringLiteral("# 标题\n\n正文"));
    local.setContentFormat(format);
    // For HTML posts the content is set to the HTML string, so the last data row finds the site
    // holding the local text.
    if (format == ContentFormat::Html)
        local.setContent(QStringLiteral("<h1>标题</h1>\n<p>正文</p>\n"));
    local.setRemoteId(80);
    if (markedBefore)
        local.setSiteEditedHtml(QStringLiteral("<p>上次的</p>"));
    if (sentBefore)
        local.setSentHtmlHash(
            MarkdownConverter::htmlHash(QStringLiteral("<h1>标题</h1>\n<p>正文</p>\n")));
    QVERIFY(store()->savePost(firstSite, local));

    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    enqueueFetch(server, { sitePost(80, siteHtml) });
    SyncEngine engine(client.get(), store(), firstSite);
    QSignalSpy finished(&engine, &SyncEngine::fetchFinished);
    engine.fetch();
    QVERIFY(finished.wait());

    const Post row = store()->getPostById(local.getId());
    QCOMPARE(row.getContent(), expectedContent);
    QCOMPARE(row.getContentFormat(), format);
    // A null expectedSiteEdit means no mark; a non-null one, even empty, means a mark with that
    // exact text.
    QCOMPARE(row.hasSiteEdit(), !expectedSiteEdit.isNull());
    if (!expectedSiteEdit.isNull())
        QCOMPARE(row.getSiteEditedHtml(), expectedSiteEdit);
    // The fetch must leave the sent-HTML hash as it was, whether it was set or not.
    QCOMPARE(row.getSentHtmlHash(), local.getSentHtmlHash());
}

// Each row lists exactly the settings members the request body must carry; any setting never set
// must be absent from the body.
void TestMarkdownSync::send_postSettings_goOnlyWhenSet_data()
{
    QTest::addColumn<Post>("post");
    QTest::addColumn<QJsonObject>("expected"); // the settings' members of the body, no others

    const Post plain = markdownPost(QStringLiteral("正文"));
    QTest::newRow("nothing set") << plain << QJsonObject();

    Post all = plain;
    all.setSlug(QStringLiteral("zhong-wen-biao-ti"));
    all.setSticky(true);
    all.setCommentStatus(CommentStatus::Closed);
    all.setPostFormat(PostFormat::Aside);
    QTest::newRow("every one set")
        << all
        << QJsonObject { { "slug", "zhong-wen-biao-ti" }, { "sticky", true },
               { "comment_status", "closed" }, { "format", "aside" } };

    // Settings set back to their default values still go out, so a site value can be cleared.
    // Being unset differs from being set to false, empty, open or standard.
    Post cleared = plain;
    cleared.setSticky(false);
    cleared.setPassword(QStringLiteral(""));
    cleared.setCommentStatus(CommentStatus::Open);
    cleared.setPostFormat(PostFormat::Standard);
    QTest::newRow("set back to none")
        << cleared
        << QJsonObject { { "sticky", false }, { "password", "" }, { "comment_status", "open" },
               { "format", "standard" } };

    Post locked = plain;
    locked.setPassword(QStringLiteral("芝麻开门"));
    QTest::newRow("password") << locked << QJsonObject { { "password", "芝麻开门" } };
}

// Only the five settings members are copied out of the body, so title, content and other members
// do not affect the comparison.
void TestMarkdownSync::send_postSettings_goOnlyWhenSet()
{
    QFETCH(Post, post);
    QFETCH(QJsonObject, expected);

    Post stored;
    const QJsonObject body = sendAndCapture(post, json(sitePost(73, "<p>正文</p>\n")), &stored);

    QJsonObject settings;
    for (const char *name : { "slug", "sticky", "password", "comment_status", "format" }) {
        if (body.contains(QLatin1String(name)))
            settings.insert(QLatin1String(name), body.value(QLatin1String(name)));
    }
    QCOMPARE(settings, expected);
}

// A sticky post that also has a password is refused before any request. sendFailed carries the tag
// 9 and a one-message list, and the server receives nothing.
void TestMarkdownSync::send_stickyWithPassword_isRefusedAndNothingSent()
{
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    Post post = markdownPost(QStringLiteral("正文"));
    post.setSticky(true);
    post.setPassword(QStringLiteral("pw"));
    QVERIFY(store()->savePost(firstSite, post));
    SyncEngine engine(client.get(), store(), firstSite);
    QSignalSpy failed(&engine, &SyncEngine::sendFailed);

    engine.send(post, 9);
    QVERIFY(failed.wait());

    QCOMPARE(failed.constFirst().at(0).value<quint64>(), quint64(9));
    QCOMPARE(failed.constFirst().at(1).toStringList(),
        QStringList { QStringLiteral("置顶文章不能设置密码，站点会拒绝这次更新。"
                                     "请取消置顶或清除密码后再同步。") });
    QCOMPARE(server.requestCount(), 0);
}

// Two fetched posts with the same settings members. The first has valid values plus a
// wp:action-sticky link. The second has values of the wrong type or outside the known set.
void TestMarkdownSync::fetch_postSettings_areStored()
{
    TestServer server;
    QVERIFY(server.listen());
    useServer(client, server);
    QJsonObject granted = sitePost(90, "<p>甲</p>");
    // Stored decoded, as the comparison with the plain characters below shows.
    granted.insert("slug", "%e4%b8%ad%e6%96%87");
    granted.insert("sticky", true);
    granted.insert("password", "");
    granted.insert("comment_status", "closed");
    granted.insert("format", "gallery");
    // The presence of this link is what makes getStickyAllowed true for the first post and false
    // for the second, which lacks it.
    granted.insert("_links",
        QJsonObject { { "wp:action-sticky", QJsonArray { QJsonObject { { "href", "x" } } } } });
    QJsonObject odd = sitePost(91, "<p>乙</p>");
    odd.insert("slug", "zhong-wen");
    odd.insert("sticky", "yes");
    odd.insert("password", "秘密");
    odd.insert("comment_status", "maybe");
    odd.insert("format", "poem");
    enqueueFetch(server, { granted, odd });
    SyncEngine engine(client.get(), store(), firstSite);
    QSignalSpy finished(&engine, &SyncEngine::fetchFinished);
    engine.fetch();
    QVERIFY(finished.wait());

    const Post first = store()->getPostById(store()->findPostIdByRemoteId(firstSite, 90));
    QCOMPARE(first.getSlug(), QStringLiteral("中文"));
    QCOMPARE(first.getSticky(), std::optional<bool>(true));
    QCOMPARE(first.getPassword(), std::optional<QString>(QStringLiteral("")));
    QCOMPARE(first.getCommentStatus(), CommentStatus::Closed);
    QCOMPARE(first.getPostFormat(), PostFormat::Gallery);
    QVERIFY(first.getStickyAllowed());
    // A post that arrives from the site, not written here, is stored as HTML.
    QCOMPARE(first.getContentFormat(), ContentFormat::Html);

    // What the site sent in another shape is not taken for a value.
    const Post second = store()->getPostById(store()->findPostIdByRemoteId(firstSite, 91));
    QCOMPARE(second.getSlug(), QStringLiteral("zhong-wen"));
    QVERIFY(!second.getSticky());
    QCOMPARE(second.getPassword(), std::optional<QString>(QStringLiteral("秘密")));
    QCOMPARE(second.getCommentStatus(), CommentStatus::Unset);
    QCOMPARE(second.getPostFormat(), PostFormat::Unset);
    QVERIFY(!second.getStickyAllowed());
}

QUILLMATE_TEST_MAIN(TestMarkdownSync)
#include "tst_markdownsync.moc"
