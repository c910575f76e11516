#pragma once

#include <QString>

// A slug to suggest for a post's title, so that a Chinese title gives a readable address
// ("中文标题" gives "zhong-wen-biao-ti") instead of the percent-encoded one WordPress would
// make of it. The user may edit the suggestion; nothing here decides what is sent.
//
// The title is first folded with NFKC, so full-width letters and digits become ASCII ones.
// Then:
//   - a Han character with a Mandarin reading becomes its syllable, as a word of its own
//     (first reading only: "行" is "xing", "长" is "zhang");
//   - ASCII letters and digits are kept, lower-cased; accented Latin letters lose their
//     accents ("é" is "e");
//   - letters and digits of other scripts, and Han characters the table has no reading for,
//     are kept as they are, lower-cased: WordPress accepts such slugs and encodes them itself;
//   - apostrophes vanish ("don't" is "dont");
//   - anything else (spaces, punctuation, symbols, emoji) separates words, and is dropped.
// Words are joined by single "-", with none at either end. WordPress keeps 200 bytes of the
// percent-encoded slug and cuts the rest, so the suggestion ends at the last whole word that
// fits in those 200 bytes (a non-ASCII character counts three bytes for each of its UTF-8
// bytes); only a first word longer than that is cut inside, at a character boundary.
class SlugSuggester final
{
public:
    static constexpr int MaxEncodedLength = 200;

    // The suggestion; empty when the title has nothing to keep (empty, or only symbols).
    static QString suggest(const QString &title);

    SlugSuggester() = delete;
};
