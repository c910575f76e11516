/*
 * End-to-end tests that drive the sync engine against a live WordPress sandbox and check post
 * fields both on the site and in the local store. Each test saves a post, sends it through a
 * SyncEngine with the SandboxSync helpers, and reads the site's JSON view of the post. It then
 * fetches from the site and finds the stored row again by remote id. The sandbox is started once
 * per run, renewed before each test function and stopped at the end. The fixture's site, client
 * and engine are references into the sandbox. One test builds a second engine with author
 * credentials on the same store and site.
 */
#include "api/wordpressapi.h"
#include "markdown/markdownconverter.h"
#include "slug/slugsuggester.h"
#include "storage/databasemanager.h"
#include "storetesting.h"
#include "sync/removedmarkup.h"
#include "sync/syncengine.h"
#include "testenv.h"
#include "testserver.h"
#include "sandboxsync.h"
#include "wordpresssandbox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using StoreTesting::firstSite;

// A post's content format and settings on a real WordPress site: a Markdown post reaches the
// site as HTML and comes back as Markdown, an edit on the site is noticed rather than taken
// over the Markdown, a script the site strips for an author is told, block markup goes and
// comes back byte for byte, and the post's slug, comments and the sticky-with-password rule
// hold on the site.
class TestE2eFields : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void markdownPost_siteHoldsTheHtml_andFetchingLeavesTheMarkdown();
    void markdownPost_editedOnTheSite_isMarkedNotOverwritten();
    void blockMarkup_goesAndComesBackByteForByte();
    void scriptStrippedForAnAuthor_isKeptAsTheSitesVersionAndTold();
    void chineseTitle_pinyinSlugArrives_andClosedCommentsArriveClosed();
    void stickyWithPassword_isRefusedBeforeSending();
    void stickyPost_unstuckAndGivenAPasswordInOneSync_arrivesSo();

private:
    // Returns the site's JSON view of the post with this remote id, through the sandbox's posts
    // collection; tests read raw content, slug, comment status, sticky and password from it.
    QJsonObject editView(int postId) const;
    // Fetches from the site and returns the stored post with this remote id; tests compare its
    // local id with the synced one to show the fetch updated the same row.
    Post fetchAndFind(int remoteId);
    // Sends as the window does; the stored row, id -1 when no answer came.
    Post sync(SyncEngine &through, const Post &post);
    // Builds an unsaved published post dated a day before now in the given content format; callers
    // must save it to the store before syncing.
    Post newPost(const QString &title, const QString &content, ContentFormat format) const;

    // Declared before the three references below, so it is constructed before they bind to its
    // members.
    SandboxSync sandbox;
    WordPressSandbox &site = sandbox.site;
    std::unique_ptr<WordPressAPI> &client = sandbox.client;
    std::unique_ptr<SyncEngine> &engine = sandbox.engine;
    DatabaseManager *store() const { return DatabaseManager::instance(); }
};

namespace {

// Sixty seconds in milliseconds, the wait for sendFailed in the sticky-with-password test.
constexpr int siteTimeout = 60 * 1000;

// A missing content object or raw key yields an empty string, so a comparison with it fails rather
// than crashing.
QString rawContent(const QJsonObject &post)
{
    return post.value(QLatin1String("content")).toObject().value(QLatin1String("raw")).toString();
}

} // namespace

void TestE2eFields::initTestCase()
{
    // Stops the whole run with the sandbox's error text if the site cannot be started.
    QVERIFY2(sandbox.start(), qPrintable(sandbox.errorString()));
}

void TestE2eFields::init()
{
    // Client and engine are references to the sandbox's unique_ptr members, so whatever renew
    // leaves in them is what the next test uses.
    sandbox.renew();
}

void TestE2eFields::cleanupTestCase()
{
    // Shutdown is checked as well, so a sandbox that fails to stop fails the run.
    QVERIFY2(sandbox.stop(), qPrintable(sandbox.errorString()));
}

QJsonObject TestE2eFields::editView(int postId) const
{
    return sandbox.editView(QStringLiteral("posts"), postId);
}

