/*
 * Checks the rules in PostFate and PageParents on plain values, with no store and no network. The
 * rules cover the status sent for a post, whether the site changed it, how a site reply becomes a
 * Post, how that Post merges with a stored row, how the answer to a send updates the sent post,
 * and which pages may be offered as a parent. Each slot has a matching _data table that QtTest
 * runs row by row. The fixtures fullAnswer and sentPost give one complete site reply and one local
 * post whose titles, dates and terms differ, so each check can tell whose value won.
 */
#include "sync/pageparents.h"
#include "sync/postfate.h"
#include "testenv.h"

#include <QtTest>

// A post's fate between this computer and its site, rule by rule, without store or network.
class TestPostFate : public QObject
{
    Q_OBJECT

private slots:
    void statusToSend_data();
    void statusToSend();
    void publishedByUser_isSentAsPublishedWhateverTheSiteHeld_data();
    void publishedByUser_isSentAsPublishedWhateverTheSiteHeld();
    void changedOnSite_data();
    void changedOnSite();
    void fromSite_data();
    void fromSite();
    void merged_data();
    void merged();
    void answered_data();
    void answered();
    void answered_takesTheSitesSettingsAndPlace_data();
    void answered_takesTheSitesSettingsAndPlace();
    void pageParents_leaveOutThePageAndWhatIsUnderIt_data();
    void pageParents_leaveOutThePageAndWhatIsUnderIt();
};

// These declarations let QTest::addColumn and QFETCH carry these types as cells of a data table;
// without them the tables below do not compile.
Q_DECLARE_METATYPE(PostStatus)
Q_DECLARE_METATYPE(SiteStatus)
Q_DECLARE_METATYPE(ReplyParser::RemotePost)
Q_DECLARE_METATYPE(PageParents::Page)

namespace {

// Two distinct UTC instants, with later after seen. seen is the site's date_gmt and the last-seen
// time, and later is the site's modified time and the local post's date, so a result equal to seen
// came from the site and one equal to later came from the local post.
const QDateTime seen(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);
const QDateTime later(QDate(2026, 12, 2), QTime(9, 30), Qt::UTC);

// A reply in which every has* flag is set, so each field counts as sent by the site. Category 99
// has no entry in categoryNames, which lets the tests see what happens to a term the site names
// but this side does not know.
ReplyParser::RemotePost fullAnswer()
{
    ReplyParser::RemotePost remote;
    remote.id = 42;
    remote.title = "站点标题";
    remote.content = "<p>站点正文</p>";
    remote.excerpt = "站点摘要";
    remote.hasTitle = remote.hasContent = remote.hasExcerpt = true;
    // A wall-clock time with no zone, kept apart from dateGmt so fromSite can show which of the
    // two it used when both are present.
    remote.date = QDateTime(QDate(2026, 12, 1), QTime(16, 0));
    remote.dateGmt = seen;
    remote.modifiedGmt = later;
    remote.status = "publish";
    remote.featuredMedia = 9;
    remote.categoryIds = { 3, 99 };
    remote.tagIds = { 7 };
    remote.hasCategories = remote.hasTags = true;
    return remote;
}

// Only ids 3 and 4 have category names and only id 7 has a tag name; any other id counts as
// unknown here.
const QHash<int, QString> categoryNames { { 3, "随笔" }, { 4, "科技" } };
const QHash<int, QString> tagNames { { 7, "Qt" } };

// The local post has id 5, is a Draft, and has a title, date and category list (which includes 4,
// absent from fullAnswer) that differ from the site's. Its featured media id 9 matches fullAnswer,
// so the image address belongs to the same media item.
Post sentPost()
{
    Post post(5, "本机标题", "本机正文", "本机摘要", later.toLocalTime(), "张三",
        PostStatus::Draft);
    post.setCategories({ "随笔", "科技" });
    post.setTags({ "Qt" });
    post.setFeaturedImageUrl("https://example.org/a.png");
    post.setFeaturedMediaId(9);
    return post;
}

} // namespace

