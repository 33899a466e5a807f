// SPDX-License-Identifier: MIT
#pragma once

#include "settings/store/TSettings.h"

// What the readers and the store's save see of the entries beyond their public face: room
// reserved ahead of a read, a family found once for a run of its settings, and which entries
// are known to be writable as they stand, so that a save checks only what changed.
class TSettingsBuilder
{
public:
    // Room for about this many entries, so that nothing grows while a file is read.
    static void Reserve(TSettingsItems& items, int entries);
    // Set for readers, which find the family of a family element once: familyNumber is the
    // family's number, or -1 until its first entry made it known.
    static bool Set(TSettingsItems& items, int& familyNumber, const QString& family,
                    const QString& name, const QString& value);

    // Whether an entry is known to be writable as it stands: its family and name are element
    // names the reader reads back, and its value holds only characters XML can carry. What a
    // plain file held is; a changed entry is checked again by the next save.
    static bool Checked(const TSettingsItems& items, int entry);
    static void SetChecked(TSettingsItems& items, int entry, bool checked);
    // Whether some entry spells its family otherwise than the family's first entry (Cam and
    // CAM), or ever did.
    static bool HasSpellingVariants(const TSettingsItems& items);

    // Drops the entries marked in gone, keeping the others in order.
    static void Remove(TSettingsItems& items, const std::vector<bool>& gone);

private:
    // Puts the entry, appended last, into the index: its family's (familyNumber, or a new
    // family when -1) and the family's names.
    static void IndexEntry(TSettingsItems& items, int& familyNumber, int entry, uint32_t nameHash);
    // The number of text among the items' texts, adding it unless it is the text given last
    // time for the same characters.
    static uint32_t TextNumber(TSettingsItems& items, const QString& text);
};
