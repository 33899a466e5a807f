// SPDX-License-Identifier: MIT
#include "platform/TLegacyText.h"

#include <cerrno>
#include <iconv.h>

std::optional<QString> DecodeLegacyText(const QByteArray& bytes, const QByteArray& encoding)
{
    // Qt decodes every encoding this system knows.
    Q_UNUSED(bytes);
    Q_UNUSED(encoding);
    return std::nullopt;
}

std::optional<std::bitset<256>> LegacyDefinedBytes(const QByteArray& encoding)
{
    // The C library's converter, whose tables follow each encoding's published one: Qt's
    // decoder (ICU) reads some bytes those leave out as characters of their own.
    const iconv_t converter = ::iconv_open("UTF-8", encoding.constData());
    if (converter == iconv_t(-1))
        return std::nullopt;
    std::bitset<256> defined;
    bool oneByte = true;
    for (int b = 0; b < 256 && oneByte; ++b) {
        char byte = char(b);
        char* in = &byte;
        size_t inLeft = 1;
        char out[16];
        char* to = out;
        size_t outLeft = sizeof out;
        ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
        const bool converted = ::iconv(converter, &in, &inLeft, &to, &outLeft) != size_t(-1);
        // A byte that begins a longer character: not an encoding of one byte a character.
        oneByte = converted || errno != EINVAL;
        // A converter that keeps a letter back for a combining mark gives it up here.
        defined[size_t(b)] =
            converted && ::iconv(converter, nullptr, nullptr, &to, &outLeft) != size_t(-1);
    }
    ::iconv_close(converter);
    if (!oneByte)
        return std::nullopt;
    return defined;
}
