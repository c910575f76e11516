/*
 * Looks up a character's reading by binary search over sorted packed entries, each holding the
 * code point above an 11-bit index that picks its syllable's offset.
 */
#include "slug/pinyintable.h"

#include <algorithm>
#include <iterator>

namespace {

// kSyllables, kSyllableOffsets and kEntries; see pinyintable.py for their layout.
#include "slug/pinyintable_data.inc"

constexpr int kSyllableBits = 11;
constexpr quint32 kSyllableMask = (1u << kSyllableBits) - 1;

} // namespace

QLatin1String PinyinTable::reading(char32_t codePoint)
{
    // A code point of 21 bits shifted by 11 still fits in 32 bits.
    if (codePoint > 0x10FFFF)
        return {};
    const quint32 key = quint32(codePoint) << kSyllableBits;
    const quint32 *found = std::lower_bound(std::begin(kEntries), std::end(kEntries), key);
    // The key's low bits are zero, so lower_bound lands on the code point's entry when it has one.
    if (found == std::end(kEntries) || (*found >> kSyllableBits) != codePoint)
        return {};
    return QLatin1String(kSyllables + kSyllableOffsets[*found & kSyllableMask]);
}

int PinyinTable::size()
{
    return int(std::size(kEntries));
}
