// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <array>
#include <cstdint>

// The settings file as a save writes it, stated once for the writers and for the scanner that
// recognises it:
//
//   <root><Family>\r\n  <Name>value</Name>\r\n  <Empty/></Family>\r\n  ...</root>\r\n
//
// and "<root/>\r\n" when there is no setting.
namespace SavedForm {

// Written between elements, so that the file reads well in a text editor.
inline constexpr QByteArrayView Separator = "\r\n  ";
// The root; whatever came before or after it in the file is not written.
inline constexpr QByteArrayView RootStart = "<root>";
inline constexpr QByteArrayView RootEnd = "</root>\r\n";
inline constexpr QByteArrayView EmptyRoot = "<root/>\r\n";

// The characters a value holds that a save writes as references, and nothing else: the markup
// characters, and carriage returns, which end-of-line handling would read as line feeds.
struct TReference
{
    char Character;
    QByteArrayView Text;
};
inline constexpr TReference References[] = {
    {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'\r', "&#13;"}};
// The longest of them.
inline constexpr qsizetype MaxReferenceBytes = 5;

// For each ASCII character, the index of its reference in References, or -1 when a save writes
// it as it stands.
inline constexpr std::array<int8_t, 128> ReferenceIndex = [] {
    std::array<int8_t, 128> index{};
    index.fill(-1);
    for (size_t i = 0; i < std::size(References); ++i)
        index[size_t(References[i].Character)] = int8_t(i);
    return index;
}();

constexpr bool IsEscaped(char16_t c) noexcept
{
    return c < 0x80 && ReferenceIndex[c] >= 0;
}

// Lay out a family's tags and a setting through out, which has Put(QByteArrayView) for the
// form's own bytes, and PutName and PutValue for whatever the writer holds names and values as.
template <class TOut, class TName> void WriteFamilyStart(TOut& out, const TName& family)
{
    out.Put("<");
    out.PutName(family);
    out.Put(">");
}

template <class TOut, class TName> void WriteFamilyEnd(TOut& out, const TName& family)
{
    out.Put("</");
    out.PutName(family);
    out.Put(">");
    out.Put(Separator);
}

// An empty value is written <Name/>.
template <class TOut, class TName, class TValue>
void WriteSetting(TOut& out, const TName& name, const TValue& value, bool empty)
{
    out.Put(Separator);
    out.Put("<");
    out.PutName(name);
    if (empty) {
        out.Put("/>");
        return;
    }
    out.Put(">");
    out.PutValue(value);
    out.Put("</");
    out.PutName(name);
    out.Put(">");
}

} // namespace SavedForm