// The sent status depends on the draft tick and on what the site last held. An unticked box sends
// Publish and a ticked one sends Draft. Private, Future and Pending are kept whatever the box
// says, and a post in the site's Trash with the box ticked goes back as Draft.
void TestPostFate::statusToSend_data()
{
    QTest::addColumn<PostStatus>("box");
    QTest::addColumn<SiteStatus>("site");
    QTest::addColumn<SiteStatus>("sent");

    const auto draft = PostStatus::Draft;
    const auto published = PostStatus::Published;
    QTest::newRow("new post, draft ticked") << draft << SiteStatus::None << SiteStatus::Draft;
    QTest::newRow("new post, draft cleared")
        << published << SiteStatus::None << SiteStatus::Publish;
    QTest::newRow("site draft, still ticked") << draft << SiteStatus::Draft << SiteStatus::Draft;
    QTest::newRow("site draft, draft cleared")
        << published << SiteStatus::Draft << SiteStatus::Publish;
    QTest::newRow("site published, draft ticked")
        << draft << SiteStatus::Publish << SiteStatus::Draft;
    QTest::newRow("site published, not ticked")
        << published << SiteStatus::Publish << SiteStatus::Publish;
    QTest::newRow("private stays private, ticked")
        << draft << SiteStatus::Private << SiteStatus::Private;
    QTest::newRow("private stays private, not ticked")
        << published << SiteStatus::Private << SiteStatus::Private;
    QTest::newRow("scheduled stays scheduled, ticked")
        << draft << SiteStatus::Future << SiteStatus::Future;
    QTest::newRow("scheduled stays scheduled, not ticked")
        << published << SiteStatus::Future << SiteStatus::Future;
    QTest::newRow("pending stays pending, ticked")
        << draft << SiteStatus::Pending << SiteStatus::Pending;
    QTest::newRow("pending stays pending, not ticked")
        << published << SiteStatus::Pending << SiteStatus::Pending;
    QTest::newRow("in the site's trash, ticked") << draft << SiteStatus::Trash << SiteStatus::Draft;
}

void TestPostFate::statusToSend()
{
    QFETCH(PostStatus, box);
    QFETCH(SiteStatus, site);
    QFETCH(SiteStatus, sent);
    QCOMPARE(PostFate::statusToSend(box, site), sent);
}

// Covers every site status a post can hold, including none for a post the site has never seen. The
// empty word names its row "new post", because a row needs a name.
void TestPostFate::publishedByUser_isSentAsPublishedWhateverTheSiteHeld_data()
{
    QTest::addColumn<SiteStatus>("site");
    for (const char *word : { "", "draft", "private", "future", "pending", "publish" })
        QTest::newRow(*word ? word : "new post") << siteStatusFromWord(QString::fromLatin1(word));
}

void TestPostFate::publishedByUser_isSentAsPublishedWhateverTheSiteHeld()
{
    QFETCH(SiteStatus, site);
    // The site status is set on a copy of sentPost, so only the starting status differs from row
    // to row.
    Post post = sentPost();
    post.setSiteStatus(site);
    // publishedByUser has to change the site status as well as the local one: statusToSend keeps
    // Private, Future and Pending as they are, so Publish can only come out if the held status no
    // longer blocks it.
    const Post published = PostFate::publishedByUser(post);
    QCOMPARE(published.getStatus(), PostStatus::Published);
    QCOMPARE(PostFate::statusToSend(published.getStatus(), published.getSiteStatus()),
        SiteStatus::Publish);
    // The title is carried over as it was, so only the statuses are touched.
    QCOMPARE(published.getTitle(), post.getTitle());
}

