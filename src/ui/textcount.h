#pragma once

#include <QString>

// How long a text is, the way a Chinese blogger is asked for it: each Chinese character counts
// as one (punctuation does not), and text in other scripts counts by words. Markup is left
// out: a tag such as <p> or a <!-- wp: --> comment is no text, and an entity such as &amp;
// is one character. Touches no widget, so it can be tested and run anywhere.
class TextCount final
{
public:
    // Han characters, and kana and bopomofo as well, one each; plus the runs of letters and
    // digits of other scripts, a word each ("don't", "e-mail" and "3.14" are one word).
    int words = 0;
    // The characters outside markup, spaces included and line breaks not; an emoji or a
    // character beyond the basic plane is one.
    int characters = 0;

    static TextCount of(const QString &text);

    bool operator==(const TextCount &other) const
    {
        return words == other.words && characters == other.characters;
    }
};
