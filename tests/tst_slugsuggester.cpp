/*
 * Tests SlugSuggester::suggest on titles in several scripts and PinyinTable::reading on single
 * code points. The expected slugs read Han characters as toneless pinyin syllables joined by
 * hyphens, lower-case other letters and keep them, and drop punctuation, symbols and emoji. The
 * long-title rows check where the slug is cut against MaxEncodedLength, counted in percent-encoded
 * bytes. A last check guards the size of the table as a whole.
 */
#include "slug/pinyintable.h"
#include "slug/slugsuggester.h"
#include "testenv.h"

#include <QtTest>

// The slug suggested for a title, and the pinyin table it reads Han characters with.
class TestSlugSuggester : public QObject
{
    Q_OBJECT

private slots:
    void suggest_data();
    void suggest();
    void suggest_longTitle_data();
    void suggest_longTitle();
    void table_data();
    void table();
    void table_holdsAllOfUnihan();
};

namespace {

// Joins times copies of text with separator; zero copies give an empty string.
QString repeated(const QString &text, int times, const QString &separator = QString())
{
    QStringList parts;
    for (int i = 0; i < times; ++i)
        parts << text;
    return parts.join(separator);
}

// Counts length as MaxEncodedLength does: bytes after percent-encoding the UTF-8, so every
// non-ASCII byte counts as three.
int encodedLength(const QString &slug)
{
    return int(QUrl::toPercentEncoding(slug).size());
}

} // namespace

void TestSlugSuggester::suggest_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("slug");

    QTest::newRow("Chinese title")
        << QStringLiteral("中文标题") << QStringLiteral("zhong-wen-biao-ti");
    QTest::newRow("Chinese with ASCII words and digits")
        << QStringLiteral("Qt 6 入门") << QStringLiteral("qt-6-ru-men");
    // Even without a space, a change between ASCII and Han starts a new part, so "Qt", "1" and
    // each syllable are split by hyphens.
    QTest::newRow("ASCII touching Han")
        << QStringLiteral("Qt入门第1章") << QStringLiteral("qt-ru-men-di-1-zhang");
    QTest::newRow("English title")
        << QStringLiteral("Hello, World!") << QStringLiteral("hello-world");
    QTest::newRow("Chinese punctuation") << QStringLiteral("《三体》读后感：第1章")
                                         << QStringLiteral("san-ti-du-hou-gan-di-1-zhang");
    QTest::newRow("full-width punctuation")
        << QStringLiteral("你好，世界！") << QStringLiteral("ni-hao-shi-jie");
    // Full-width letters and digits fold to ASCII and the ideographic space separates, so the
    // first three characters stay together as "qt6".
    QTest::newRow("full-width letters and digits")
        << QStringLiteral("Ｑｔ６　入门") << QStringLiteral("qt6-ru-men");
    // Spaces, hyphens, underscores and slashes all separate; a run of them gives one hyphen, and
    // none is left at either end.
    QTest::newRow("runs of separators become one")
        << QStringLiteral("  --a -- _b__ / c--  ") << QStringLiteral("a-b-c");
    QTest::newRow("emoji dropped") << QStringLiteral("🎉 发布了！🚀") << QStringLiteral("fa-bu-le");
    QTest::newRow("emoji with variation selector")
        << QStringLiteral("I ❤️ Qt") << QStringLiteral("i-qt");
    QTest::newRow("emoji joined by ZWJ inside a word")
        << QStringLiteral("家👨‍👩‍👧人") << QStringLiteral("jia-ren");
    QTest::newRow("symbols dropped")
        << QStringLiteral("C++ & Qt ©2024 → 100%") << QStringLiteral("c-qt-2024-100");
    // Straight and curly apostrophes are removed without a separator, so the word stays whole.
    QTest::newRow("apostrophes vanish")
        << QStringLiteral("Don't panic, it’s fine") << QStringLiteral("dont-panic-its-fine");
    QTest::newRow("accents removed")
        << QStringLiteral("Café crème à Zürich") << QStringLiteral("cafe-creme-a-zurich");
    // Each character has one reading, the first, whatever word it sits in.
    QTest::newRow("polyphonic 行: first reading xing")
        << QStringLiteral("银行") << QStringLiteral("yin-xing");
    QTest::newRow("polyphonic 长: first reading zhang")
        << QStringLiteral("长城") << QStringLiteral("zhang-cheng");
    QTest::newRow("ü spelt v") << QStringLiteral("绿色女孩") << QStringLiteral("lv-se-nv-hai");
    QTest::newRow("Han outside the BMP")
        << QStringLiteral("𠀀𰻞") << QStringLiteral("he-biang");
    // Built from a code point because the source text could fold it to its unified form before the
    // suggester ever saw it.
    QTest::newRow("compatibility ideograph read as its unified one")
        << QString(QChar(0xF900)) << QStringLiteral("qi");
    // U+3402 has no reading (see table_data), so it is kept as the character itself, as its own
    // part between hyphens.
    QTest::newRow("Han without a reading kept alone")
        << QStringLiteral("字\u3402字") << QStringLiteral("zi-\u3402-zi");
    QTest::newRow("other scripts kept, lower-cased")
        << QStringLiteral("Привет, Мир") << QStringLiteral("привет-мир");
    QTest::newRow("kana kept") << QStringLiteral("ひらがな 入门")
                               << QStringLiteral("ひらがな-ru-men");
    // Vowel signs and the virama are marks, not separators, so each word stays in one piece.
    QTest::newRow("vowel signs stay with their letter")
        << QStringLiteral("नमस्ते दुनिया") << QStringLiteral("नमस्ते-दुनिया");
    // When nothing survives, the result is empty, not a lone hyphen.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("only spaces") << QStringLiteral(" \t\n ") << QString();
    QTest::newRow("only punctuation and emoji") << QStringLiteral("！？……😀") << QString();
}

