// SPDX-License-Identifier: MIT
#pragma once

#include "settings/TSettingsFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// What trevona-settings reads besides the settings file: a file or standard input ("-"), each
// up to a limit so that /dev/zero or an endless pipe is refused rather than filling the memory.
// Each throws TError with the source's name.

// The entries of an exported JSON array read from source, in its order, as family, name and
// value triples. At most 1 GiB.
QStringList ImportedSettings(const QString& source);

// The same entries, read from the JSON's bytes one at a time as often as asked, without a
// document or a list of every text beside them: an import of a million settings held ten times
// the input that way. JSON in the form an export writes (an array of objects whose members are
// all texts, each of family, name and value once) is read so; any other input, and input that is
// not valid, is read as ImportedSettings reads it, with its errors.
class TImportedSettings
{
public:
    explicit TImportedSettings(const QString& source);

    qsizetype Count() const { return FCount; }
    // Hands every entry to entry, in the input's order.
    void Each(const TSettingVisit& entry) const;
    // Whether the entries are read from the bytes (rather than listed as ImportedSettings lists
    // them).
    bool Streamed() const { return !FTriples; }

private:
    QByteArray FText;
    qsizetype FCount = 0;
    std::optional<QStringList> FTriples;
};
// A value read from source byte for byte: UTF-8, a leading U+FEFF kept. At most 64 MiB.
QString ValueFromFile(const QString& source);
