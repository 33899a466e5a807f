// SPDX-License-Identifier: MIT
#pragma once

#include "settings/store/TSettings.h"

// What both readers of the settings file (TSettingsScanner.h, TSettingsReader.h) give and the
// rules they share, so that neither needs the other.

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

// The most attributes an element may carry: the platform's parser compares every attribute of
// an element with every other, so the general reader refuses more before it parses, and the
// scanner leaves such a document to it.
constexpr int MaxXmlAttributes = 64;
