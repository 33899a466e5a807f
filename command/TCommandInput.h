// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// What trevona-settings reads besides the settings file: a file or standard input ("-"), each
// up to a limit so that /dev/zero or an endless pipe is refused rather than filling the memory.
// Each throws TError with the source's name.

// The entries of an exported JSON array read from source, in its order, as family, name and
// value triples. At most 1 GiB.
QStringList ImportedSettings(const QString& source);
// A value read from source byte for byte: UTF-8, a leading U+FEFF kept. At most 64 MiB.
QString ValueFromFile(const QString& source);
