// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QRandomGenerator>
#include <QStringView>
#include <cstdint>

// The hash that finds settings by name: FNV-1a over the text's units with the ASCII letters
// folded to lower case, so that names that match as the store matches them hash alike. Bytes
// hash as the UTF-16 units of the same ASCII text do.
//
// Its start is drawn at random once per process: with a known start, someone who writes the
// file can choose thousands of names that share one slot of a table (20,000 such names made a
// command 30 to 80 times slower), and a table of the names then takes time that grows with the
// square of their number.
namespace TextHash {

constexpr uint64_t FnvPrime = 0x100000001b3ULL;
constexpr uint64_t FnvBasis = 0xcbf29ce484222325ULL;

inline uint64_t Key() noexcept
{
    static const uint64_t key = FnvBasis ^ QRandomGenerator::system()->generate64();
    return key;
}

constexpr char16_t FoldAscii(char16_t c) noexcept
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

constexpr char16_t UnitOf(QChar c) noexcept
{
    return c.unicode();
}
constexpr char16_t UnitOf(char c) noexcept
{
    return char16_t(uchar(c));
}

// Whether two names are the same to the store: equal but for the letter case of ASCII letters.
// A name may be the file's bytes of an ASCII name, or UTF-16.
template <class TName> bool SameFolded(TName a, QStringView b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t ca = UnitOf(a[i]);
        if (ca != b[i].unicode() && FoldAscii(ca) != FoldAscii(b[i].unicode()))
            return false;
    }
    return true;
}

// Whether text holds only ASCII characters.
inline bool IsAscii(QStringView text) noexcept
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

inline uint64_t Folded(QStringView text, uint64_t h = Key()) noexcept
{
    for (QChar c : text)
        h = (h ^ FoldAscii(c.unicode())) * FnvPrime;
    // A value no UTF-16 unit takes ends the text, so ("ab", "c") and ("a", "bc") differ.
    return (h ^ 0x10000) * FnvPrime;
}

inline uint64_t Folded(QByteArrayView ascii, uint64_t h = Key()) noexcept
{
    for (char c : ascii)
        h = (h ^ FoldAscii(char16_t(uchar(c)))) * FnvPrime;
    return (h ^ 0x10000) * FnvPrime;
}

// Plain FNV-1a of bytes, for tables that match bytes exactly.
inline uint64_t Bytes(QByteArrayView bytes) noexcept
{
    uint64_t h = Key();
    for (char c : bytes)
        h = (h ^ uchar(c)) * FnvPrime;
    return h;
}

// Spreads the bits over the low word, since table slots are chosen by the low bits.
inline uint32_t Mix(uint64_t h) noexcept
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return uint32_t(h);
}

} // namespace TextHash
