#pragma once

#include <QLatin1String>

// The Mandarin reading of each Han character that has one, compiled in from Unihan's
// kMandarin field at build time: the first reading only, in ASCII lower case without tone
// marks, ü spelt "v" ("女" reads "nv").
class PinyinTable final
{
public:
    // The reading of the character, or an empty string when the table has none.
    static QLatin1String reading(char32_t codePoint);

    // How many characters have a reading.
    static int size();

    PinyinTable() = delete;
};