// changedOnSite compares instants, not how they are written: seen shifted to UTC+1 is the same
// moment and counts as unchanged. A null time on either side always gives false, so a missing time
// never reads as a change.
void TestPostFate::changedOnSite_data()
{
    QTest::addColumn<QDateTime>("lastSeen");
    QTest::addColumn<QDateTime>("siteModified");
    QTest::addColumn<bool>("changed");

    QTest::newRow("unchanged") << seen << seen << false;
    QTest::newRow("changed after it was seen") << seen << later << true;
    QTest::newRow("the same instant in another zone") << seen << seen.toOffsetFromUtc(3600)
                                                      << false;
    QTest::newRow("never seen (stored before times were kept)") << QDateTime() << later << false;
    QTest::newRow("the site sent no time") << seen << QDateTime() << false;
}

void TestPostFate::changedOnSite()
{
    QFETCH(QDateTime, lastSeen);
    QFETCH(QDateTime, siteModified);
    QFETCH(bool, changed);
    QCOMPARE(PostFate::changedOnSite(lastSeen, siteModified), changed);
}

// Status words are matched exactly. "publish" gives Published, every other word gives Draft here
// (private included), and "Publish" in capitals is not recognised as a word at all. The date comes
// from date_gmt turned into local time, and falls back to the site's own wall-clock date when
// date_gmt is missing.
void TestPostFate::fromSite_data()
{
    QTest::addColumn<QString>("statusWord");
    QTest::addColumn<bool>("withGmt");
    QTest::addColumn<PostStatus>("status");
    QTest::addColumn<QDateTime>("date");

    // Equal to fullAnswer's zone-less date, which is what a reply without date_gmt should yield.
    const QDateTime wallClock(QDate(2026, 12, 1), QTime(16, 0));
    QTest::newRow("published, the instant from date_gmt")
        << "publish" << true << PostStatus::Published << seen.toLocalTime();
    QTest::newRow("draft without date_gmt: the site's own date")
        << "draft" << false << PostStatus::Draft << wallClock;
    QTest::newRow("private is no published post here")
        << "private" << true << PostStatus::Draft << seen.toLocalTime();
    QTest::newRow("Publish is not publish") << "Publish" << true << PostStatus::Draft
                                            << seen.toLocalTime();
}

void TestPostFate::fromSite()
{
    QFETCH(QString, statusWord);
    QFETCH(bool, withGmt);
    QFETCH(PostStatus, status);
    QFETCH(QDateTime, date);
    ReplyParser::RemotePost remote = fullAnswer();
    remote.status = statusWord;
    if (!withGmt)
        remote.dateGmt = QDateTime();

    // The Post built from the reply is not stored yet, so its local id is -1, while the remote id
    // 42 comes from the reply.
    const Post post = PostFate::fromSite(remote, categoryNames, tagNames);
    QCOMPARE(post.getId(), -1);
    QCOMPARE(post.getRemoteId(), 42);
    QCOMPARE(post.getTitle(), QStringLiteral("站点标题"));
    QCOMPARE(post.getStatus(), status);
    // A word the site status does not recognise gives a status whose word is empty, so the
    // capitalised row expects an empty string and the other rows expect their own word back.
    QCOMPARE(siteStatusWord(post.getSiteStatus()),
        statusWord == QLatin1String("Publish") ? QString() : statusWord);
    QCOMPARE(post.getPublishDate(), date);
    // The site's modified time and featured media id are kept as they were sent, so a later
    // changedOnSite call and the image check have something to work from.
    QCOMPARE(post.getSiteModified(), later);
    QCOMPARE(post.getSiteFeaturedMediaId(), 9);
    // Term 99 is named nowhere here: left out, never given a made-up name.
    QCOMPARE(post.getCategories(), QStringList { "随笔" });
    QCOMPARE(post.getTags(), QStringList { "Qt" });
}

