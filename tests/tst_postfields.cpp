/*
 * Checks how DatabaseManager stores a post's content format, its site-edit data, its settings and
 * its page fields. The checks cover a save and read-back followed by an update, opening a file of
 * the older layout, copying a post to another site, and the recovery copy. init gives every test a
 * fresh data home and cleanup releases the manager, so each test opens either an empty store or a
 * file it wrote itself beforehand. compareFields is the one shared check, covering every one of
 * these fields.
 */
#include "storage/databasemanager.h"
#include "storage/recoverystore.h"
#include "storetesting.h"
#include "testenv.h"

#include <QtTest>

using StoreTesting::firstSite;

// The store's side of a post's content format and settings: every one survives a save and a
// read, a file of the previous layout opens with every post as it was, and a copy to another
// site takes the writer's settings but nothing the first site said.
class TestPostFields : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void saveAndRead_keepsEveryField_data();
    void saveAndRead_keepsEveryField();
    void previousLayout_opensWithEveryPostAsHtmlAndUnset();
    void copyToSite_takesTheWritersSettingsOnly();
    void recoveryCopy_keepsTheContentFormat();

private:
    // The store's file inside the fresh data home, under the organization and application names
    // set in initTestCase. Tests that write an old file before initialize must write it exactly
    // where the store will open.
    QString databasePath() const;
    std::unique_ptr<TestEnv::FreshDataHome> dataHome;
};

namespace {

// A new post (id -1) with heading-like text, created without choosing a content format; the first
// row of the save test names it plain HTML.
Post basePost()
{
    return Post(-1, QStringLiteral("标题"), QStringLiteral("# 正文"), QString(),
        QDateTime(QDate(2024, 3, 5), QTime(9, 30)), QStringLiteral("林"), PostStatus::Draft);
}

// The password is checked twice. The first check tells unset apart from set (an empty string
// counts as set). The second compares the values, using "-" only as a placeholder when a side has
// none.
void compareFields(const Post &read, const Post &written)
{
    QCOMPARE(read.getContent(), written.getContent());
    QCOMPARE(read.getContentFormat(), written.getContentFormat());
    QCOMPARE(read.getSentHtmlHash(), written.getSentHtmlHash());
    QCOMPARE(read.hasSiteEdit(), written.hasSiteEdit());
    QCOMPARE(read.getSiteEditedHtml(), written.getSiteEditedHtml());
    QCOMPARE(read.getSlug(), written.getSlug());
    QCOMPARE(read.getSticky(), written.getSticky());
    QCOMPARE(read.getPassword().has_value(), written.getPassword().has_value());
    QCOMPARE(read.getPassword().value_or(QStringLiteral("-")),
        written.getPassword().value_or(QStringLiteral("-")));
    QCOMPARE(read.getCommentStatus(), written.getCommentStatus());
    QCOMPARE(read.getPostFormat(), written.getPostFormat());
    QCOMPARE(read.getStickyAllowed(), written.getStickyAllowed());
    QCOMPARE(read.getType(), written.getType());
    QCOMPARE(read.getParentId(), written.getParentId());
    QCOMPARE(read.getMenuOrder(), written.getMenuOrder());
}

} // namespace

// Must run before any store opens, because databasePath expects the file to sit under these two
// names.
void TestPostFields::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));
}

void TestPostFields::init()
{
    // A new empty data home for each test, so no file or row carries over between tests.
    dataHome = std::make_unique<TestEnv::FreshDataHome>();
    QVERIFY(dataHome->isValid());
}

void TestPostFields::cleanup()
{
    // The manager is released before the data home goes, so the next test's instance() opens a
    // store in its own folder.
    DatabaseManager::release();
    dataHome.reset();
}

QString TestPostFields::databasePath() const
{
    return dataHome->path() + QStringLiteral("/Larkspire/Quillmate/quillmate.db");
}

