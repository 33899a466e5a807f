#include "settings/TSettings.h"

#include "platform/TDebugOutput.h"
#include "platform/TError.h"
#include "platform/TLocaleText.h"

namespace {

inline char16_t FoldAscii(char16_t c) noexcept
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

constexpr uint64_t FnvPrime = 0x100000001b3ULL;
constexpr uint64_t FnvBasis = 0xcbf29ce484222325ULL;

uint64_t FoldedHash(QStringView text, uint64_t h) noexcept
{
    for (QChar c : text)
        h = (h ^ FoldAscii(c.unicode())) * FnvPrime;
    // A value no UTF-16 unit takes ends the text, so ("ab", "c") and ("a", "bc") differ.
    return (h ^ 0x10000) * FnvPrime;
}

// Spreads the FNV bits over the low word, since slots are chosen by the low bits.
inline uint32_t Mix(uint64_t h) noexcept
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return uint32_t(h);
}

inline uint32_t EntryHash(QStringView family, QStringView name) noexcept
{
    return Mix(FoldedHash(name, FoldedHash(family, FnvBasis)));
}

inline uint32_t FamilyHash(QStringView family) noexcept
{
    return Mix(FoldedHash(family, FnvBasis));
}

} // namespace

bool SameSettingName(QStringView a, QStringView b) noexcept
{
    if (a.size() != b.size())
        return false;
    const QChar* pa = a.data();
    const QChar* pb = b.data();
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (pa[i] != pb[i] && FoldAscii(pa[i].unicode()) != FoldAscii(pb[i].unicode()))
            return false;
    }
    return true;
}

// --- TSettingsItems

template <class Matches>
int TSettingsItems::Lookup(const TSlots& table, uint32_t hash, Matches matches) const
{
    if (table.Slots.empty())
        return -1;
    const size_t mask = table.Slots.size() - 1;
    for (size_t pos = hash & mask;; pos = (pos + 1) & mask) {
        const uint64_t slot = table.Slots[pos];
        if (slot == TSlots::Empty)
            return -1;
        if (uint32_t(slot >> 32) == hash && matches(int(uint32_t(slot))))
            return int(uint32_t(slot));
    }
}

void TSettingsItems::Add(TSlots& table, int value, uint32_t hash)
{
    // Kept at most half full, so that probe runs stay short.
    if ((table.Used + 1) * 2 > table.Slots.size()) {
        std::vector<uint64_t> old(std::max<size_t>(16, table.Slots.size() * 2), TSlots::Empty);
        old.swap(table.Slots);
        const size_t mask = table.Slots.size() - 1;
        for (uint64_t slot : old) {
            if (slot == TSlots::Empty)
                continue;
            size_t pos = (slot >> 32) & mask;
            while (table.Slots[pos] != TSlots::Empty)
                pos = (pos + 1) & mask;
            table.Slots[pos] = slot;
        }
    }
    const size_t mask = table.Slots.size() - 1;
    size_t pos = hash & mask;
    while (table.Slots[pos] != TSlots::Empty)
        pos = (pos + 1) & mask;
    table.Slots[pos] = (uint64_t(hash) << 32) | uint32_t(value);
    ++table.Used;
}

int TSettingsItems::Find(const QString& family, const QString& name) const
{
    return Lookup(FEntryIndex, EntryHash(family, name), [&](int entry) {
        const TSetting& s = At(entry);
        return SameSettingName(s.Family, family) && SameSettingName(s.Name, name);
    });
}

int TSettingsItems::FindFamily(const QString& family) const
{
    return Lookup(FFamilyIndex, FamilyHash(family), [&](int f) {
        return SameSettingName(At(FFamilies[size_t(f)].front()).Family, family);
    });
}

