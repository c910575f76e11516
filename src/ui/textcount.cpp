/*
 * Counts the words and characters of a post's text in one pass. Reader walks the string by code
 * point, so a surrogate pair counts once. TextCount::of skips tags and comments, counts an entity
 * as one character, counts each Han, kana or bopomofo letter as a word of its own, and joins runs
 * of other letters, digits and marks into words, keeping apostrophes, hyphens and digit separators
 * inside them.
 */
#include "ui/textcount.h"

#include <QChar>

namespace {

bool countsAsCharacter(char32_t ucs4)
{
    switch (QChar::script(ucs4)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
        // The letter check keeps symbols that belong to these scripts from counting as words.
        return QChar::isLetterOrNumber(ucs4);
    default:
        return false;
    }
}

bool isWordPart(char32_t ucs4)
{
    // Marks count as word parts, so a combining accent does not split a word.
    return QChar::isLetterOrNumber(ucs4) || QChar::isMark(ucs4);
}

bool isLineBreak(char32_t ucs4)
{
    // Line breaks are left out of the characters; these are the ASCII ones and Unicode's line and
    // paragraph separators.
    return ucs4 == '\n' || ucs4 == '\r' || ucs4 == 0x2028 || ucs4 == 0x2029;
}

// Marks that keep a word whole when letters or digits stand on both sides of them.
bool joinsWord(char32_t ucs4, char32_t before, char32_t after)
{
    switch (ucs4) {
    case '\'':
    case 0x2019: // right single quotation mark, the apostrophe word processors type
    case '-':
        return true;
    case '.':
    case ',':
        // "3.14" stays one word because digits stand on both sides; in "end. Then" the space after
        // the period ends the word.
        return QChar::isDigit(before) && QChar::isDigit(after);
    default:
        return false;
    }
}

class Reader
{
public:
    explicit Reader(const QString &source)
        : text(source)
    { }

    bool atEnd() const { return at >= text.size(); }
    qsizetype position() const { return at; }
    // offset counts code points, not UTF-16 units; for "a😀b" at 0, peek(2) steps one unit and then
    // two and returns 'b'. Past the end it gives 0.
    char32_t peek(qsizetype offset = 0) const
    {
        qsizetype i = at;
        char32_t ucs4 = 0;
        for (qsizetype step = 0; step <= offset; ++step) {
            if (i >= text.size())
                return 0;
            ucs4 = codePointAt(i);
            i += ucs4 > 0xFFFF ? 2 : 1;
        }
        return ucs4;
    }
    char32_t next()
    {
        const char32_t ucs4 = codePointAt(at);
        at += ucs4 > 0xFFFF ? 2 : 1;
        return ucs4;
    }
    void skipTo(qsizetype position) { at = position; }
    qsizetype indexOf(QLatin1String what) const { return text.indexOf(what, at); }
    qsizetype indexOf(QChar what) const { return text.indexOf(what, at); }

private:
    char32_t codePointAt(qsizetype i) const
    {
        const QChar high = text.at(i);
        // A lone surrogate is returned as its own unit.
        if (high.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            return QChar::surrogateToUcs4(high, text.at(i + 1));
        return high.unicode();
    }

    const QString &text;
    qsizetype at = 0;
};

bool opensTag(char32_t after)
{
    // "a < b" stays text because a space follows '<'; only ASCII letters open a tag, so '<' before
    // a Chinese character stays text.
    return after == '/' || after == '!' || (after < 0x80 && QChar::isLetter(after));
}

// The end of an entity starting at the reader's '&' ("&amp;", "&#8212;"), or -1.
qsizetype entityEnd(const Reader &reader)
{
    constexpr int longest = 32;
    for (int i = 1; i < longest; ++i) {
        const char32_t c = reader.peek(i);
        if (c == ';')
            return i > 1 ? reader.position() + i + 1 : -1;
        if (!(c < 0x80 && (QChar::isLetterOrNumber(c) || c == '#')))
            return -1;
    }
    return -1;
}

} // namespace

TextCount TextCount::of(const QString &text)
{
    TextCount count;
    Reader reader(text);
    bool inWord = false;
    char32_t previous = 0;
    while (!reader.atEnd()) {
        const char32_t ucs4 = reader.peek();
        if (ucs4 == '<' && opensTag(reader.peek(1))) {
            // A comment may hold '>' of its own; a tag ends at the first one. An unclosed
            // one is text as typed.
            const bool comment
                = reader.peek(1) == '!' && reader.peek(2) == '-' && reader.peek(3) == '-';
            const qsizetype end
                = comment ? reader.indexOf(QLatin1String("-->")) : reader.indexOf(QLatin1Char('>'));
            if (end >= 0) {
                reader.skipTo(end + (comment ? 3 : 1));
                inWord = false;
                // A space as previous means a joining mark right after markup sees no digit before
                // it.
                previous = ' ';
                continue;
            }
        }
        if (ucs4 == '&') {
            const qsizetype end = entityEnd(reader);
            if (end >= 0) {
                reader.skipTo(end);
                ++count.characters;
                inWord = false;
                previous = ' ';
                continue;
            }
        }
        reader.next();
        if (!isLineBreak(ucs4))
            ++count.characters;
        if (countsAsCharacter(ucs4)) {
            ++count.words;
            inWord = false;
        } else if (isWordPart(ucs4)) {
            if (!inWord)
                ++count.words;
            inWord = true;
        } else if (!(inWord && joinsWord(ucs4, previous, reader.peek()) && isWordPart(reader.peek())
                       && !countsAsCharacter(reader.peek()))) {
            inWord = false;
        }
        previous = ucs4;
    }
    return count;
}
