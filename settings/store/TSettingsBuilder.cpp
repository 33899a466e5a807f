// SPDX-License-Identifier: MIT
// What readers and saves reach of the entries beyond their public face: reserving, indexing,
// marking and removing entries.

#include "settings/store/TSettingsBuilder.h"
#include "settings/store/TSettingsIndex.h"

#include "platform/TMemory.h"

#include <algorithm>

void TSettingsBuilder::Reserve(TSettingsItems& items, int entries)
{
    items.FEntries.reserve(size_t(entries));
    // Room no read of a file touches unless it needs it: a name and a value for each entry.
    items.FTexts.reserve(2 * size_t(entries) + 1);
    items.FIndex->Checked.reserve(size_t(entries));
}

bool TSettingsBuilder::Checked(const TSettingsItems& items, int entry)
{
    return items.FIndex->Checked[size_t(entry)];
}

void TSettingsBuilder::SetChecked(TSettingsItems& items, int entry, bool checked)
{
    items.FIndex->Checked[size_t(entry)] = checked;
}

bool TSettingsBuilder::HasSpellingVariants(const TSettingsItems& items)
{
    return items.FIndex->SpellingVariants;
}

uint32_t TSettingsBuilder::TextNumber(TSettingsItems& items, const QString& text)
{
    if (text.isEmpty())
        return 0;
    const auto address = reinterpret_cast<uintptr_t>(text.constData());
    TSettingsItems::TIndex::TRecent& recent =
        items.FIndex->Recent[TextHash::Mix(address) & (TSettingsItems::TIndex::RecentTexts - 1)];
    if (recent.Data == text.constData() && recent.Size == text.size())
        return recent.Number;
    recent = {text.constData(), text.size(), uint32_t(items.FTexts.size())};
    items.FTexts.push_back(text);
    return recent.Number;
}

bool TSettingsBuilder::Set(TSettingsItems& items, int& familyNumber, const QString& family,
                           const QString& name, const QString& value)
{
    std::vector<TSettingsItems::TEntry>& entries = items.FEntries;
    TSettingsItems::TIndex& index = *items.FIndex;
    if (familyNumber < 0)
        familyNumber = items.FindFamily(family);
    const uint32_t hash = NameHash(name);
    if (familyNumber >= 0) {
        const TSettingsItems::TIndex::TFamily& known = index.FamilyList[size_t(familyNumber)];
        const int at = known.Names.Lookup(hash, [&](int position) {
            return SameSettingName(items.NameOf(known.Entries[size_t(position)]), name);
        });
        const int found = at < 0 ? -1 : known.Entries[size_t(at)];
        if (found >= 0) {
            // Matching texts hash alike, so overwriting the letter case keeps the index valid.
            if (items.FamilyOf(found) == family && items.NameOf(found) == name &&
                items.ValueOf(found) == value)
                return false;
            if (items.FamilyOf(found) != family)
                index.SpellingVariants = true;
            entries[size_t(found)] = {TextNumber(items, family), TextNumber(items, name),
                                      TextNumber(items, value)};
            index.Checked[size_t(found)] = false;
            return true;
        }
    }

    const int added = items.Count();
    // The room ahead is mapped two megabytes at a time as it fills: in one batch each, which
    // costs half of faulting page by page, yet no sooner than a reader that gives back the
    // file it reads needs it.
    if (entries.size() >= index.Prefaulted && entries.capacity() > entries.size()) {
        const size_t batch = std::min(entries.capacity() - entries.size(),
                                      (size_t(2) << 20) / sizeof(TSettingsItems::TEntry));
        PrefaultMemory(entries.data() + entries.size(), batch * sizeof(TSettingsItems::TEntry));
        index.Prefaulted = entries.size() + batch;
    }
    entries.push_back(
        {TextNumber(items, family), TextNumber(items, name), TextNumber(items, value)});
    index.Checked.push_back(false);
    IndexEntry(items, familyNumber, added, hash);
    return true;
}

void TSettingsBuilder::IndexEntry(TSettingsItems& items, int& familyNumber, int entry,
                                  uint32_t nameHash)
{
    TSettingsItems::TIndex& index = *items.FIndex;
    const QString& family = items.FamilyOf(entry);
    if (familyNumber < 0) {
        familyNumber = items.FamilyCount();
        index.FamilyList.emplace_back();
        index.Families.Add(familyNumber, NameHash(family), [&](int other) {
            return NameHash(items.FamilyOf(index.FamilyList[size_t(other)].Entries.front()));
        });
    }
    TSettingsItems::TIndex::TFamily& f = index.FamilyList[size_t(familyNumber)];
    if (!f.Entries.empty() && items.FamilyOf(f.Entries.front()) != family)
        index.SpellingVariants = true;
    f.Entries.push_back(entry);
    f.Names.Add(int(f.Entries.size() - 1), nameHash,
                [&](int position) { return NameHash(items.NameOf(f.Entries[size_t(position)])); });
}

void TSettingsBuilder::Remove(TSettingsItems& items, const std::vector<bool>& gone)
{
    // The entries close up in place, keeping their texts, and are indexed anew (the index only
    // grows). A copy of the store without them took as much again as its entries, texts and
    // index while both lived: an unset on a million settings peaked at 2.96x the file.
    std::vector<TSettingsItems::TEntry>& entries = items.FEntries;
    std::vector<bool> checked = std::move(items.FIndex->Checked);
    size_t kept = 0;
    for (size_t e = 0; e < entries.size(); ++e) {
        if (e < gone.size() && gone[e])
            continue;
        entries[kept] = entries[e];
        checked[kept] = checked[e];
        ++kept;
    }
    entries.resize(kept);
    checked.resize(kept);
    const bool variants = items.FIndex->SpellingVariants;
    items.FIndex = std::make_unique<TSettingsItems::TIndex>();
    items.FIndex->Checked = std::move(checked);
    items.FIndex->SpellingVariants = variants; // "or ever did"
    int familyNumber = -1;
    uint32_t familyText = 0;
    for (int e = 0; e < int(kept); ++e) {
        // A run of entries sharing their family's text is one family.
        if (e == 0 || entries[size_t(e)].Family != familyText)
            familyNumber = items.FindFamily(items.FamilyOf(e));
        familyText = entries[size_t(e)].Family;
        IndexEntry(items, familyNumber, e, NameHash(items.NameOf(e)));
    }
}
