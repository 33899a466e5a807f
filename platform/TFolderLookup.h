// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#ifdef Q_OS_WIN
#include <shlobj.h>
#else
// The machine-wide application data folder, by the number Windows gives it.
constexpr int CSIDL_COMMON_APPDATA = 0x23;
#endif

// The path of a special folder, or an empty text when it cannot be found. On Windows the
// shell answers; elsewhere the machine-wide application data folder is the system's place for
// programs' shared state: /var/lib, or /Library/Application Support on macOS.
QString GetSpecialFolderPath(int folderId);
