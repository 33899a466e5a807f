// SPDX-License-Identifier: MIT
// The entries and their index: finding a family or a setting, adding one.

#include "settings/store/TSettingsBuilder.h"
#include "settings/store/TSettingsIndex.h"

// Finds a setting in two steps, first its family, then its name in that family's own table; hashes
// narrow the choice and SameSettingName decides. Additions go through TSettingsBuilder::Set. A
// move leaves the source an empty store with a fresh index and the one null text FTexts starts
// with.
TSettingsItems::TSettingsItems() : FTexts(1), FIndex(std::make_unique<TIndex>()) {}
TSettingsItems::~TSettingsItems() = default;
TSettingsItems::TSettingsItems(TSettingsItems&& other) noexcept
    : FEntries(std::move(other.FEntries)), FTexts(std::move(other.FTexts)),
      FIndex(std::exchange(other.FIndex, std::make_unique<TIndex>()))
{
    other.FEntries.clear();
    other.FTexts.assign(1, QString());
}
TSettingsItems& TSettingsItems::operator=(TSettingsItems&& other) noexcept
{
    FEntries = std::move(other.FEntries);
    FTexts = std::move(other.FTexts);
    FIndex.swap(other.FIndex);
    other.FEntries.clear();
    other.FTexts.assign(1, QString());
    *other.FIndex = TIndex();
    return *this;
}

int TSettingsItems::Find(const QString& family, const QString& name) const
{
    const int f = FindFamily(family);
    if (f < 0)
        return -1;
    const TIndex::TFamily& entries = FIndex->FamilyList[size_t(f)];
    // Names holds positions within the family, not entry numbers: with Entries {4, 9}, a match at
    // position 1 gives entry 9.
    const int at = entries.Names.Lookup(NameHash(name), [&](int position) {
        return SameSettingName(NameOf(entries.Entries[size_t(position)]), name);
    });
    return at < 0 ? -1 : entries.Entries[size_t(at)];
}

int TSettingsItems::FamilyCount() const
{
    return int(FIndex->FamilyList.size());
}

const std::vector<int>& TSettingsItems::FamilyEntries(int family) const
{
    return FIndex->FamilyList[size_t(family)].Entries;
}

int TSettingsItems::FindFamily(const QString& family) const
{
    return FIndex->Families.Lookup(NameHash(family), [&](int f) {
        // The first entry's spelling stands for the family, so a listed family must hold an entry.
        return SameSettingName(FamilyOf(FIndex->FamilyList[size_t(f)].Entries.front()), family);
    });
}

int TSettingsItems::Append(const QString& family, const QString& name, const QString& value)
{
    int f = -1;
    // Taken before Set, as the new entry goes last; if the setting were already present, this
    // number would not be its entry.
    const int entry = Count();
    TSettingsBuilder::Set(*this, f, family, name, value);
    return entry;
}

bool TSettingsItems::Set(const QString& family, const QString& name, const QString& value)
{
    int f = -1;
    return TSettingsBuilder::Set(*this, f, family, name, value);
}
