/*
 * Tests MarkdownConverter's two static functions: toHtml, which turns a Markdown post into the
 * HTML the site receives, and htmlHash, which turns HTML into a hex digest. Each test slot has a
 * _data partner that QtTest runs first to build named rows. The slot then runs once per row and
 * reads the columns with QFETCH under the names given to addColumn. toHtml rows demand exact
 * output, odd-input rows only demand that a result comes back and still holds a given fragment,
 * and hash rows compare bytes exactly.
 */
#include "markdown/markdownconverter.h"

#include <QtTest>

// What the site receives for a post written in Markdown.
class TestMarkdownConverter : public QObject
{
    Q_OBJECT

private slots:
    void toHtml_data();
    void toHtml();
    void toHtml_keepsOddInputWhole_data();
    void toHtml_keepsOddInputWhole();
    void htmlHash_data();
    void htmlHash();
};

void TestMarkdownConverter::toHtml_data()
{
    // These column names must match the QFETCH names in toHtml(), or the test fails at run time.
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("html");

    // A null input must still yield a value rather than an empty optional; the QCOMPARE then
    // treats the null expected QString as equal to an empty result.
    QTest::newRow("empty post") << QString() << QString();
    // Every block ends in one newline with no blank line between blocks, closing hashes are
    // removed, and CJK text passes through untouched.
    QTest::newRow("headings, closing hashes dropped")
        << QStringLiteral("# 第一章\n\n## Part two ##\n\n###### six")
        << QStringLiteral("<h1>第一章</h1>\n<h2>Part two</h2>\n<h6>six</h6>\n");
    QTest::newRow("setext heading")
        << QStringLiteral("Title\n=====\n") << QStringLiteral("<h1>Title</h1>\n");
    // A hash with no space after it is not a heading, so hashtag-like text stays a plain
    // paragraph.
    QTest::newRow("hash without space is text")
        << QStringLiteral("#标签") << QStringLiteral("<p>#标签</p>\n");
    QTest::newRow("bullet list") << QStringLiteral("- 苹果\n- 香蕉\n")
                                 << QStringLiteral("<ul>\n<li>苹果</li>\n<li>香蕉</li>\n</ul>\n");
    // Numbering from 3 must appear as start="3", and the nested list opens inside the second li
    // with no newline before ul.
    QTest::newRow("ordered list from three, nested bullets")
        << QStringLiteral("3. one\n4. two\n   - inner\n")
        << QStringLiteral(
               "<ol "
               "start=\"3\">\n<li>one</li>\n<li>two<ul>\n<li>inner</li>\n</ul>\n</li>\n</ol>\n");
    QTest::newRow("task list")
        << QStringLiteral("- [x] 写完\n- [ ] 发布\n")
        << QStringLiteral("<ul>\n"
                          "<li class=\"task-list-item\"><input type=\"checkbox\" "
                          "class=\"task-list-item-checkbox\" disabled checked>写完</li>\n"
                          "<li class=\"task-list-item\"><input type=\"checkbox\" "
                          "class=\"task-list-item-checkbox\" disabled>发布</li>\n"
                          "</ul>\n");
    QTest::newRow("table with alignment")
        << QStringLiteral("| 名称 | 价格 |\n|:--|--:|\n| 茶 | 5 |\n")
        << QStringLiteral("<table>\n<thead>\n<tr>\n<th align=\"left\">名称</th>\n"
                          "<th align=\"right\">价格</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
                          "<td align=\"left\">茶</td>\n<td align=\"right\">5</td>\n</tr>\n"
                          "</tbody>\n</table>\n");
    // Inside the fence <, & and quotes are escaped, while the blank line and four-space indent are
    // kept; the info string becomes the language-cpp class.
    QTest::newRow("code fence keeps < & and blank lines")
        << QStringLiteral("```cpp\nif (a < b && c)\n\n    return \"x\";\n```\n")
        << QStringLiteral("<pre><code class=\"language-cpp\">if (a &lt; b &amp;&amp; c)\n\n"
                          "    return &quot;x&quot;;\n</code></pre>\n");
    QTest::newRow("unclosed fence runs to the end")
        << QStringLiteral("~~~\n<b>\n") << QStringLiteral("<pre><code>&lt;b&gt;\n</code></pre>\n");
    QTest::newRow("inline code escapes markup") << QStringLiteral(
        "用 `<br>` 换行") << QStringLiteral("<p>用 <code>&lt;br&gt;</code> 换行</p>\n");
    QTest::newRow("Chinese paragraphs and emphasis")
        << QStringLiteral("春眠不觉晓，**处处**闻啼鸟。\n\n夜来*风雨*声，~~花落~~知多少。")
        << QStringLiteral("<p>春眠不觉晓，<strong>处处</strong>闻啼鸟。</p>\n"
                          "<p>夜来<em>风雨</em>声，<del>花落</del>知多少。</p>\n");
    // A single newline stays a newline in the output, not a br.
    QTest::newRow("soft line break stays a newline")
        << QStringLiteral("第一行\n第二行") << QStringLiteral("<p>第一行\n第二行</p>\n");
    // Two trailing spaces before the newline are what produce the br.
    QTest::newRow("hard line break")
        << QStringLiteral("一  \n二") << QStringLiteral("<p>一<br>\n二</p>\n");
    // The & in the address is written as &amp; inside href.
    QTest::newRow("link with title")
        << QStringLiteral("[我的站点](https://example.com/a?b=1&c=2 \"标题\")")
        << QStringLiteral("<p><a href=\"https://example.com/a?b=1&amp;c=2\" title=\"标题\">"
                          "我的站点</a></p>\n");
    // Non-ASCII characters in the address are written to href as percent-encoded UTF-8 bytes,
    // while the link text keeps the characters.
    QTest::newRow("link to a Chinese address is percent-encoded")
        << QStringLiteral("[维基](https://zh.wikipedia.org/wiki/博客)")
        << QStringLiteral("<p><a href=\"https://zh.wikipedia.org/wiki/%E5%8D%9A%E5%AE%A2\">"
                          "维基</a></p>\n");
    QTest::newRow("image")
        << QStringLiteral("![一只猫](https://example.com/cat.png)")
        << QStringLiteral("<p><img src=\"https://example.com/cat.png\" alt=\"一只猫\"></p>\n");
    QTest::newRow("bare addresses become links")
        << QStringLiteral("见 https://example.com 或 www.example.org 或 a@example.com。")
        << QStringLiteral("<p>见 <a href=\"https://example.com\">https://example.com</a> 或 "
                          "<a href=\"http://www.example.org\">www.example.org</a> 或 "
                          "<a href=\"mailto:a@example.com\">a@example.com</a>。</p>\n");
    QTest::newRow("bare address before Chinese punctuation")
        << QStringLiteral("见 www.example.org，谢谢")
        << QStringLiteral(
               "<p>见 <a href=\"http://www.example.org\">www.example.org</a>，谢谢</p>\n");
    QTest::newRow("block comments and HTML go through as written")
        << QStringLiteral(
               "<!-- wp:paragraph -->\n<p class=\"x\">已有</p>\n<!-- /wp:paragraph -->\n")
        << QStringLiteral(
               "<!-- wp:paragraph -->\n<p class=\"x\">已有</p>\n<!-- /wp:paragraph -->\n");
    // The angle-bracket form that avoids the expected failure in toHtml().
    QTest::newRow("bare address in angle brackets before Chinese punctuation")
        << QStringLiteral("见 <https://example.org>，谢谢")
        << QStringLiteral(
               "<p>见 <a href=\"https://example.org\">https://example.org</a>，谢谢</p>\n");
    // Both known and unknown well-formed entities are left as typed; only the lone & is escaped.
    QTest::newRow("entities go out as typed, a stray ampersand escaped")
        << QStringLiteral("&copy;&nbsp;&#x4E2D; A & B &nosuch;")
        << QStringLiteral("<p>&copy;&nbsp;&#x4E2D; A &amp; B &nosuch;</p>\n");
    // CRLF endings come out as plain \n.
    QTest::newRow("Windows line endings") << QStringLiteral("# 标题\r\n\r\n正文\r\n")
                                          << QStringLiteral("<h1>标题</h1>\n<p>正文</p>\n");
    QTest::newRow("byte-order mark dropped")
        << QStringLiteral("\uFEFF# 标题") << QStringLiteral("<h1>标题</h1>\n");
    // A character outside the basic plane is a surrogate pair in QString and must survive as one
    // character.
    QTest::newRow("emoji outside the basic plane")
        << QStringLiteral("好 😀") << QStringLiteral("<p>好 😀</p>\n");
}

