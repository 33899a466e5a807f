// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include "settings/write/TSavedForm.h"

// The longest element name, in UTF-16 units, that the platform's XML reader reads.
constexpr qsizetype MaxXmlNameLength = 4096;

// Whether text is an element name that the settings file's reader reads back as it stands, and
// that stays valid with namespaces in use: a name without colons. A prefixed name would need a
// namespace declaration the file does not carry.
bool IsXmlElementName(QStringView text);

// Whether an XML 1.0 document can carry the character: tab, line feed, carriage return, and
// every other character from U+0020 on but surrogates, U+FFFE and U+FFFF.
constexpr bool IsXmlChar(char32_t c) noexcept
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The first character that an XML 1.0 document cannot carry (a control character other than
// tab, line feed and carriage return, an unpaired surrogate, U+FFFE or U+FFFF), as its code,
// or -1 when there is none.
int FirstNonXmlChar(QStringView text) noexcept;

// Appends text as UTF-8; as element content (escaped is true) it escapes what a parser would
// otherwise change: markup characters, and carriage returns, which end-of-line handling turns
// into line feeds. Text must hold no unpaired surrogate.
void AppendXmlText(QByteArray& out, QStringView text, bool escaped);
// The same into a buffer with room for MaxXmlTextBytes(text.size()) bytes at out; returns
// the end of what it wrote.
char* WriteXmlText(char* out, QStringView text, bool escaped) noexcept;
// The most bytes that units UTF-16 units take: a reference is the longest form of one.
constexpr qsizetype MaxXmlTextBytes(qsizetype units) noexcept
{
    return units * SavedForm::MaxReferenceBytes;
}

// What a run of text is to ReadXmlText: character data between markup, where references are
// read and "]]>" may not stand; character data as a save writes it, with only the references a
// save writes and none of the characters it escapes; or the literal content of a CDATA section,
// comment or processing instruction, taken as it stands.
enum class TXmlTextKind { CharacterData, Saved, Literal };

// Checks a run of text and, where value is given, appends its text to it as a parser reports
// it: line ends ("\r\n" and a lone '\r') read as '\n'. False when it is not well-formed: a
// character XML does not allow, in character data "]]>", a reference other than the five
// predefined entities and character references, or a '<'; or, as a save writes it, anything a
// save would not write.
bool ReadXmlText(QByteArrayView characters, QString* value,
                 TXmlTextKind kind = TXmlTextKind::CharacterData);
// The same up to the first '<' of character data: how many bytes it read, up to that '<' or the
// end, or -1 when they are not well-formed.
qsizetype ReadXmlTextUpTo(QByteArrayView characters, QString* value, TXmlTextKind kind);

// The length of the comment that bytes begin with, "<!--" to "-->", whose text holds no "--"
// and only characters XML allows; -1 where they begin with none.
qsizetype XmlCommentLength(QByteArrayView bytes);
// The length of the processing instruction that bytes begin with, "<?" to "?>", whose target is
// an ASCII name without a colon and not "xml" in any letter case, and whose text holds only
// characters XML allows; -1 where they begin with none (or with one whose target is beyond
// ASCII or holds a colon).
qsizetype XmlInstructionLength(QByteArrayView bytes);
