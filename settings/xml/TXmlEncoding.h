// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// An XML declaration, as the readers take it: version 1.0, then optionally an encoding (a whole
// encoding name as XML spells one) and a standalone yes or no, in that order.
struct TXmlDeclaration
{
    qsizetype Length = 0; // from "<?xml" through "?>"; 0 where the bytes begin with none
    QByteArray Encoding;  // as named; empty where none is named
    QByteArray Standalone;
};

// The XML declaration at the start of bytes: one with Length 0 where they begin with none (no
// "<?xml" and white space), none where they begin with one that is not well-formed or names
// another version, which the readers refuse.
std::optional<TXmlDeclaration> ReadXmlDeclaration(QByteArrayView bytes);

// The encoding Qt's reader decodes the bytes in: the one their declaration names, which replaces
// the one found from a byte order mark or the first character (UTF-16, UTF-32); empty for UTF-8
// without a declaration that names an encoding.
QByteArray DocumentEncoding(QByteArrayView bytes);

// The text of bytes in the encoding named, decoded once, where they are whole characters that
// the encoding defines; none otherwise, or where Qt does not know the encoding here.
// UndefinedByteError and CutCharacterError say where such bytes are. The scanner decodes a file
// so once where their checks and its own decoder took four passes: measured on a file of a
// million settings in windows-1254 (46,532,943 bytes; three runs of each taken in turn, the
// whole process), its read went from 0.62-0.73 s of CPU at 236,600 KiB to 0.45-0.46 s at
// 191,200 KiB.
std::optional<QString> DecodedWhole(QByteArrayView bytes, const QByteArray& encoding);

// The text of a file in an encoding that Qt cannot decode on this system but the system can.
std::optional<QString> DecodedBySystem(const QByteArray& bytes);

// Where a file in a legacy encoding holds a byte that encoding does not define, the reason to
// refuse it, naming the line and column; empty otherwise. Qt's decoder reads such a byte as
// U+FFFD, or in some encodings of one byte a character as a character of its own (windows-874
// 0xDB as U+F8C1, windows-1253 0xAA as U+00AA), and a save would write that character in its
// place: the byte would be lost.
QString UndefinedByteError(const QByteArray& bytes);

// Where the bytes end inside a character of the encoding Qt's reader decodes them in, the reason
// to refuse the file, naming the line and column; empty otherwise. A decoder keeps such bytes
// back for more that never comes: the readers would read the file without them, and a save
// would drop them.
QString CutCharacterError(const QByteArray& bytes);
