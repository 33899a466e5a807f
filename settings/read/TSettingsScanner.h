// SPDX-License-Identifier: MIT
#pragma once

#include "settings/read/TSettingsRead.h"

#include <QByteArray>

// The fast reader of the settings file: every well-formed document that declares no entities
// (comments, processing instructions, CDATA sections, attributes, names beyond ASCII, any
// encoding the platform decodes, a document type declaration without entities), read in one
// pass without a general parser. Not Ok when it does not take the document: the document is
// not well-formed, or holds what only the general reader reads (declared entities, namespace
// prefixes, more than MaxXmlAttributes attributes on an element); the general reader must then
// read it, and says why it refuses a document. Only the settings the scope takes go into Items;
// Count counts every setting.
//
// A reader of its own because the platform's costs four times the CPU and memory, and every
// load starts here. Measured on a file of a million settings with comments and one name in a
// hundred beyond ASCII (46,559,604 bytes; optimised build, three runs of each taken in turn on
// a shared machine, the whole process): the scanner, handed the bytes, read it in 0.27-0.31 s of
// CPU at a peak of 87,600 KiB; the general reader with its checks in 1.10-1.32 s at 338,400 KiB.
// Before it read values holding elements, a million elements nested in one value sent the file
// to the general reader: 0.9 s, against 0.16 s now. Giving the pages back (with the store's
// room mapped as entries come) brought a load of a million settings from 4.0 to 2.7 times the
// file at its peak with unique names, and from 4.2 to 2.9 times with repeated ones.
TSettingsRead ReadSettingsFast(QByteArrayView bytes, const TReadScope& scope = {});
// The same for a load that hands its bytes over: the scanner gives the pages it has read back
// to the system as it goes, so that a large file does not stay in memory beside the settings
// made from it. Bytes that another copy shares are kept whole. Where the scanner does not take
// the document, the general reader needs the file read again.
// Progress, where given, is told every megabyte or so.
TSettingsRead ReadSettingsFast(QByteArray&& bytes, const TReadProgress& progress = {},
                               const TReadScope& scope = {});

// How many bytes at the start of the file are a prolog that the saved form may begin with: a
// byte order mark, an XML declaration of version 1.0 in UTF-8. -1 when the prolog is not plain.
qsizetype PlainPrologLength(QByteArrayView bytes);