// The author and imageUrl columns are what the merged post should carry, and id is its local id
// (-1 when no row was stored). The rowMedia column is the featured media id of the stored row
// before the merge.
void TestPostFate::merged_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("siteAuthor");
    QTest::addColumn<int>("rowMedia");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("imageUrl");
    QTest::addColumn<int>("id");

    // With no stored row, the fetched post stands alone: no local id, no author, no image address.
    QTest::newRow("new here: as the site sent it") << false << "" << -1 << "" << "" << -1;
    QTest::newRow("the row keeps its author name and image")
        << true << "" << 9 << "张三" << "https://example.org/a.png" << 5;
    QTest::newRow("the site's own author name wins")
        << true << "李四" << 9 << "李四" << "https://example.org/a.png" << 5;
    // The row's media 8 differs from the site's 9, so the row's image address belongs to another
    // picture and is dropped instead of being shown for the new one.
    QTest::newRow("another image on the site: the old address goes")
        << true << "" << 8 << "张三" << "" << 5;
    // When the row's media id is -1 nothing shows that the pictures differ, so the stored address
    // is kept.
    QTest::newRow("the row's media id unknown: its address stays")
        << true << "" << -1 << "张三" << "https://example.org/a.png" << 5;
}

void TestPostFate::merged()
{
    QFETCH(bool, stored);
    QFETCH(QString, siteAuthor);
    QFETCH(int, rowMedia);
    QFETCH(QString, author);
    QFETCH(QString, imageUrl);
    QFETCH(int, id);
    ReplyParser::RemotePost remote = fullAnswer();
    remote.authorName = siteAuthor;
    const Post fetched = PostFate::fromSite(remote, categoryNames, tagNames);
    Post row = sentPost();
    row.setFeaturedMediaId(rowMedia);

    // nullopt stands for a post that has no local row yet; otherwise the row supplies the local
    // id, the author when the site sent none, and the image address.
    const Post post = PostFate::merged(fetched, stored ? std::optional<Post>(row) : std::nullopt);
    QCOMPARE(post.getId(), id);
    QCOMPARE(post.getAuthor(), author);
    QCOMPARE(post.getFeaturedImageUrl(), imageUrl);
    // The media id always comes from the site (9), whatever the row held.
    QCOMPARE(post.getFeaturedMediaId(), 9);
    QCOMPARE(post.getTitle(), QStringLiteral("站点标题"));
}

// The noCategories and noTags columns are the Answer flags that say the site holds no terms of
// that kind, so the stored links should go.
void TestPostFate::answered_data()
{
    QTest::addColumn<ReplyParser::RemotePost>("remote");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<PostStatus>("status");
    QTest::addColumn<QStringList>("categories");
    QTest::addColumn<bool>("noCategories");
    QTest::addColumn<bool>("noTags");

    // sentPost's own date, which a reply without a date must leave as it is.
    const QDateTime sentDate = later.toLocalTime();
    QTest::newRow("a full answer is the site's version")
        << fullAnswer() << "站点标题" << seen.toLocalTime() << PostStatus::Published
        << QStringList { "随笔" } << false << false;

    // Only the id is set, so the reply claims no field. Everything except the remote id stays as
    // it was sent, including the categories {3, 4}.
    ReplyParser::RemotePost thin;
    thin.id = 42;
    QTest::newRow("an answer with only the id keeps what was sent")
        << thin << "本机标题" << sentDate << PostStatus::Draft << QStringList { "随笔", "科技" }
        << false << false;

    // hasTitle stays set, so the site's empty title is taken. Whether a field was sent is decided
    // by its flag, not by whether the text is empty.
    ReplyParser::RemotePost emptyTitle = fullAnswer();
    emptyTitle.title.clear();
    QTest::newRow("an empty title the site holds is the site's")
        << emptyTitle << "" << seen.toLocalTime() << PostStatus::Published
        << QStringList { "随笔" } << false << false;

    // The reply says it has terms but lists none, so the category list becomes empty and both
    // flags are raised.
    ReplyParser::RemotePost noTerms = fullAnswer();
    noTerms.categoryIds.clear();
    noTerms.tagIds.clear();
    QTest::newRow("the site holds no terms: the links go")
        << noTerms << "站点标题" << seen.toLocalTime() << PostStatus::Published << QStringList()
        << true << true;

    // Ids 99 and 98 have no name here, so the list of names comes out empty. The flags stay false,
    // because the site does hold terms and the stored links must not be cleared.
    ReplyParser::RemotePost unknownOnly = fullAnswer();
    unknownOnly.categoryIds = { 99 };
    unknownOnly.tagIds = { 98 };
    QTest::newRow("only terms unknown here: the links stay")
        << unknownOnly << "站点标题" << seen.toLocalTime() << PostStatus::Published
        << QStringList() << false << false;
}

