/*
 * Runs ContentHighlighter over QTextDocuments and reads back the format ranges it leaves on each
 * block's layout. describe turns those ranges into role[text] entries per block and joins the
 * blocks with " | ". roleName reads the role from the roleProperty the highlighter stores in each
 * format. Tests cover both modes, state that carries across lines (comments, tags, fences),
 * recolouring after edits, switching mode, and long lines made of one repeated mark.
 */
#include "ui/contenthighlighter.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

using Mode = ContentHighlighter::Mode;
using Role = ContentHighlighter::Role;

// Registers Mode so it can serve as a QFETCH column type.
Q_DECLARE_METATYPE(ContentHighlighter::Mode)

// What the content box colours, and where.
class TestContentHighlighter : public QObject
{
    Q_OBJECT

private slots:
    void formats_data();
    void formats();
    void editing_recoloursOnlyWhatChanged();
    void setMode_recoloursTheWholePost();
    void longHostileLines_finish();
};

namespace {

QString roleName(const QTextFormat &format)
{
    switch (Role(format.intProperty(ContentHighlighter::roleProperty))) {
    case Role::Tag:
        return QStringLiteral("tag");
    case Role::AttributeName:
        return QStringLiteral("attr");
    case Role::AttributeValue:
        return QStringLiteral("value");
    case Role::Entity:
        return QStringLiteral("entity");
    case Role::Comment:
        return QStringLiteral("comment");
    case Role::Heading:
        return QStringLiteral("heading");
    case Role::Emphasis:
        return QStringLiteral("em");
    case Role::Strong:
        // Strong is reported as strong+em when its font is also italic. This is how ***x*** and a
        // *b* inside **...** show up in the rows.
        return format.toCharFormat().fontItalic() ? QStringLiteral("strong+em")
                                                  : QStringLiteral("strong");
    case Role::Strikethrough:
        return QStringLiteral("del");
    case Role::Link:
        return QStringLiteral("link");
    case Role::Code:
        return QStringLiteral("code");
    }
    // Any role value the switch does not list is shown as "?", so an unexpected role fails the
    // compare visibly.
    return QStringLiteral("?");
}

// Every coloured stretch as role[text], lines joined by " | ".
QString describe(const QTextDocument &document)
{
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QStringList ranges;
        // A block with no ranges gives an empty entry. For example, "a\nb\nc" with only the middle
        // line coloured reads " | tag[...] | ".
        for (const QTextLayout::FormatRange &range : block.layout()->formats())
            ranges << roleName(range.format) + QLatin1Char('[')
                    + block.text().mid(range.start, range.length) + QLatin1Char(']');
        lines << ranges.join(QLatin1Char(' '));
    }
    return lines.join(QStringLiteral(" | "));
}

} // namespace

