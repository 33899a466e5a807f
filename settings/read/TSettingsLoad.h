// SPDX-License-Identifier: MIT
#pragma once

#include "settings/read/TSettingsRead.h"

#include "platform/TSafeFile.h"

// Reads the settings of a file whose content was read from fileName, those the scope takes:
// through the fast scanner, else Qt's reader; the error, if any, is left in file.Error. For a
// load and for a merge.
TSettingsRead ReadSettingsOf(TFileContents& file, const QString& fileName,
                             const TReadProgress& progress = {}, const TReadScope& scope = {});

// The diagnostic line a read of count settings says.
QString LoadedText(int count);