void TestPostFate::answered()
{
    QFETCH(ReplyParser::RemotePost, remote);
    QFETCH(QString, title);
    QFETCH(QDateTime, date);
    QFETCH(PostStatus, status);
    QFETCH(QStringList, categories);
    QFETCH(bool, noCategories);
    QFETCH(bool, noTags);
    const Post sent = sentPost();
    // The row differs from the sent post only in author and image address, so the result shows
    // that these two come from the row and not from the sent copy.
    Post row = sent;
    row.setAuthor("张三（本机）");
    row.setFeaturedImageUrl("https://example.org/row.png");

    // answered takes the post as sent, the stored row and the site's reply, and returns the
    // resulting post together with the two term flags.
    const PostFate::Answer answer = PostFate::answered(sent, row, remote, categoryNames, tagNames);
    const Post &post = answer.post;
    // The local id 5 and the remote id 42 are expected in every row, even for the reply that
    // carries only the id.
    QCOMPARE(post.getId(), 5);
    QCOMPARE(post.getRemoteId(), 42);
    QCOMPARE(post.getTitle(), title);
    QCOMPARE(post.getPublishDate(), date);
    QCOMPARE(post.getStatus(), status);
    QCOMPARE(post.getCategories(), categories);
    QCOMPARE(answer.noCategories, noCategories);
    QCOMPARE(answer.noTags, noTags);
    // The answer carries neither the author's name nor the image address: the row's stay.
    QCOMPARE(post.getAuthor(), QStringLiteral("张三（本机）"));
    QCOMPARE(post.getFeaturedImageUrl(), QStringLiteral("https://example.org/row.png"));
    // The media id 9 is the same in the sent post and in fullAnswer, so it is expected in every
    // row.
    QCOMPARE(post.getFeaturedMediaId(), 9);
}

void TestPostFate::answered_takesTheSitesSettingsAndPlace_data()
{
    QTest::addColumn<ReplyParser::RemotePost>("remote");
    QTest::addColumn<QString>("slug");
    QTest::addColumn<int>("sticky"); // -1 unset, 0, 1
    QTest::addColumn<bool>("stickyAllowed");
    QTest::addColumn<int>("parent");
    QTest::addColumn<int>("menuOrder");

    // Sent: slug "ben-ji", sticky unset, sticky allowed as the site last said, parent 8, order 2.
    ReplyParser::RemotePost thin;
    thin.id = 42;
    QTest::newRow("an answer without them keeps what was sent")
        << thin << "ben-ji" << -1 << true << 8 << 2;

    // With hasLinks, stickyAllowed, hasParent and hasMenuOrder set, the site's slug, stickiness,
    // grant, parent 0 and menu order -1 all replace the sent values. A zero parent and a negative
    // order are taken as given, not read as missing.
    ReplyParser::RemotePost site = fullAnswer();
    site.slug = "ben-ji-2";
    site.sticky = false;
    site.hasLinks = true;
    site.stickyAllowed = true;
    site.hasParent = site.hasMenuOrder = true;
    site.parent = 0;
    site.menuOrder = -1;
    QTest::newRow("the site's slug, stickiness, grant and place")
        << site << "ben-ji-2" << 0 << true << 0 << -1;

    // fullAnswer sets hasLinks but leaves stickyAllowed unset, so the grant becomes false.
    // fullAnswer has no slug, no sticky value and no parent or order flags, so the sent slug,
    // unset stickiness, parent 8 and order 2 stay.
    ReplyParser::RemotePost withdrawn = fullAnswer();
    withdrawn.hasLinks = true;
    QTest::newRow("links without the sticky grant withdraw it")
        << withdrawn << "ben-ji" << -1 << false << 8 << 2;
}

