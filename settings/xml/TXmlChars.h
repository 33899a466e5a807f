// SPDX-License-Identifier: MIT
#pragma once

#include "settings/xml/TXmlText.h"

#include <QtGlobal>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

// The classes of the ASCII characters that the settings file's readers and its save test, in
// one table, so that what the scanner reads and what the save writes follow one rule.
namespace XmlChars {

enum : uint8_t {
    Space = 1,     // white space between markup
    NameStart = 2, // begins an ASCII element name: letters and '_' (no ':', see IsXmlElementName)
    NameChar = 4,  // continues one: also digits, '-' and '.'
    Written = 8,   // character data the save writes as it stands, without a reference
};

constexpr std::array<uint8_t, 256> MakeTable()
{
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        uint8_t bits = 0;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            bits |= Space;
        if (letter || c == '_')
            bits |= NameStart | NameChar;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.')
            bits |= NameChar;
        if (((c >= 0x20 && c <= 0x7F) || c == '\t' || c == '\n') &&
            !SavedForm::IsEscaped(char16_t(c)))
            bits |= Written;
        table[size_t(c)] = bits;
    }
    return table;
}

inline constexpr std::array<uint8_t, 256> Table = MakeTable();

constexpr bool Is(char c, uint8_t bits) noexcept
{
    return (Table[uchar(c)] & bits) != 0;
}

// Whether bytes are an ASCII element name of the kind the save writes.
constexpr bool IsAsciiName(const char* name, qsizetype n) noexcept
{
    if (n == 0 || n > MaxXmlNameLength || !Is(name[0], NameStart))
        return false;
    for (qsizetype i = 1; i < n; ++i) {
        if (!Is(name[i], NameChar))
            return false;
    }
    return true;
}

// Eight bytes at a time, for the scans of runs that end on a few kinds of byte. A value or a name
// is a short run: a loop of one byte a step mispredicts its exit at the end of every one, which
// took two fifths of the written-form scan in a profile of a set on 100,000 settings. Each test
// marks the high bit of the bytes it finds; a borrow may also mark bytes above a marked one, so
// only the lowest mark is exact.
namespace Words {

constexpr uint64_t Ones = 0x0101010101010101ULL;
constexpr uint64_t Highs = 0x8080808080808080ULL;

constexpr uint64_t Below(uint64_t x, uint8_t c) noexcept
{
    return (x - Ones * c) & ~x & Highs;
}

constexpr uint64_t Equal(uint64_t x, uint8_t c) noexcept
{
    return Below(x ^ (Ones * c), 1);
}

// How many bytes from p on, at most n, come before the first byte that stops(word) marks or
// that stop(byte) takes; the last few bytes, and every byte on a big-endian system, one by one.
template <class WordStops, class ByteStop>
qsizetype RunLength(const char* p, qsizetype n, WordStops stops, ByteStop stop) noexcept
{
    qsizetype i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 8) {
            uint64_t x;
            std::memcpy(&x, p + i, 8);
            if (const uint64_t marks = stops(x))
                return i + std::countr_zero(marks) / 8;
        }
    }
    while (i < n && !stop(uchar(p[i])))
        ++i;
    return i;
}

} // namespace Words

// How many bytes from p on, at most n, are ASCII that the save writes as it stands, DEL
// included: no control character below the space, byte beyond ASCII or character the save
// writes as a reference.
inline qsizetype WrittenAsciiLength(const char* p, qsizetype n) noexcept
{
    using namespace Words;
    return RunLength(
        p, n,
        [](uint64_t x) {
            uint64_t stops = (x & Highs) | Below(x, 0x20);
            for (const SavedForm::TReference& reference : SavedForm::References)
                if (uchar(reference.Character) >= 0x20)
                    stops |= Equal(x, uchar(reference.Character));
            return stops;
        },
        [](uchar c) { return c < 0x20 || c >= 0x80 || SavedForm::IsEscaped(c); });
}

// How many bytes from p on, at most n, are printable ASCII that reads as it stands in character
// data: no control character, DEL, byte beyond ASCII, reference, markup or ']' (which could
// begin "]]>").
inline qsizetype PlainAsciiLength(const char* p, qsizetype n) noexcept
{
    using namespace Words;
    return RunLength(
        p, n,
        [](uint64_t x) {
            return (x & Highs) | Below(x, 0x20) | Equal(x, '&') | Equal(x, '<') | Equal(x, ']') |
                   Equal(x, 0x7F);
        },
        [](uchar c) { return c < 0x20 || c >= 0x7F || c == '&' || c == '<' || c == ']'; });
}

// How many bytes from p on, at most n, are ASCII from the space on: text that reads as it
// stands inside a CDATA section, comment or processing instruction.
inline qsizetype PrintableAsciiLength(const char* p, qsizetype n) noexcept
{
    using namespace Words;
    return RunLength(
        p, n, [](uint64_t x) { return (x & Highs) | Below(x, 0x20); },
        [](uchar c) { return c < 0x20 || c >= 0x80; });
}

// How many bytes from p on, at most n, come before the first '>' or '/': where a tag's name
// ends, if the tag is well made.
inline qsizetype TagNameLength(const char* p, qsizetype n) noexcept
{
    using namespace Words;
    return RunLength(
        p, n, [](uint64_t x) { return Equal(x, '>') | Equal(x, '/'); },
        [](uchar c) { return c == '>' || c == '/'; });
}

// The length of the valid UTF-8 sequence at p (at most n bytes) of a character that XML
// allows, or 0.
inline int CharLength(const unsigned char* p, qsizetype n) noexcept
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return IsXmlChar(c) ? 1 : 0;
    int length;
    char32_t code;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    if (n < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    const bool shortest =
        (length == 3 && code >= 0x800) || (length == 4 && code >= 0x10000) || length == 2;
    return shortest && IsXmlChar(code) ? length : 0;
}

} // namespace XmlChars
