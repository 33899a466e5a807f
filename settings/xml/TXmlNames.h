// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QSet>
#include <unordered_map>

// Whether bytes of UTF-8 are an element name the general reader reads as it stands: a valid
// name without colons, no longer than it reads. Beyond ASCII the editions of XML disagree on
// which letters make names, so the general reader's own test decides, once for each distinct
// character as the first of a name and as a later one: a parser made for each distinct name
// took a tenth of a load where one name in a hundred was in the user's language. Names met
// before are known at once.
class TXmlNames
{
public:
    bool Valid(QByteArrayView name);

private:
    bool CharValid(char32_t c, bool first);

    enum : uint8_t { StartValid = 1, LaterValid = 2 };
    QSet<QByteArray> FValid;
    std::unordered_map<char32_t, uint8_t> FChars;
};
