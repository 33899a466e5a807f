// SPDX-License-Identifier: MIT
#include "settings/read/TSettingsRead.h"

// Decides from the scope and the settings already stored whether a family element's settings are
// read.
bool TakesFamilyElement(const TReadScope& scope, TSettingsRead& read, const QString& family)
{
    if (!scope.Takes(family))
        return false;
    if (!scope.FirstOfEachFamily)
        return true;
    const int known = read.Items.FindFamily(family);
    if (known < 0)
        return true;
    // FindFamily can match another spelling; the flag makes ReadSettingsOf read everything again
    // without a scope.
    if (read.Items.FamilyOf(read.Items.FamilyEntries(known).front()) != family)
        read.Respelled = true;
    return false;
}
