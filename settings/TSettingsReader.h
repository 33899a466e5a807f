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
    // A read of the first setting of each family met a family spelled another way too: the
    // list of families needs every setting's spelling, and so a whole read.
    bool Respelled = false;
};

// Whether a read in scope takes the settings of the family element it meets next, spelled
// family, after what it read so far; notes there a family met spelled anew.
bool TakesFamilyElement(const TReadScope& scope, TSettingsRead& read, const QString& family);

// The general reader, for every well-formed document in any encoding the platform knows. Any
// document is read or refused in time proportional to its size: an element with more
// attributes than MaxXmlAttributes is refused before it is parsed, since the platform's parser
// compares every attribute of an element with every other; so is a document with more than
// MaxXmlAttributeDefaults attribute defaults, or an entity whose text holds markup.
constexpr int MaxXmlAttributes = 64;
// Attribute defaults of attribute-list declarations, all told: the parser gives each element
// the defaults of its name, which costs as much as the element carrying them, in a few bytes.
constexpr int MaxXmlAttributeDefaults = 16;
// Only the settings the scope takes go into Items; Count counts every setting.
TSettingsRead ReadSettingsXml(const QByteArray& bytes, const TReadScope& scope = {});

// The fast scanner (TSettingsScanner.h) where it takes the document, the general reader
// otherwise.
TSettingsRead ReadSettings(const QByteArray& bytes);