Post TestE2eFields::fetchAndFind(int remoteId)
{
    return sandbox.fetchAndFind(remoteId);
}

Post TestE2eFields::sync(SyncEngine &through, const Post &post)
{
    return sandbox.sync(post, &through);
}

Post TestE2eFields::newPost(
    const QString &title, const QString &content, ContentFormat format) const
{
    Post post(-1, title, content, QString(), QDateTime::currentDateTime().addDays(-1), QString(),
        PostStatus::Published);
    post.setContentFormat(format);
    return post;
}

void TestE2eFields::markdownPost_siteHoldsTheHtml_andFetchingLeavesTheMarkdown()
{
    // Heading, table with a literal less-than sign, fenced code with comparison operators, a link
    // and an image, so characters that need HTML escaping pass through the converter.
    const QString markdown = QStringLiteral(
        "## 小结\n\n| 项 | 值 |\n|---|---|\n| a < b | 是 |\n\n```\nx < y && y > z\n```\n\n"
        "- [链接](https://example.org/)\n- ![图](https://example.org/a.png)\n");
    Post post = newPost(QStringLiteral("Markdown 文章"), markdown, ContentFormat::Markdown);
    QVERIFY(store()->savePost(firstSite, post));

    const Post stored = sync(*engine, post);
    QVERIFY(stored.getId() > 0);
    // The expected site text is the converter's own output; the result is dereferenced directly,
    // so conversion must succeed for this input.
    const QString html = *MarkdownConverter::toHtml(markdown);
    QCOMPARE(rawContent(editView(stored.getRemoteId())), html);
    // Locally the post keeps its Markdown, while the hash of the HTML that was sent is recorded
    // with it.
    QCOMPARE(stored.getContent(), markdown);
    QCOMPARE(stored.getSentHtmlHash(), MarkdownConverter::htmlHash(html));

    const Post fetched = fetchAndFind(stored.getRemoteId());
    QCOMPARE(fetched.getId(), stored.getId());
    QCOMPARE(fetched.getContent(), markdown);
    QCOMPARE(fetched.getContentFormat(), ContentFormat::Markdown);
    // The site still holds exactly the sent HTML, so the fetch flags no site edit and keeps the
    // Markdown.
    QVERIFY(!fetched.hasSiteEdit());
}

void TestE2eFields::markdownPost_editedOnTheSite_isMarkedNotOverwritten()
{
    const QString markdown = QStringLiteral("原来的 *Markdown*");
    Post post = newPost(QStringLiteral("站点上改过"), markdown, ContentFormat::Markdown);
    QVERIFY(store()->savePost(firstSite, post));
    const Post stored = sync(*engine, post);
    QVERIFY(stored.getId() > 0);

    const QString edited = QStringLiteral("<p>在站点上改写的</p>");
    // The edit goes straight to the REST endpoint, bypassing the engine, and must be accepted with
    // status 200.
    QCOMPARE(site.post(QStringLiteral("wp/v2/posts/%1").arg(stored.getRemoteId()),
                     QJsonDocument(QJsonObject { { "content", edited } }))
                 .status,
        200);

    const Post fetched = fetchAndFind(stored.getRemoteId());
    // The fetch keeps the local Markdown and format and records the site's HTML separately as the
    // site edit.
    QCOMPARE(fetched.getContent(), markdown);
    QCOMPARE(fetched.getContentFormat(), ContentFormat::Markdown);
    QVERIFY(fetched.hasSiteEdit());
    QCOMPARE(fetched.getSiteEditedHtml(), edited);
}