void TestMarkdownConverter::toHtml()
{
    QFETCH(QString, markdown);
    QFETCH(QString, html);
    // An empty optional means conversion failed, so has_value is checked before dereferencing.
    const std::optional<QString> converted = MarkdownConverter::toHtml(markdown);
    QVERIFY(converted.has_value());
    // md4c ends a bare address only at a space or ASCII punctuation, so a full-width comma and
    // the words after it become part of the link. A writer avoids it with <…> around the address.
    QEXPECT_FAIL("bare address before Chinese punctuation",
        "md4c 0.4.8 ends bare links only at ASCII", Continue);
    // Because of Continue, a mismatch on the marked row is logged as an expected failure, and a
    // match on that row is reported as an unexpected pass.
    QCOMPARE(*converted, html);
}

// Input a writer can produce by accident, or paste: it is converted, not refused, and the text
// around it survives.
void TestMarkdownConverter::toHtml_keepsOddInputWhole_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("mustContain");

    // A NUL must become U+FFFD between the two characters rather than cutting the text off.
    QTest::newRow("NUL character")
        << QStringLiteral("前") + QChar(0) + QStringLiteral("后") << QStringLiteral("前\uFFFD后");
    // What the lone surrogate turns into is not checked; only the text after it must survive.
    QTest::newRow("lone surrogate")
        << QStringLiteral("前") + QChar(0xD800) + QStringLiteral("后") << QStringLiteral("后");
    // Stresses nesting depth; the output only has to keep the final word.
    QTest::newRow("50,000 nested quotes")
        << QString(50000, QLatin1Char('>')) + QStringLiteral(" 深") << QStringLiteral("深");
    // Line n is indented 2n spaces, so level 3 gets six spaces before "- x"; the unindented 尾
    // comes after the last item.
    QTest::newRow("500 nested list items") << [] {
        QString text;
        for (int level = 0; level < 500; ++level)
            text += QString(level * 2, QLatin1Char(' ')) + QStringLiteral("- x\n");
        return text + QStringLiteral("尾");
    }() << QStringLiteral("尾");
    // None of these asterisks can close, so the trailing letter must survive.
    QTest::newRow("100,000 unmatched emphasis marks")
        << QString(100000, QLatin1Char('*')) + QStringLiteral("a") << QStringLiteral("a");
    QTest::newRow("100,000 open brackets")
        << QString(100000, QLatin1Char('[')) + QStringLiteral("](") << QStringLiteral("](");
}