int TSettingsItems::Append(const QString& family, const QString& name, const QString& value)
{
    const int entry = Count();
    FEntries.emplace_back(family, name, value);
    Add(FEntryIndex, entry, EntryHash(family, name));

    int f = FindFamily(family);
    if (f < 0) {
        f = FamilyCount();
        FFamilies.emplace_back();
        FFamilies.back().push_back(entry);
        Add(FFamilyIndex, f, FamilyHash(family));
    } else {
        FFamilies[size_t(f)].push_back(entry);
    }
    return entry;
}

bool TSettingsItems::Set(const QString& family, const QString& name, const QString& value)
{
    const int entry = Find(family, name);
    if (entry < 0) {
        Append(family, name, value);
        return true;
    }
    // Matching texts hash alike, so overwriting the letter case keeps the index valid.
    TSetting& s = FEntries[size_t(entry)];
    if (s.Family == family && s.Name == name && s.Value == value)
        return false;
    s.Family = family;
    s.Name = name;
    s.Value = value;
    return true;
}

// --- TSettingsObject

TSettingsObject::TSettingsObject(const QString& fileName) : FileName(fileName)
{
    // A folder, device or pipe at the path counts as no file, and so does a link to nothing.
    TFileContents file = ReadFileContents(FileName);
    if (file.Exists) {
        LoadFrom(std::move(file));
        OutputDebugLine(QStringLiteral("Settings loaded"));
    } else {
        OutputDebugLine(QStringLiteral("Settings files does not exist !"));
    }
}

TSettingsObject::~TSettingsObject()
{
    // An exception leaving a destructor ends the program: whatever the write raises, even a
    // failed allocation, is logged, and a failure to log is dropped.
    auto log = [](const auto& message) noexcept {
        try {
            OutputDebugLine(QStringLiteral("Settings not written on close :: ") + message);
        } catch (...) {
        }
    };
    try {
        Close();
    } catch (const TError& e) {
        log(e.Message());
    } catch (const std::exception& e) {
        log(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        log(QStringLiteral("unknown error"));
    }
}

void TSettingsObject::SetValue(const QString& family, const QString& name, const QString& value)
{
    if (FItems.Set(family, name, value))
        FModified = true;
}

QString TSettingsObject::GetValue(const QString& family, const QString& name,
                                  const QString& defaultValue)
{
    const int entry = FItems.Find(family, name);
    if (entry >= 0)
        return FItems.At(entry).Value;
    FItems.Append(family, name, defaultValue);
    FModified = true;
    return defaultValue;
}

int TSettingsObject::GetFamilies(QStringList& list) const
{
    // Every entry's family is offered to the list in store order: spellings that differ in
    // ASCII letter case are one family in the store, but a locale that does not pair those
    // letters (Turkish I and i) lists them apart. An entry that spells its family exactly as
    // the entry before it cannot change the list, so runs of one family cost one lookup.
    TLocaleTextSet listed(list);
    const QString* previous = nullptr;
    for (const TSetting& s : FItems) {
        if (previous && s.Family == *previous)
            continue;
        previous = &s.Family;
        if (listed.Insert(s.Family))
            list.append(s.Family);
    }
    return int(list.count());
}

int TSettingsObject::GetNames(const QString& family, QStringList& list) const
{
    const int f = FItems.FindFamily(family);
    if (f >= 0) {
        TLocaleTextSet listed(list);
        for (int entry : FItems.FamilyEntries(f)) {
            const QString& name = FItems.At(entry).Name;
            if (listed.Insert(name))
                list.append(name);
        }
    }
    return int(list.count());
}

void TSettingsObject::Close()
{
    if (FClosed)
        return;
    FClosed = true;

    if (FReadFailed) {
        OutputDebugLine(QStringLiteral("Settings file could not be read, not written on close"));
        return;
    }
    if (!FStamp.Exists && FItems.Count() == 0) {
        OutputDebugLine(QStringLiteral("No settings to write, not written on close"));
        return;
    }
    if (FStamp.Exists && !FModified && TFileStamp::Of(FileName) != FStamp) {
        OutputDebugLine(QStringLiteral(
            "Settings file changed on disk and nothing was changed here, not written on close"));
        return;
    }
    SaveSettings();
}