void TestContentHighlighter::formats_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("coloured");

    const Mode html = Mode::Html;
    QTest::newRow("html: element, attributes, entity")
        << html << QStringLiteral("<p class=\"note\" data-x='1' hidden>雨&amp;晴</p>")
        << QStringLiteral("tag[<p] attr[class] value[\"note\"] attr[data-x] value['1'] "
                          "attr[hidden] tag[>] entity[&amp;] tag[</p>]");
    QTest::newRow("html: unquoted value and self-closing tag")
        << html << QStringLiteral("<img src=a.png />")
        << QStringLiteral("tag[<img] attr[src] value[a.png] tag[/>]");
    // Only entities closed by a semicolon count. &nbsp without one, a bare &;, "& x" and &#xZ; are
    // left as text.
    QTest::newRow("html: numeric entities, not entities")
        << html << QStringLiteral("&#60; &#x3C; &nbsp &; & x &#xZ;")
        << QStringLiteral("entity[&#60;] entity[&#x3C;]");
    QTest::newRow("html: comparison is text")
        << html << QStringLiteral("a < b and 3<4") << QString();
    QTest::newRow("html: block comments dimmed, text between them not")
        << html
        << QStringLiteral(
               "<!-- wp:paragraph {\"align\":\"center\"} -->\n正文\n<!-- /wp:paragraph -->")
        << QStringLiteral("comment[<!-- wp:paragraph {\"align\":\"center\"} -->] |  | "
                          "comment[<!-- /wp:paragraph -->]");
    QTest::newRow("html: comment spanning lines")
        << html << QStringLiteral("前<!-- 一\n<b>二</b>\n三 -->后<i>")
        << QStringLiteral("comment[<!-- 一] | comment[<b>二</b>] | comment[三 -->] tag[<i>]");
    QTest::newRow("html: tag and quoted value spanning lines")
        << html << QStringLiteral("<a href=\"x\n y\"\n title=t>链接</a>")
        << QStringLiteral("tag[<a] attr[href] value[\"x] | value[ y\"] | attr[title] value[t] "
                          "tag[>] tag[</a>]");
    QTest::newRow("html: Markdown marks mean nothing")
        << html << QStringLiteral("# **不是标题**") << QString();

    const Mode md = Mode::Markdown;
    // Seven hashes, and a hash with no space after it, are not headings. Up to three leading
    // spaces still make one.
    QTest::newRow("md: headings, seven hashes are text")
        << md << QStringLiteral("# 标题\n   ### 三\n####### 七\n#标签")
        << QStringLiteral("heading[# 标题] | heading[   ### 三] |  | ");
    QTest::newRow("md: emphasis of each kind")
        << md << QStringLiteral("*斜* **粗** ***都*** _斜_ __粗__ ~~删~~")
        << QStringLiteral("em[*斜*] strong[**粗**] strong+em[***都***] em[_斜_] strong[__粗__] "
                          "del[~~删~~]");
    QTest::newRow("md: nested emphasis")
        << md << QStringLiteral("**a *b* c**")
        << QStringLiteral("strong[**a ] strong+em[*b*] strong[ c**]");
    // Underscores inside a word, and asterisks with spaces on both sides, are not emphasis.
    QTest::newRow("md: not emphasis")
        << md << QStringLiteral("snake_case_name 2 * 3 * 4 ** x") << QString();
    QTest::newRow("md: link, image, autolink")
        << md << QStringLiteral("见[站点](https://a.cn \"t\")和![猫](c.png)或<https://b.cn>")
        << QStringLiteral(
               "link[[站点](https://a.cn \"t\")] link[![猫](c.png)] link[<https://b.cn>]");
    QTest::newRow("md: brackets without a target are text")
        << md << QStringLiteral("[注] 与 [1][2]") << QString();
    QTest::newRow("md: inline code hides emphasis and tags")
        << md << QStringLiteral("用 `a*b*<i>` 和 ``x ` y``，`未闭合")
        << QStringLiteral("code[`a*b*<i>`] code[``x ` y``]");
    QTest::newRow("md: heading holding code and a link")
        << md << QStringLiteral("## 用 `git` 和 [文档](d)")
        << QStringLiteral("heading[## 用 ] code[`git`] heading[ 和 ] link[[文档](d)]");
    QTest::newRow("md: fence spanning blocks")
        << md << QStringLiteral("```cpp\n# 不是标题\n**x**\n```\n# 标题")
        << QStringLiteral("code[```cpp] | code[# 不是标题] | code[**x**] | code[```] | "
                          "heading[# 标题]");
    // Four backticks are closed only by four backticks. The ``` and ~~~~ lines inside stay fence
    // content.
    QTest::newRow("md: fence closed only by its own kind, at least as long")
        << md << QStringLiteral("````\n```\n~~~~\n````\n*a*")
        << QStringLiteral("code[````] | code[```] | code[~~~~] | code[````] | em[*a*]");
    // Backticks followed by another backtick on the same line open inline code, not a fence, so
    // the next line is coloured normally.
    QTest::newRow("md: backticks with a backtick after are inline code")
        << md << QStringLiteral("``` a ` b ```\n*a*")
        << QStringLiteral("code[``` a ` b ```] | em[*a*]");
    QTest::newRow("md: unclosed fence runs to the end")
        << md << QStringLiteral("~~~\n*a*\n") << QStringLiteral("code[~~~] | code[*a*] | ");
    QTest::newRow("md: HTML and block comments inside Markdown")
        << md << QStringLiteral("<!-- wp:x\n*a* -->**b** &copy; <br>")
        << QStringLiteral("comment[<!-- wp:x] | comment[*a* -->] strong[**b**] entity[&copy;] "
                          "tag[<br>]");
    QTest::newRow("md: an unclosed tag does not run into the next line")
        << md << QStringLiteral("x <b\n*a*") << QStringLiteral("tag[<b] | em[*a*]");
}

