// SPDX-License-Identifier: MIT
#include "platform/TLegacyText.h"

#include <windows.h>

namespace {

// Encoding names as XML declarations write them, and the Windows code page of each.
const struct
{
    // Kept in lower case, because the lookup lowers the requested name before comparing.
    const char* Name;
    UINT CodePage;
} CodePages[] = {
    {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252}, {"windows-1253", 1253},
    {"windows-1254", 1254}, {"windows-1255", 1255}, {"windows-1256", 1256}, {"windows-1257", 1257},
    {"windows-1258", 1258}, {"cp1250", 1250},       {"cp1251", 1251},       {"cp1252", 1252},
    {"iso-8859-2", 28592},  {"iso-8859-3", 28593},  {"iso-8859-4", 28594},  {"iso-8859-5", 28595},
    {"iso-8859-6", 28596},  {"iso-8859-7", 28597},  {"iso-8859-8", 28598},  {"iso-8859-9", 28599},
    {"iso-8859-13", 28603}, {"iso-8859-15", 28605}, {"koi8-r", 20866},      {"koi8-u", 21866},
    {"ibm866", 866},        {"cp866", 866},         {"shift_jis", 932},     {"gbk", 936},
    {"gb2312", 936},        {"big5", 950},          {"euc-kr", 51949},      {"euc-jp", 20932},
};

} // namespace

// Finds the code page by name, then converts in two passes: the first validates the bytes and
// measures the result, the second fills a text of exactly that length.
std::optional<QString> DecodeLegacyText(const QByteArray& bytes, const QByteArray& encoding)
{
    const QByteArray name = encoding.toLower();
    for (const auto& page : CodePages) {
        if (name != page.Name)
            continue;
        // Answered before the conversion, which returns 0 for zero bytes and would make empty
        // input look invalid.
        if (bytes.isEmpty())
            return QString();
        // Refused, not replaced, where a byte has no character in the code page.
        const int length = ::MultiByteToWideChar(page.CodePage, MB_ERR_INVALID_CHARS,
                                                 bytes.constData(), int(bytes.size()), nullptr, 0);
        if (length <= 0)
            return std::nullopt;
        // The length has no terminator in it, since the byte count is passed explicitly. wchar_t
        // is 16 bits wide on Windows, so the second call can write straight into the text's
        // storage.
        QString text(length, Qt::Uninitialized);
        ::MultiByteToWideChar(page.CodePage, MB_ERR_INVALID_CHARS, bytes.constData(),
                              int(bytes.size()), reinterpret_cast<wchar_t*>(text.data()), length);
        return text;
    }
    return std::nullopt;
}

std::optional<std::bitset<256>> LegacyDefinedBytes(const QByteArray& encoding)
{
    // Qt decodes no legacy encoding here: the system's code page conversion does, and refuses a
    // byte its code page does not define (see DecodeLegacyText).
    Q_UNUSED(encoding);
    return std::nullopt;
}
