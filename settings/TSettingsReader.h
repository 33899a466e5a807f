// SPDX-License-Identifier: MIT
#pragma once

#include "settings/TSettings.h"

#include <QByteArray>

// Reading the settings file: the first element is the root, each element under it a family,
// each element under a family a setting whose value is all the text inside it. Settings go
// into Items through Set, so a repeated setting updates the first; Count is the number of
// settings read.
struct TSettingsRead
{
    TSettingsItems Items;
    int Count = 0;
    // Whether the document was read; for the fast scanner, whether it took the document.
    bool Ok = false;
    // Why a document was not read, naming the line and column; only from the general reader.
    QString Error;
};

// A scanner for the plain form that settings files take (UTF-8, names in ASCII, no
// attributes, comments, processing instructions or CDATA, no raw carriage return in a value),
// far faster than a general parser. Not Ok when the file left that form or is not
// well-formed; the general reader must then read it.
//
TSettingsRead ReadSettingsFast(QByteArrayView bytes);
// The same for a load that hands its bytes over: the scanner gives the pages it has read back
// to the system as it goes, so that a large file does not stay in memory beside the settings
// made from it. Bytes that another copy shares are kept whole. Where the scanner does not take
// the document, the general reader needs the file read again.
TSettingsRead ReadSettingsFast(QByteArray&& bytes);

// How many bytes at the start of the file are a prolog that the fast scanner reads: a byte
// order mark, an XML declaration of version 1.0 in UTF-8. -1 when the prolog is not plain.
qsizetype PlainPrologLength(QByteArrayView bytes);

// The general reader, for every well-formed document in any encoding the platform knows. Any
// document is read or refused in time proportional to its size: an element with more
// attributes than MaxXmlAttributes is refused before it is parsed, since the platform's parser
// compares every attribute of an element with every other; so is a document with more than
// MaxXmlAttributeDefaults attribute defaults, or an entity whose text holds markup.
constexpr int MaxXmlAttributes = 64;
// Attribute defaults of attribute-list declarations, all told: the parser gives each element
// the defaults of its name, which costs as much as the element carrying them, in a few bytes.
constexpr int MaxXmlAttributeDefaults = 16;
TSettingsRead ReadSettingsXml(const QByteArray& bytes);

// The fast scanner where it takes the document, the general reader otherwise.
TSettingsRead ReadSettings(const QByteArray& bytes);
