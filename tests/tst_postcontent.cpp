/*
 * Table-driven checks of two pure functions that need no network or database.
 * RemovedMarkup::between compares the text sent to the site with the text the site kept, and
 * reports the removed pieces and whether anything else changed. The FetchedContent functions take
 * a Markdown post that may carry site-edited HTML and return a copy answered one way or the other.
 * Each data function lists the cases, and the matching test runs once per row.
 */
#include "sync/fetchedcontent.h"
#include "sync/removedmarkup.h"
#include "testenv.h"

#include <QtTest>

// The pure rules about a post's text between here and the site: what the site left out of a
// text it was sent, and the writer's two answers for a Markdown post edited on the site.
class TestPostContent : public QObject
{
    Q_OBJECT

private slots:
    void removedMarkup_data();
    void removedMarkup();
    void siteEditAnswers_data();
    void siteEditAnswers();
};

using Pieces = QStringList;

// removed lists the removed pieces in order; otherChanges is true when the kept text also differs
// in some way other than removals.
void TestPostContent::removedMarkup_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<Pieces>("removed");
    QTest::addColumn<bool>("otherChanges");

    QTest::newRow("unchanged") << "<p>甲</p>"
                               << "<p>甲</p>" << Pieces() << false;
    QTest::newRow("both empty") << ""
                                << "" << Pieces() << false;
    // The filter takes the tags out and leaves the text between them.
    QTest::newRow("script tags, text stays")
        << "<p>甲</p><script>alert(1)</script><p>乙</p>"
        << "<p>甲</p>alert(1)<p>乙</p>" << Pieces { "<script>", "</script>" } << false;
    // When nothing is left between its tags, the whole element is one piece. The newline kept
    // before it stays in the text.
    QTest::newRow("script at the very end")
        << "<p>甲</p>\n<script src=\"https://t.example/x.js\"></script>"
        << "<p>甲</p>\n"
        << Pieces { "<script src=\"https://t.example/x.js\"></script>" } << false;
    QTest::newRow("script at the very start")
        << "<script>x()</script><p>甲</p>"
        << "x()<p>甲</p>" << Pieces { "<script>", "</script>" } << false;
    // A removal inside a block comment leaves the comment markers and both newlines around the
    // iframe.
    QTest::newRow("iframe inside a block")
        << "<!-- wp:html -->\n<iframe src=\"https://v.example/e/1\" width=\"560\"></iframe>\n"
           "<!-- /wp:html -->"
        << "<!-- wp:html -->\n\n<!-- /wp:html -->"
        << Pieces { "<iframe src=\"https://v.example/e/1\" width=\"560\"></iframe>" } << false;
    // An attribute is its own piece. The space before it disappears from the kept text but is not
    // part of the listed piece.
    QTest::newRow("event attribute")
        << "<a href=\"/a\" onclick=\"steal()\">链接</a>"
        << "<a href=\"/a\">链接</a>" << Pieces { "onclick=\"steal()\"" } << false;
    // Text that repeats after a removal must still match and must not be taken as a change.
    QTest::newRow("the same tag again later")
        << "<p>一</p><script>s</script><p>二</p><p>一</p>"
        << "<p>一</p>s<p>二</p><p>一</p>" << Pieces { "<script>", "</script>" } << false;
    // Escaping, added text and lost white space are not removals: removed stays empty and
    // otherChanges is set.
    QTest::newRow("escaped by the site") << "<p>a & b</p>"
                                         << "<p>a &amp; b</p>" << Pieces() << true;
    QTest::newRow("text added by the site") << "<p>甲</p>"
                                            << "<p>甲</p><p>乙</p>" << Pieces() << true;
    QTest::newRow("only white space gone") << "<p>甲</p>\n\n"
                                           << "<p>甲</p>" << Pieces() << true;
    // When nothing is kept, the whole sent text is one removed piece and counts as no other
    // change.
    QTest::newRow("everything gone") << "<script>x</script>"
                                     << "" << Pieces { "<script>x</script>" } << false;
}

void TestPostContent::removedMarkup()
{
    QFETCH(QString, sent);
    QFETCH(QString, kept);
    QFETCH(Pieces, removed);
    QFETCH(bool, otherChanges);

    const RemovedMarkup::Result result = RemovedMarkup::between(sent, kept);
    QCOMPARE(result.removed, removed);
    QCOMPARE(result.otherChanges, otherChanges);
}

// Each row gives the answer taken, whether the post carries site-edited HTML, and the format,
// content and sent hash expected back.
void TestPostContent::siteEditAnswers_data()
{
    QTest::addColumn<bool>("takeSite");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<ContentFormat>("format");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QByteArray>("hash");

    // Keeping the local text leaves the format, content and hash as they were.
    QTest::newRow("keep the Markdown")
        << false << true << ContentFormat::Markdown << "**本地**" << QByteArray("abc");
    // Taking the site's HTML switches the post to HTML with that text and clears the sent hash.
    QTest::newRow("take the site's HTML")
        << true << true << ContentFormat::Html << "<p>站点</p>" << QByteArray();
    // With no site edit marked, taking the site's answer changes nothing.
    QTest::newRow("take, but nothing was marked")
        << true << false << ContentFormat::Markdown << "**本地**" << QByteArray("abc");
}

void TestPostContent::siteEditAnswers()
{
    QFETCH(bool, takeSite);
    QFETCH(bool, marked);
    QFETCH(ContentFormat, format);
    QFETCH(QString, content);
    QFETCH(QByteArray, hash);

    // Every row starts from the same Markdown post with a sent hash and a slug; only the marked
    // flag varies.
    Post post;
    post.setContentFormat(ContentFormat::Markdown);
    post.setContent(QStringLiteral("**本地**"));
    post.setSentHtmlHash("abc");
    post.setSlug(QStringLiteral("ben-di"));
    if (marked)
        post.setSiteEditedHtml(QStringLiteral("<p>站点</p>"));

    const Post answered
        = takeSite ? FetchedContent::takingSiteHtml(post) : FetchedContent::keepingLocalText(post);
    QCOMPARE(answered.getContentFormat(), format);
    QCOMPARE(answered.getContent(), content);
    QCOMPARE(answered.getSentHtmlHash(), hash);
    // Either answer leaves no site edit pending, and neither touches the slug.
    QVERIFY(!answered.hasSiteEdit());
    QCOMPARE(answered.getSlug(), QStringLiteral("ben-di"));
}

QUILLMATE_TEST_MAIN(TestPostContent)
#include "tst_postcontent.moc"
