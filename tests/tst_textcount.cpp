/*
 * Table-driven check of TextCount::of. Each row gives a text and the word and character counts it
 * must produce. The rows cover Han and kana counted per character, Latin, digits and Korean
 * counted per word, and punctuation and line breaks. They also cover characters beyond the basic
 * plane, emoji, and the tags, comments and entities of post markup.
 */
#include "testenv.h"
#include "ui/textcount.h"

#include <QtTest>

// How long a post is: Chinese by character, other scripts by word, markup left out.
class TestTextCount : public QObject
{
    Q_OBJECT

private slots:
    void of_data();
    void of();
};

void TestTextCount::of_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("words");
    QTest::addColumn<int>("characters");

    QTest::newRow("empty") << "" << 0 << 0;
    // Each Han character is a word, so 4 words. The full-width comma adds a character but not a
    // word, so 5 characters.
    QTest::newRow("Chinese with a full-width comma") << "你好，世界" << 4 << 5;
    QTest::newRow("English words") << "Hello world" << 2 << 11;
    QTest::newRow("Chinese beside an English word") << "你好 world" << 3 << 8;
    // There are 4 Han words plus "Qt" as one word, giving 5. The characters are 用, Q, t, 写, 博 and
    // 客, giving 6.
    QTest::newRow("Chinese running into English") << "用Qt写博客" << 5 << 6;
    QTest::newRow("Chinese punctuation of every kind") << "“春天”——《花园》。！？" << 4 << 13;
    QTest::newRow("apostrophe, hyphen and decimal point keep a word")
        << "Don’t e-mail 3.14 or 1,000" << 5 << 26;
    QTest::newRow("punctuation between letters splits") << "end.Start" << 2 << 9;
    QTest::newRow("trailing hyphen and quotes") << "'well-' he said" << 3 << 15;
    QTest::newRow("line breaks are no characters") << "一\n二\r\n三" << 3 << 3;
    QTest::newRow("Japanese kana count as characters") << "ひらがなカタカナ" << 8 << 8;
    QTest::newRow("Korean by words") << "안녕하세요 세계" << 2 << 8;
    QTest::newRow("accented Latin") << "café naïve" << 2 << 10;
    // Each of these is one surrogate pair in the QString, yet each counts as one character, not
    // two.
    QTest::newRow("Han beyond the basic plane, one character each")
        << QString::fromUcs4(U"𠀀𠀁") << 2 << 2;
    QTest::newRow("emoji is one character, no word") << "花🌸 flower" << 2 << 9;
    // With the tags removed, the words are 你好 (2) plus "Hi" and "there" (2), giving 4. The
    // characters are 2 + 2 + 1 space + 5 = 10; the newline is not counted.
    QTest::newRow("tags are no text") << "<p>你好</p>\n<p><strong>Hi</strong> there</p>" << 4 << 10;
    QTest::newRow("block editor comment with a > inside")
        << "<!-- wp:paragraph {\"a\":\">\"} -->\n<p>字</p>\n<!-- /wp:paragraph -->" << 1 << 1;
    // The characters are A, T, &, T, a space and the non-breaking space, giving 6. The words are
    // "AT" and "T", giving 2.
    QTest::newRow("entity is one character and splits words") << "AT&amp;T &nbsp;" << 2 << 6;
    QTest::newRow("a lone < or & is text") << "a < b & c" << 3 << 9;
    QTest::newRow("unclosed tag is text as typed") << "x <b" << 2 << 4;
    QTest::newRow("digits are a word") << "2026年3月" << 4 << 7;
}

void TestTextCount::of()
{
    QFETCH(QString, text);
    QFETCH(int, words);
    QFETCH(int, characters);

    // The same text always gives the same counts; of() is called on the text alone, with no other
    // input.
    const TextCount count = TextCount::of(text);

    QCOMPARE(count.words, words);
    QCOMPARE(count.characters, characters);
}

QUILLMATE_TEST_MAIN(TestTextCount)
#include "tst_textcount.moc"