void TestPostFate::answered_takesTheSitesSettingsAndPlace()
{
    QFETCH(ReplyParser::RemotePost, remote);
    QFETCH(QString, slug);
    QFETCH(int, sticky);
    QFETCH(bool, stickyAllowed);
    QFETCH(int, parent);
    QFETCH(int, menuOrder);

    Post sent = sentPost();
    sent.setSlug("ben-ji");
    sent.setParentId(8);
    sent.setMenuOrder(2);
    sent.setStickyAllowed(true);
    // Here the row is an exact copy of the sent post, so every difference in the result comes from
    // the reply.
    const Post row = sent;

    const Post post = PostFate::answered(sent, row, remote, categoryNames, tagNames).post;
    QCOMPARE(post.getSlug(), slug);
    // Turns the int column back into the optional<bool> that getSticky returns: -1 means nullopt,
    // 0 means false and 1 means true.
    QCOMPARE(post.getSticky(), sticky < 0 ? std::nullopt : std::optional<bool>(sticky == 1));
    QCOMPARE(post.getStickyAllowed(), stickyAllowed);
    QCOMPARE(post.getParentId(), parent);
    QCOMPARE(post.getMenuOrder(), menuOrder);
}

// Each Page is given as { site id, parent's site id, title }. choicesFor drops the page being
// placed, every page below it, and any page without a site id (-1); the rest are offered in the
// order they were listed.
void TestPostFate::pageParents_leaveOutThePageAndWhatIsUnderIt_data()
{
    using Page = PageParents::Page;
    QTest::addColumn<QList<Page>>("known");
    QTest::addColumn<int>("self");
    QTest::addColumn<QList<int>>("offered");

    // 1 ─ 2 ─ 3, 4 alone, and a page never sent (no site id).
    const QList<Page> tree { { 1, 0, "关于" }, { 2, 1, "团队" }, { 3, 2, "成员" },
        { 4, 0, "联系" }, { -1, 0, "本机草稿" } };
    // A self of -1 is a page the site has not seen, so nothing sits below it and every page with a
    // site id is offered; the unsent draft is left out.
    QTest::newRow("a new page may go under any page the site knows")
        << tree << -1 << QList<int> { 1, 2, 3, 4 };
    // Page 1 has 2 under it and 3 under 2, so only 4 is left.
    QTest::newRow("the root: not under itself nor its descendants")
        << tree << 1 << QList<int> { 4 };
    // Page 2's descendant 3 is dropped, while its parent 1 and the unrelated page 4 stay.
    QTest::newRow("a middle page may go under its parent")
        << tree << 2 << QList<int> { 1, 4 };
    QTest::newRow("a leaf may go anywhere else") << tree << 3 << QList<int> { 1, 2, 4 };
    // Ids the site got into a loop end the walk instead of running it for ever.
    const QList<Page> loop { { 5, 6, "甲" }, { 6, 5, "乙" }, { 7, 0, "丙" } };
    // 5 and 6 each name the other as parent, so following the parents from either one never
    // reaches the top. Page 7 is in neither chain, so both are offered.
    QTest::newRow("a loop in the site's data ends") << loop << 7 << QList<int> { 5, 6 };
}

void TestPostFate::pageParents_leaveOutThePageAndWhatIsUnderIt()
{
    QFETCH(QList<PageParents::Page>, known);
    QFETCH(int, self);
    QFETCH(QList<int>, offered);

    QList<int> ids;
    // Only the site ids are compared, so the titles play no part in the result.
    for (const PageParents::Page &page : PageParents::choicesFor(known, self))
        ids.append(page.remoteId);
    QCOMPARE(ids, offered);
}

QUILLMATE_TEST_MAIN(TestPostFate)
#include "tst_postfate.moc"
