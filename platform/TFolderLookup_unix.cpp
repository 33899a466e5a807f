// SPDX-License-Identifier: MIT
#include "platform/TFolderLookup.h"

QString GetSpecialFolderPath(int folderId)
{
    // Any other number gets the empty text that tells the caller no folder was found.
    if (folderId != CSIDL_COMMON_APPDATA)
        return QString();
#ifdef Q_OS_MACOS
    return QStringLiteral("/Library/Application Support");
#else
    return QStringLiteral("/var/lib");
#endif
}
