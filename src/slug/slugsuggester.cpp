#include "slug/slugsuggester.h"

#include "slug/pinyintable.h"

#include <QChar>
#include <QStringList>

namespace {

bool isAsciiLetterOrDigit(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isMark(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

QString fromCodePoint(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

// "é" gives "e"; a letter that is not a Latin one with accents gives an empty string.
QString withoutAccents(char32_t c)
{
    QString plain;
    for (const char32_t part : fromCodePoint(c).normalized(QString::NormalizationForm_D).toUcs4()) {
        if (isMark(part))
            continue;
        if (!isAsciiLetterOrDigit(part))
            return {};
        plain += QChar(part).toLower();
    }
    return plain;
}

// The length of the text once WordPress has percent-encoded it.
int encodedLength(QStringView text)
{
    int length = 0;
    for (const char byte : text.toUtf8())
        length += (static_cast<unsigned char>(byte) < 0x80) ? 1 : 3;
    return length;
}

// The longest start of the word, cut between characters, whose encoded length fits.
QString cutToFit(const QString &word, int room)
{
    QString kept;
    for (const char32_t c : word.toUcs4()) {
        const QString next = fromCodePoint(c);
        room -= encodedLength(next);
        if (room < 0)
            break;
        kept += next;
    }
    return kept;
}

QStringList wordsOf(const QString &title)
{
    QStringList words;
    QString word;
    bool lastKeptIsAscii = true;
    const auto endWord = [&] {
        if (!word.isEmpty())
            words << word;
        word.clear();
    };

    for (const char32_t c : title.normalized(QString::NormalizationForm_KC).toUcs4()) {
        if (isAsciiLetterOrDigit(c)) {
            word += QChar(c).toLower();
            lastKeptIsAscii = true;
        } else if (const QLatin1String syllable = PinyinTable::reading(c); !syllable.isEmpty()) {
            endWord();
            words << syllable;
        } else if (c == U'\'' || c == U'\u2019') {
            continue;
        } else if (QChar::isLetterOrNumber(c)) {
            if (const QString plain = withoutAccents(c); !plain.isEmpty()) {
                word += plain;
                lastKeptIsAscii = true;
                continue;
            }
            // A Han character without a reading stands alone, as one with a reading would.
            const bool han = QChar::script(c) == QChar::Script_Han;
            if (han)
                endWord();
            word += fromCodePoint(c).toLower();
            lastKeptIsAscii = false;
            if (han)
                endWord();
        } else if (isMark(c)) {
            // A vowel sign of a kept letter belongs to it; an accent left on an ASCII letter
            // and the variation selectors that trail emoji go.
            if (!word.isEmpty() && !lastKeptIsAscii)
                word += fromCodePoint(c);
        } else {
            endWord();
        }
    }
    endWord();
    return words;
}

} // namespace

QString SlugSuggester::suggest(const QString &title)
{
    QString slug;
    int length = 0;
    for (const QString &word : wordsOf(title)) {
        const int separator = slug.isEmpty() ? 0 : 1;
        const int wordLength = encodedLength(word);
        if (length + separator + wordLength > MaxEncodedLength) {
            if (slug.isEmpty())
                slug = cutToFit(word, MaxEncodedLength);
            break;
        }
        if (separator)
            slug += QLatin1Char('-');
        slug += word;
        length += separator + wordLength;
    }
    return slug;
}