void TestMarkdownConverter::toHtml_keepsOddInputWhole()
{
    QFETCH(QString, markdown);
    QFETCH(QString, mustContain);
    const std::optional<QString> converted = MarkdownConverter::toHtml(markdown);
    QVERIFY(converted.has_value());
    // On failure only the last 200 characters are printed, which keeps the message short for very
    // large outputs.
    QVERIFY2(converted->contains(mustContain), qPrintable(converted->right(200)));
}

void TestMarkdownConverter::htmlHash_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QByteArray>("hash");

    // The expected digests are lowercase hex text in a QByteArray, so htmlHash must return hex
    // characters, not raw digest bytes.
    QTest::newRow("empty")
        << QString()
        << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QTest::newRow("ASCII") << QStringLiteral(
        "abc") << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The bytes the site is sent and sends back: UTF-8, not the UTF-16 held in a QString.
    QTest::newRow("Chinese as UTF-8") << QStringLiteral(
        "中文") << QByteArray("72726d8818f693066ceb69afa364218b692e62ea92b385782363780f47529c21");
}

void TestMarkdownConverter::htmlHash()
{
    QFETCH(QString, html);
    QFETCH(QByteArray, hash);
    // The QByteArray comparison is exact, so a difference in letter case fails.
    QCOMPARE(MarkdownConverter::htmlHash(html), hash);
}

// Provides main with a core application only, with no GUI.
QTEST_GUILESS_MAIN(TestMarkdownConverter)
#include "tst_markdownconverter.moc"
