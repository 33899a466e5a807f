// SPDX-License-Identifier: MIT
#include "platform/TFolderLookup.h"

#include <windows.h>

QString GetSpecialFolderPath(int folderId)
{
    wchar_t path[MAX_PATH] = {};
    // FALSE keeps the shell from creating a missing folder; a failed lookup gives an empty text.
    if (!SHGetSpecialFolderPathW(nullptr, path, folderId, FALSE))
        return QString();
    return QString::fromWCharArray(path);
}