void TestE2eFields::blockMarkup_goesAndComesBackByteForByte()
{
    // Block comments with JSON attributes, an escaped ampersand and asterisks that Markdown would
    // read as emphasis; in Html format these must reach the site unchanged.
    const QString blocks = QStringLiteral(
        "<!-- wp:heading {\"level\":3} -->\n<h3 class=\"wp-block-heading\">标题</h3>\n"
        "<!-- /wp:heading -->\n\n<!-- wp:paragraph -->\n<p>甲 &amp; 乙 *不是强调*</p>\n"
        "<!-- /wp:paragraph -->\n\n<!-- wp:separator -->\n<hr class=\"wp-block-separator\"/>\n"
        "<!-- /wp:separator -->");
    Post post = newPost(QStringLiteral("区块"), blocks, ContentFormat::Html);
    QVERIFY(store()->savePost(firstSite, post));
    const Post stored = sync(*engine, post);
    QVERIFY(stored.getId() > 0);
    QCOMPARE(rawContent(editView(stored.getRemoteId())), blocks);
    // No site edit is flagged right after sending, since the site stored the same bytes.
    QVERIFY(!stored.hasSiteEdit());

    const Post fetched = fetchAndFind(stored.getRemoteId());
    QCOMPARE(fetched.getContent(), blocks);
    QVERIFY(!fetched.hasSiteEdit());
}

void TestE2eFields::scriptStrippedForAnAuthor_isKeptAsTheSitesVersionAndTold()
{
    // An author may publish, but not post unfiltered HTML.
    const WordPressSandbox::Reply user = site.post(QStringLiteral("wp/v2/users"),
        QJsonDocument(QJsonObject { { "username", "author1" }, { "email", "author1@example.com" },
            { "password", "Author-pass-1234" }, { "roles", QJsonArray { "author" } } }));
    QCOMPARE(user.status, 201);
    // The new user's id is needed to create its application password.
    const int userId = user.json().object().value(QLatin1String("id")).toInt();
    const WordPressSandbox::Reply password
        = site.post(QStringLiteral("wp/v2/users/%1/application-passwords").arg(userId),
            QJsonDocument(QJsonObject { { "name", "quillmate" } }));
    QCOMPARE(password.status, 201);
    std::unique_ptr<WordPressAPI> author;
    // The client built here logs in as the author; the engine on it shares the store and first
    // site with the main engine.
    useSite(author, site.url(), QStringLiteral("author1"),
        password.json().object().value(QLatin1String("password")).toString());
    SyncEngine authorEngine(author.get(), store(), firstSite);

    const QString written
        = QStringLiteral("<p>看这里</p>\n<script>alert(\"hi\")</script>\n<p>结束</p>");
    Post post = newPost(QStringLiteral("脚本"), written, ContentFormat::Html);
    QVERIFY(store()->savePost(firstSite, post));
    const Post stored = sync(authorEngine, post);
    QVERIFY(stored.getId() > 0);

    const QString siteText = rawContent(editView(stored.getRemoteId()));
    // The site's text is printed in the failure message if any script tag survived.
    QVERIFY2(!siteText.contains(QLatin1String("<script")), qPrintable(siteText));
    // The local content stays as written, while the site's stripped version is kept as the site
    // edit.
    QCOMPARE(stored.getContent(), written);
    QVERIFY(stored.hasSiteEdit());
    QCOMPARE(stored.getSiteEditedHtml(), siteText);
    // Comparing written and site text must find only the opening and closing script tags removed,
    // with no other changes flagged.
    const RemovedMarkup::Result removed = RemovedMarkup::between(written, siteText);
    QCOMPARE(removed.removed, (QStringList { "<script>", "</script>" }));
    QVERIFY(!removed.otherChanges);
}