void TestPostFields::saveAndRead_keepsEveryField_data()
{
    QTest::addColumn<Post>("post");

    QTest::newRow("HTML, nothing set") << basePost();

    Post markdown = basePost();
    markdown.setContentFormat(ContentFormat::Markdown);
    markdown.setSentHtmlHash(QByteArray(64, 'a'));
    markdown.setSiteEditedHtml(QStringLiteral("<p>站点上改的</p>"));
    QTest::newRow("Markdown, edited on the site") << markdown;

    // Keeps the Markdown fields but sets the site's edit to an empty string, to check that an
    // empty edit reads back with the same hasSiteEdit and text, not as no edit at all.
    Post emptied = markdown;
    emptied.setSiteEditedHtml(QStringLiteral(""));
    QTest::newRow("Markdown, emptied on the site") << emptied;

    Post settings = basePost();
    settings.setSlug(QStringLiteral("zhong-wen"));
    settings.setSticky(true);
    settings.setPassword(QStringLiteral("芝麻"));
    settings.setCommentStatus(CommentStatus::Closed);
    settings.setPostFormat(PostFormat::Quote);
    settings.setStickyAllowed(true);
    QTest::newRow("every setting") << settings;

    // These are values set to "none" (false, an empty password, Open, Standard), which must stay
    // distinct from unset when read back.
    Post cleared = basePost();
    cleared.setSticky(false);
    cleared.setPassword(QStringLiteral(""));
    cleared.setCommentStatus(CommentStatus::Open);
    cleared.setPostFormat(PostFormat::Standard);
    QTest::newRow("settings set to none") << cleared;

    Post page = basePost();
    page.setType(PostType::Page);
    page.setParentId(41);
    // A negative menu order must survive storage as it is.
    page.setMenuOrder(-3);
    page.setSlug(QStringLiteral("guan-yu"));
    QTest::newRow("page under a parent, ordered") << page;
}

void TestPostFields::saveAndRead_keepsEveryField()
{
    QFETCH(Post, post);
    DatabaseManager *store = DatabaseManager::instance();
    QVERIFY(store->initialize());

    // savePost gives the new post its id, which getPostById then reads back.
    QVERIFY(store->savePost(firstSite, post));
    compareFields(store->getPostById(post.getId()), post);

    // Saved again (an update), with everything back to unset.
    Post plain = basePost();
    plain.setId(post.getId());
    QVERIFY(store->savePost(firstSite, plain));
    compareFields(store->getPostById(post.getId()), plain);
}

void TestPostFields::previousLayout_opensWithEveryPostAsHtmlAndUnset()
{
    // Writes a posts table with none of the newer columns (format, site edit, settings, type,
    // parent, order), one site and user_version 1. The published post (status 1, remote id 5) and
    // the draft (status 0) both hold text that looks like Markdown.
    const QString failure = StoreTesting::writeFile(databasePath(),
        { QStringLiteral(
              "CREATE TABLE posts (id INTEGER PRIMARY KEY AUTOINCREMENT, remote_id INTEGER "
              "DEFAULT -1, title TEXT NOT NULL, content TEXT, excerpt TEXT, publish_date "
              "DATETIME, author TEXT, status INTEGER, featured_image_url TEXT, unsent_changes "
              "INTEGER DEFAULT 0, site_status TEXT, site_modified TEXT, featured_media INTEGER "
              "DEFAULT -1, site_featured_media INTEGER DEFAULT -1, site_id INTEGER NOT NULL "
              "DEFAULT 1)"),
            QStringLiteral("CREATE TABLE sites (id INTEGER PRIMARY KEY AUTOINCREMENT, address "
                           "TEXT NOT NULL DEFAULT '', username TEXT NOT NULL DEFAULT '', "
                           "display_name TEXT NOT NULL DEFAULT '')"),
            QStringLiteral("INSERT INTO sites (id) VALUES (1)"),
            QStringLiteral("INSERT INTO posts (title, content, status, remote_id, publish_date) "
                           "VALUES ('旧文章', '<p>**不是Markdown**</p>', 1, 5, "
                           "'2024-01-02T03:04:05.000Z')"),
            QStringLiteral("INSERT INTO posts (title, content, status) VALUES ('旧草稿', "
                           "'# 也不是', 0)"),
            QStringLiteral("PRAGMA user_version = 1") });
    // writeFile returns an error text, and an empty one means the file was written.
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    DatabaseManager *store = DatabaseManager::instance();
    QVERIFY(store->initialize());

    const QList<DatabaseManager::ListedPost> listed = store->listPosts(firstSite, false);
    QCOMPARE(listed.size(), 2);
    // Every item of an older file is a post: none is among the pages.
    QCOMPARE(store->countPosts(firstSite, DatabaseManager::PostList::Published), 1);
    QCOMPARE(store->countPosts(firstSite, DatabaseManager::PostList::Drafts), 1);
    QCOMPARE(store->countPosts(firstSite, DatabaseManager::PostList::Pages), 0);
    for (const DatabaseManager::ListedPost &entry : listed) {
        const Post post = store->getPostById(entry.id);
        QCOMPARE(post.getId(), entry.id);
        QCOMPARE(post.getType(), PostType::Post);
        QCOMPARE(post.getParentId(), 0);
        QCOMPARE(post.getMenuOrder(), 0);
        QCOMPARE(post.getContentFormat(), ContentFormat::Html);
        QVERIFY(!post.hasSiteEdit());
        // After the upgrade every new field reads as its unset value: type Post, parent and order
        // 0, HTML, and no slug, stickiness, password, comment status or format.
        QVERIFY(post.getSlug().isEmpty());
        QVERIFY(!post.getSticky());
        QVERIFY(!post.getPassword());
        QCOMPARE(post.getCommentStatus(), CommentStatus::Unset);
        QCOMPARE(post.getPostFormat(), PostFormat::Unset);
    }
    Post old = store->getPostById(store->findPostIdByRemoteId(firstSite, 5));
    // The upgrade leaves the text as it was; nothing is converted even though it looks like
    // Markdown.
    QCOMPARE(old.getContent(), QStringLiteral("<p>**不是Markdown**</p>"));
    // Saving Markdown to the upgraded row shows that the new column can be written and read, not
    // only its default.
    old.setContentFormat(ContentFormat::Markdown);
    QVERIFY(store->savePost(firstSite, old));
    QCOMPARE(store->getPostById(old.getId()).getContentFormat(), ContentFormat::Markdown);
}

