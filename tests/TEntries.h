// SPDX-License-Identifier: MIT
#pragma once

#include "settings/store/TSettings.h"

#include <QList>
#include <QStringList>

// Settings as {family, name, value} rows in store order, for comparing whole lists at once.
using TEntries = QList<QStringList>;

inline TEntries EntriesOf(const TSettingsItems& items)
{
    TEntries entries;
    for (const TSetting& s : items)
        entries.append({s.Family, s.Name, s.Value});
    return entries;
}
