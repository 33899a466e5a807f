// SPDX-License-Identifier: MIT
#include "settings/xml/TXmlNames.h"

#include "settings/xml/TXmlChars.h"
#include "settings/xml/TXmlText.h"

namespace {

// Expects p to hold one whole character of length bytes, as CharLength measured it; nothing is
// checked here.
char32_t CodeAt(const unsigned char* p, int length)
{
    if (length == 1)
        return p[0];
    // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t code = p[0] & (0x7F >> length);
    for (int k = 1; k < length; ++k)
        code = (code << 6) | (p[k] & 0x3F);
    return code;
}

} // namespace

bool TXmlNames::Valid(QByteArrayView name)
{
    if (XmlChars::IsAsciiName(name.data(), name.size()))
        return true;
    // A cheap bound in bytes before hashing; the exact limit, in UTF-16 units, is checked after
    // the loop.
    if (name.isEmpty() || name.size() > 4 * MaxXmlNameLength)
        return false;
    // Wraps the caller's bytes without copying, which suffices for a lookup.
    if (FValid.contains(QByteArray::fromRawData(name.data(), name.size())))
        return true;
    // A leading U+FEFF would not survive making the name a text, which takes it for a byte
    // order mark.
    if (name.startsWith("\xEF\xBB\xBF"))
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    qsizetype units = 0;
    for (qsizetype i = 0; i < name.size();) {
        const int length = XmlChars::CharLength(p + i, name.size() - i);
        if (length == 0 || !CharValid(CodeAt(p + i, length), i == 0))
            return false;
        // A character of four bytes takes a surrogate pair in UTF-16.
        units += length == 4 ? 2 : 1;
        i += length;
    }
    if (units > MaxXmlNameLength)
        return false;
    // Stored as a deep copy, since the set outlives the caller's bytes. Refused names are not
    // remembered.
    FValid.insert(name.toByteArray());
    return true;
}

bool TXmlNames::CharValid(char32_t c, bool first)
{
    if (c < 0x80)
        return XmlChars::Is(char(c), first ? XmlChars::NameStart : XmlChars::NameChar);
    auto [known, fresh] = FChars.try_emplace(c, uint8_t(0));
    if (fresh) {
        // Built unit by unit: the conversions from UCS-4 drop U+FEFF.
        QString one;
        if (QChar::requiresSurrogates(c)) {
            one.append(QChar(QChar::highSurrogate(c)));
            one.append(QChar(QChar::lowSurrogate(c)));
        } else {
            one.append(QChar(char16_t(c)));
        }
        // The leading 'a' puts the character in a later position, so one entry answers for both.
        known->second = uint8_t((IsXmlElementName(one) ? StartValid : 0) |
                                (IsXmlElementName(QLatin1Char('a') + one) ? LaterValid : 0));
    }
    return known->second & (first ? StartValid : LaterValid);
}