void TestPostFields::copyToSite_takesTheWritersSettingsOnly()
{
    DatabaseManager *store = DatabaseManager::instance();
    QVERIFY(store->initialize());
    // A second site with default fields, whose id must be positive to be usable.
    const int other = store->addSite(Site());
    QVERIFY(other > 0);
    Post post = basePost();
    post.setContentFormat(ContentFormat::Markdown);
    post.setSentHtmlHash(QByteArray(64, 'b'));
    post.setSiteEditedHtml(QStringLiteral("<p>站点</p>"));
    post.setSlug(QStringLiteral("biao-ti"));
    post.setSticky(true);
    post.setCommentStatus(CommentStatus::Closed);
    post.setPostFormat(PostFormat::Link);
    post.setStickyAllowed(true);
    QVERIFY(store->savePost(firstSite, post));
    Post page = basePost();
    page.setType(PostType::Page);
    page.setParentId(41);
    page.setMenuOrder(2);
    QVERIFY(store->savePost(firstSite, page));

    const int copyId = store->copyPostToSite(post.getId(), other);
    QVERIFY(copyId > 0);

    // The copy should equal the original except for what the first site said: the sent HTML hash,
    // the site's edit and the sticky grant. Slug, stickiness, comment status, post format and
    // content format are the writer's, so they go across.
    Post expected = post;
    expected.setSentHtmlHash(QByteArray());
    expected.setSiteEditedHtml(QString());
    expected.setStickyAllowed(false);
    compareFields(store->getPostById(copyId), expected);

    // A page stays a page with its order; its parent is the first site's page, not the other's.
    const int pageCopy = store->copyPostToSite(page.getId(), other);
    QVERIFY(pageCopy > 0);
    Post expectedPage = page;
    // Parent 41 is a page id on the first site, so the copy keeps its type and order 2 but gets no
    // parent.
    expectedPage.setParentId(0);
    compareFields(store->getPostById(pageCopy), expectedPage);
}

void TestPostFields::recoveryCopy_keepsTheContentFormat()
{
    // A copy written by the previous version, without the format: it was HTML.
    const QString failure = StoreTesting::writeFile(databasePath(),
        { QStringLiteral("CREATE TABLE recovery_copy (id INTEGER PRIMARY KEY CHECK (id = 1), "
                         "post_id INTEGER, remote_id INTEGER, title TEXT, content TEXT, excerpt "
                         "TEXT, publish_date TEXT, author TEXT, status INTEGER, categories TEXT, "
                         "tags TEXT, featured_image_url TEXT, saved_at TEXT, site_id INTEGER)"),
            QStringLiteral("INSERT INTO recovery_copy (id, post_id, title, content, status, "
                           "site_id) VALUES (1, -1, '旧副本', '# 不是Markdown', 0, 1)") });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    DatabaseManager *store = DatabaseManager::instance();
    QVERIFY(store->initialize());
    std::optional<RecoveryStore::Copy> old = store->recovery()->load();
    QVERIFY(old);
    QCOMPARE(old->post.getContentFormat(), ContentFormat::Html);

    Post post = basePost();
    post.setContentFormat(ContentFormat::Markdown);
    // The second argument is the site id. A new save writes the format column, and load has to
    // give Markdown back along with the content.
    QVERIFY(store->recovery()->save(post, 1));
    const std::optional<RecoveryStore::Copy> copy = store->recovery()->load();
    QVERIFY(copy);
    QCOMPARE(copy->post.getContent(), post.getContent());
    QCOMPARE(copy->post.getContentFormat(), ContentFormat::Markdown);
}

QUILLMATE_TEST_MAIN(TestPostFields)
#include "tst_postfields.moc"
