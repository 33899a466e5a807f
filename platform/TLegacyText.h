// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <bitset>
#include <optional>

// Text in a legacy encoding that Qt itself cannot decode on this system. Qt decodes the UTF
// encodings and Latin-1 everywhere, and the legacy code pages only where it was built with ICU,
// as on Linux; on Windows the system's code page conversion stands in for it. Empty when the
// encoding is unknown here or the bytes are not valid in it.
std::optional<QString> DecodeLegacyText(const QByteArray& bytes, const QByteArray& encoding);

// The bytes an encoding of one byte a character defines, from the system's own table of it: bit
// b is set where byte b stands for a character. None where the system does not know the
// encoding, or it takes more than one byte for a character.
std::optional<std::bitset<256>> LegacyDefinedBytes(const QByteArray& encoding);