void TestSlugSuggester::suggest()
{
    QFETCH(QString, title);
    QFETCH(QString, slug);

    QCOMPARE(SlugSuggester::suggest(title), slug);
}

void TestSlugSuggester::suggest_longTitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("slug");

    // "zhong" and its "-" take 6 bytes: 33 of them take 197, a 34th would pass 200.
    QTest::newRow("Han: ends at the last whole syllable")
        << repeated(QStringLiteral("中"), 100) << repeated(QStringLiteral("zhong"), 33, "-");
    // Each nine-letter word and its hyphen take 10 bytes. 20 words take 199, and a 21st would
    // reach 209, so the slug ends after the 20th with no trailing hyphen.
    QTest::newRow("ASCII words: ends at the last whole word")
        << repeated(QStringLiteral("abcdefghi"), 30, " ") << repeated("abcdefghi", 20, "-");
    // The limit is inclusive: exactly 200 bytes are kept as they are.
    QTest::newRow("exactly 200 bytes kept whole")
        << repeated(QStringLiteral("a"), 200) << repeated(QStringLiteral("a"), 200);
    // A single word longer than the limit is cut inside itself rather than dropped.
    QTest::newRow("one long ASCII word cut at 200")
        << repeated(QStringLiteral("a"), 250) << repeated(QStringLiteral("a"), 200);
    // "ж" is two UTF-8 bytes, six once encoded: 33 of them take 198.
    QTest::newRow("one long Cyrillic word cut between characters")
        << repeated(QStringLiteral("ж"), 50) << repeated(QStringLiteral("ж"), 33);
    // 190 letters and a hyphen take 191 bytes, and the two Cyrillic letters would add 12 (203), so
    // the whole word goes, and the hyphen with it.
    QTest::newRow("a Cyrillic word that would pass the end is left out")
        << repeated(QStringLiteral("a"), 190) + " " + repeated(QStringLiteral("ж"), 2)
        << repeated(QStringLiteral("a"), 190);
}

void TestSlugSuggester::suggest_longTitle()
{
    QFETCH(QString, title);
    QFETCH(QString, slug);

    const QString suggested = SlugSuggester::suggest(title);
    QCOMPARE(suggested, slug);
    // Checks the limit apart from the expected text, printing the actual length when it fails.
    QVERIFY2(encodedLength(suggested) <= SlugSuggester::MaxEncodedLength,
        qPrintable(QString::number(encodedLength(suggested))));
}

void TestSlugSuggester::table_data()
{
    QTest::addColumn<uint>("codePoint");
    QTest::addColumn<QString>("reading");

    QTest::newRow("中") << 0x4E2Du << QStringLiteral("zhong");
    // This row and the next bound the lookup from below.
    QTest::newRow("first Han character of all") << 0x3400u << QStringLiteral("qiu");
    QTest::newRow("just before it") << 0x33FFu << QString();
    QTest::newRow("outside the BMP") << 0x20000u << QStringLiteral("he");
    QTest::newRow("ü as v") << 0x7EFFu << QStringLiteral("lv");
    // A reading may be a single consonant with no vowel.
    QTest::newRow("syllabic m") << 0x5463u << QStringLiteral("m");
    QTest::newRow("syllabic n") << 0x55EFu << QStringLiteral("n");
    QTest::newRow("Han without a reading") << 0x3402u << QString();
    QTest::newRow("ASCII letter") << uint('a') << QString();
    QTest::newRow("NUL") << 0u << QString();
    // Values past the last Unicode code point give no reading, including the largest uint.
    QTest::newRow("past the last code point") << 0x110000u << QString();
    QTest::newRow("far past it") << 0xFFFFFFFFu << QString();
}

void TestSlugSuggester::table()
{
    QFETCH(uint, codePoint);
    QFETCH(QString, reading);

    // An empty expected QString() compares equal to an empty reading, so "no reading" needs no
    // other marker.
    QCOMPARE(QString(PinyinTable::reading(char32_t(codePoint))), reading);
}

void TestSlugSuggester::table_holdsAllOfUnihan()
{
    // Unihan has given over 40,000 characters a Mandarin reading for years; a table much
    // smaller than that was made from the wrong file or a misread one.
    QVERIFY2(PinyinTable::size() > 40000, qPrintable(QString::number(PinyinTable::size())));
}

QUILLMATE_TEST_MAIN(TestSlugSuggester)
#include "tst_slugsuggester.moc"