void TestContentHighlighter::formats()
{
    QFETCH(Mode, mode);
    QFETCH(QString, text);
    QFETCH(QString, coloured);

    QTextDocument document(text);
    ContentHighlighter highlighter(&document, mode);
    highlighter.rehighlight();
    QString expected = coloured;
    // An empty expectation means no line is coloured. That is blockCount empty entries, such as "
    // | " for two blocks.
    if (expected.isEmpty())
        expected = QStringList(document.blockCount(), QString()).join(QStringLiteral(" | "));
    QCOMPARE(describe(document), expected);
}

// Opening a comment or a fence colours the lines after it; closing it gives them back.
void TestContentHighlighter::editing_recoloursOnlyWhatChanged()
{
    QTextDocument document(QStringLiteral("一\n<b>二</b>\n三"));
    // A document tells of edits only once it has a layout, as the content box's always has.
    document.documentLayout();
    ContentHighlighter highlighter(&document, Mode::Html);
    // The first colouring is queued by Qt, and edits are ignored until it has run.
    QCoreApplication::processEvents();
    QCOMPARE(describe(document), QStringLiteral(" | tag[<b>] tag[</b>] | "));

    QTextCursor cursor(&document);
    // Inserting <!-- at the very start must recolour the following blocks too, because the open
    // comment carries across lines.
    cursor.insertText(QStringLiteral("<!--"));
    QCOMPARE(
        describe(document), QStringLiteral("comment[<!--一] | comment[<b>二</b>] | comment[三]"));

    cursor.movePosition(QTextCursor::End);
    // Closing the comment at the end keeps all three lines coloured as one comment.
    cursor.insertText(QStringLiteral("-->"));
    QCOMPARE(describe(document),
        QStringLiteral("comment[<!--一] | comment[<b>二</b>] | comment[三-->]"));

    cursor.setPosition(0);
    // Selects the four characters of <!-- so that removing them brings back the original
    // colouring.
    cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 4);
    cursor.removeSelectedText();
    QCOMPARE(describe(document), QStringLiteral(" | tag[<b>] tag[</b>] | "));
}

void TestContentHighlighter::setMode_recoloursTheWholePost()
{
    QTextDocument document(QStringLiteral("# 标题\n<i>x</i>"));
    ContentHighlighter highlighter(&document, Mode::Html);
    // rehighlight colours at once, so no event loop is needed here, unlike the edit test.
    highlighter.rehighlight();
    QCOMPARE(describe(document), QStringLiteral(" | tag[<i>] tag[</i>]"));
    // setMode recolours the whole document by itself, which the next compare checks without
    // another rehighlight.
    highlighter.setMode(Mode::Markdown);
    QCOMPARE(highlighter.mode(), Mode::Markdown);
    QCOMPARE(describe(document), QStringLiteral("heading[# 标题] | tag[<i>] tag[</i>]"));
    highlighter.setMode(Mode::Html);
    QCOMPARE(describe(document), QStringLiteral(" | tag[<i>] tag[</i>]"));
}

// A pasted line of 200,000 marks of one kind: each is coloured in one pass, not one pass per
// mark (which would not finish within the test's time limit).
void TestContentHighlighter::longHostileLines_finish()
{
    const QStringList marks = { QStringLiteral("`"), QStringLiteral("` ``"), QStringLiteral("["),
        QStringLiteral("]("), QStringLiteral("** "), QStringLiteral("<a "), QStringLiteral("&#"),
        QStringLiteral("<!--") };
    for (const Mode mode : { Mode::Html, Mode::Markdown }) {
        for (const QString &mark : marks) {
            // Each text is about 200,000 characters long: for example, "` ``" has 4 characters and
            // is repeated 50,000 times. The block count only checks that the text stayed on one
            // line; what matters is that the loop finishes in time.
            QTextDocument document(mark.repeated(200000 / int(mark.size())));
            ContentHighlighter highlighter(&document, mode);
            highlighter.rehighlight();
            QCOMPARE(document.blockCount(), 1);
        }
    }
}

QTEST_MAIN(TestContentHighlighter)
#include "tst_contenthighlighter.moc"