void TestE2eFields::chineseTitle_pinyinSlugArrives_andClosedCommentsArriveClosed()
{
    const QString title = QStringLiteral("中文标题的文章");
    Post post = newPost(title, QStringLiteral("<p>正文</p>"), ContentFormat::Html);
    // The slug comes from SlugSuggester; for this seven-character title the site must hold seven
    // hyphen-joined syllables.
    post.setSlug(SlugSuggester::suggest(title));
    post.setCommentStatus(CommentStatus::Closed);
    post.setPostFormat(PostFormat::Aside);
    QVERIFY(store()->savePost(firstSite, post));

    const Post stored = sync(*engine, post);
    QVERIFY(stored.getId() > 0);
    const QJsonObject onSite = editView(stored.getRemoteId());
    QCOMPARE(onSite.value(QLatin1String("slug")).toString(),
        QStringLiteral("zhong-wen-biao-ti-de-wen-zhang"));
    // Closed comments set locally must arrive as the site's closed comment status.
    QCOMPARE(onSite.value(QLatin1String("comment_status")).toString(), QStringLiteral("closed"));

    const Post fetched = fetchAndFind(stored.getRemoteId());
    QCOMPARE(fetched.getSlug(), QStringLiteral("zhong-wen-biao-ti-de-wen-zhang"));
    QCOMPARE(fetched.getCommentStatus(), CommentStatus::Closed);
    // The administrator may make posts sticky, and the site says so.
    QVERIFY(fetched.getStickyAllowed());
    // Not sticky is reported as false, not as an empty optional.
    QCOMPARE(fetched.getSticky(), std::optional<bool>(false));
}

void TestE2eFields::stickyWithPassword_isRefusedBeforeSending()
{
    // Counts posts on the site in any status, up to a hundred, so the refusal can be shown to
    // create nothing.
    const int before = site.get(QStringLiteral("wp/v2/posts?context=edit&status=any&per_page=100"))
                           .json()
                           .array()
                           .size();
    Post post
        = newPost(QStringLiteral("置顶加密码"), QStringLiteral("<p>正文</p>"), ContentFormat::Html);
    post.setSticky(true);
    post.setPassword(QStringLiteral("pw"));
    QVERIFY(store()->savePost(firstSite, post));
    QSignalSpy failed(engine.get(), &SyncEngine::sendFailed);

    // Sent directly instead of through the sync helper so the sendFailed signal can be watched.
    engine->send(post, 2);
    QVERIFY(failed.wait(siteTimeout));

    // The signal's second argument carries the user-facing messages; exactly this one is expected.
    QCOMPARE(failed.at(0).at(1).toStringList(),
        QStringList { QStringLiteral("置顶文章不能设置密码，站点会拒绝这次更新。"
                                     "请取消置顶或清除密码后再同步。") });
    QCOMPARE(site.get(QStringLiteral("wp/v2/posts?context=edit&status=any&per_page=100"))
                 .json()
                 .array()
                 .size(),
        before);
    // The stored row never gained a remote id, so nothing was linked to a site post.
    QVERIFY(!store()->getPostById(post.getId()).hasRemoteId());
}

void TestE2eFields::stickyPost_unstuckAndGivenAPasswordInOneSync_arrivesSo()
{
    Post post = newPost(QStringLiteral("先置顶后加密"), QStringLiteral("<p>正文</p>"),
        ContentFormat::Html);
    post.setSticky(true);
    QVERIFY(store()->savePost(firstSite, post));
    Post stored = sync(*engine, post);
    QVERIFY(stored.hasRemoteId());
    // The first sync must leave the post sticky on the site before the combined edit.
    QCOMPARE(editView(stored.getRemoteId()).value(QLatin1String("sticky")).toBool(), true);

    // One edit and one sync: no longer sticky, and a password.
    stored.setSticky(false);
    stored.setPassword(QStringLiteral("芝麻开门"));
    QVERIFY(store()->savePost(firstSite, stored));
    // Sticky is false in this edit, so the sticky-with-password refusal does not apply and both
    // changes go in one update.
    stored = sync(*engine, stored);
    QVERIFY(stored.hasRemoteId());
    const QJsonObject onSite = editView(stored.getRemoteId());
    QCOMPARE(onSite.value(QLatin1String("sticky")).toBool(), false);
    QCOMPARE(onSite.value(QLatin1String("password")).toString(), QStringLiteral("芝麻开门"));
    // The password is kept locally as well as on the site.
    QCOMPARE(stored.getPassword(), std::optional<QString>(QStringLiteral("芝麻开门")));
}

// The moc include follows because the Q_OBJECT class is declared in this source file.
QUILLMATE_TEST_MAIN(TestE2eFields)
#include "tst_e2e_fields.moc"
