// SPDX-License-Identifier: MIT
#include "settings/store/TSettings.h"
#include "settings/store/TSettingsBuilder.h"
#include "settings/store/TTextHash.h"

#include "platform/TDebugOutput.h"
#include "platform/TError.h"
#include "platform/TFolderLookup.h"
#include "platform/TLocaleText.h"
#include "platform/TMemory.h"
#include "platform/TSafeFile.h"

#include <QDir>
#include <algorithm>
#include <map>
#include <optional>

namespace {

inline uint32_t NameHash(QStringView text) noexcept
{
    return TextHash::Mix(TextHash::Folded(text));
}

} // namespace

QString SettingsFilePath()
{
    const QString separator = QDir::separator();
    return GetSpecialFolderPath(CSIDL_COMMON_APPDATA) + separator + QStringLiteral("Zemplar5") +
           separator + QStringLiteral("Zemplar5.xml");
}

bool SameSettingName(QStringView a, QStringView b) noexcept
{
    return TextHash::SameFolded(a, b);
}

bool NameBeginsWith(QStringView text, QStringView prefix) noexcept
{
    if (text.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        const QChar a = text[i];
        const QChar b = prefix[i];
        if (a != b && a.toLower() != b.toLower())
            return false;
    }
    return true;
}

bool TReadScope::Takes(QStringView family) const
{
    return !Family || SameSettingName(family, *Family);
}

bool TReadScope::TakesName(QStringView name) const
{
    return NamePrefix.isEmpty() || NameBeginsWith(name, NamePrefix);
}

// --- TSettingsItems

namespace {

// Open addressing over entry positions or family numbers. The texts live in the entries; a slot
// holds the value and a hash of its texts, so that passing other keys on a probe need not visit
// the entries. A table of at most 65,536 slots takes four bytes a slot, the value beside the low
// half of the hash (which finds its place); a larger table, or a value from 65,535 on, takes
// eight, with the whole hash. A family of a hundred settings then takes half a kilobyte of
// slots instead of one: on a million settings in 9,001 families, 4.6 MB of a read of 46 MB, at
// 2-3% more CPU time for the read (measured in turn, twelve runs each).
class TSlots
{
public:
    static constexpr uint32_t NarrowLimit = 0xFFFF;
    // A narrow table finds a value's place from the low half of its hash, so it stays within
    // 65,536 slots: seven eighths of them full.
    static constexpr size_t NarrowValues = 65536 / 8 * 7;

    // The value added with a matching hash whose texts matches accepts, or -1.
    template <class Matches> int Lookup(uint32_t hash, Matches matches) const
    {
        return FWide.empty() ? Probe(FNarrow, hash, matches) : Probe(FWide, hash, matches);
    }

    // hashOf(value) gives the hash of a value added before, for the move to wide slots.
    template <class HashOf> void Add(int value, uint32_t hash, HashOf hashOf)
    {
        if (FWide.empty() && (uint32_t(value) >= NarrowLimit || FUsed >= NarrowValues)) {
            std::vector<uint64_t> wide;
            Reserve(wide, FUsed + 1);
            for (uint32_t slot : FNarrow)
                if (slot != TNarrow::Empty)
                    Insert(wide, TWide::Pack(hashOf(TNarrow::Value(slot)), TNarrow::Value(slot)));
            FNarrow = std::vector<uint32_t>();
            FWide = std::move(wide);
        }
        if (FWide.empty())
            Insert(FNarrow, TNarrow::Pack(hash, value));
        else
            Insert(FWide, TWide::Pack(hash, value));
        ++FUsed;
    }

private:
    // Four bytes: the low half of the hash, and the value. The probe starts where the half
    // falls in the table, which a table can find again without the whole hash.
    struct TNarrow
    {
        using TSlot = uint32_t;
        static constexpr TSlot Empty = ~TSlot(0);
        static TSlot Pack(uint32_t hash, int value) { return (hash << 16) | uint32_t(value); }
        static int Value(TSlot slot) { return int(slot & 0xFFFFu); }
        static bool Same(TSlot slot, uint32_t hash) { return (slot >> 16) == (hash & 0xFFFFu); }
        static size_t Home(TSlot slot, size_t size) { return (slot >> 16) & (size - 1); }
    };
    // Eight bytes: the whole hash, and the value.
    struct TWide
    {
        using TSlot = uint64_t;
        static constexpr TSlot Empty = ~TSlot(0);
        static TSlot Pack(uint32_t hash, int value)
        {
            return (uint64_t(hash) << 32) | uint32_t(value);
        }
        static int Value(TSlot slot) { return int(uint32_t(slot)); }
        static bool Same(TSlot slot, uint32_t hash) { return uint32_t(slot >> 32) == hash; }
        static size_t Home(TSlot slot, size_t size) { return size_t(slot >> 32) & (size - 1); }
    };
    template <class TSlot> using TKind = std::conditional_t<sizeof(TSlot) == 4, TNarrow, TWide>;

    template <class TSlot, class Matches>
    static int Probe(const std::vector<TSlot>& slots, uint32_t hash, Matches matches)
    {
        using K = TKind<TSlot>;
        if (slots.empty())
            return -1;
        const size_t mask = slots.size() - 1;
        for (size_t pos = K::Home(K::Pack(hash, 0), slots.size());; pos = (pos + 1) & mask) {
            const TSlot slot = slots[pos];
            if (slot == K::Empty)
                return -1;
            if (K::Same(slot, hash) && matches(K::Value(slot)))
                return K::Value(slot);
        }
    }

    // Room for n values without growing: kept at most seven eighths full, a power of two.
    // Probe runs stay short enough in a table that a reader keeps in the cache.
    template <class TSlot> static void Reserve(std::vector<TSlot>& slots, size_t n)
    {
        using K = TKind<TSlot>;
        size_t size = 16;
        while (size * 7 < n * 8)
            size *= 2;
        if (size <= slots.size())
            return;
        std::vector<TSlot> old;
        old.reserve(size);
        PrefaultMemory(old.data(), size * sizeof(TSlot));
        old.assign(size, K::Empty);
        old.swap(slots);
        for (TSlot slot : old)
            if (slot != K::Empty)
                Place(slots, slot);
    }

    template <class TSlot> static void Place(std::vector<TSlot>& slots, TSlot slot)
    {
        using K = TKind<TSlot>;
        const size_t mask = slots.size() - 1;
        size_t pos = K::Home(slot, slots.size());
        while (slots[pos] != K::Empty)
            pos = (pos + 1) & mask;
        slots[pos] = slot;
    }

    template <class TSlot> void Insert(std::vector<TSlot>& slots, TSlot slot)
    {
        if ((FUsed + 1) * 8 > slots.size() * 7)
            Reserve(slots, std::max<size_t>(8, slots.size()));
        Place(slots, slot);
    }

    std::vector<uint32_t> FNarrow;
    std::vector<uint64_t> FWide;
    size_t FUsed = 0;
};

} // namespace

// Families are found by a table of their own, and each family finds its entries by name in a
// table of its own: a reader works within one family at a time, whose table then stays in the
// cache, where one table for all entries took a cache miss for every setting read.
struct TSettingsItems::TIndex
{
    struct TFamily
    {
        std::vector<int> Entries;
        TSlots Names;
    };
    TSlots Families;
    std::vector<TFamily> FamilyList;
    // One mark for each entry: see TSettingsBuilder::Checked.
    std::vector<bool> Checked;
    // The texts recently given an entry, by the address of their characters: a text the
    // reader shared between entries is kept once. A fixed table replaced on collision, which
    // holds what it compares, so that a look costs no visit to the large table of texts.
    struct TRecent
    {
        const QChar* Data = nullptr;
        qsizetype Size = 0;
        uint32_t Number = 0;
    };
    static constexpr size_t RecentTexts = 4096;
    std::vector<TRecent> Recent = std::vector<TRecent>(RecentTexts);
    // How many entries the mapped room reaches.
    size_t Prefaulted = 0;
    bool SpellingVariants = false;
};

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
        return SameSettingName(FamilyOf(FIndex->FamilyList[size_t(f)].Entries.front()), family);
    });
}

int TSettingsItems::Append(const QString& family, const QString& name, const QString& value)
{
    int f = -1;
    const int entry = Count();
    TSettingsBuilder::Set(*this, f, family, name, value);
    return entry;
}

bool TSettingsItems::Set(const QString& family, const QString& name, const QString& value)
{
    int f = -1;
    return TSettingsBuilder::Set(*this, f, family, name, value);
}

// --- TSettingsBuilder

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

// --- TSettingsObject

TSettingsObject::TSettingsObject(const QString& fileName)
    : TSettingsObject(fileName, ReadFileContents(fileName))
{
}

TSettingsObject::TSettingsObject(const QString& fileName, TFileContents&& file,
                                 const TReadProgress& progress, const TReadScope& scope)
    : FileName(fileName), FPartial(!scope.Whole())
{
    // A folder, device or pipe at the path counts as no file, and so does a link to nothing.
    if (file.Kind == TFileContents::TKind::Regular || file.Kind == TFileContents::TKind::Refused) {
        FFileState =
            LoadFrom(std::move(file), progress, scope) ? TFileState::Read : TFileState::Unreadable;
        OutputDebugLine(QStringLiteral("Settings loaded"));
    } else {
        if (file.Kind == TFileContents::TKind::NotRegular) {
            FFileState = TFileState::NotRegular;
            FReadError = file.Error;
        }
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
    const int held = FItems.Find(family, name);
    std::optional<QString> read;
    if (held >= 0)
        read = FItems.ValueOf(held);
    if (FItems.Set(family, name, value)) {
        FModified = true;
        MarkChanged(held >= 0 ? held : FItems.Count() - 1, std::move(read));
    }
}

bool TSettingsObject::DeleteValue(const QString& family, const QString& name)
{
    return DeleteValues({family, name}) > 0;
}

int TSettingsObject::DeleteValues(const QStringList& pairs)
{
    std::vector<bool> gone(size_t(FItems.Count()), false);
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
        if (const int entry = FItems.Find(pairs[i], pairs[i + 1]); entry >= 0)
            gone[size_t(entry)] = true;
    }
    return DeleteMarked(gone);
}

int TSettingsObject::DeleteEntries(const std::function<bool(int entry)>& picked)
{
    std::vector<bool> gone(size_t(FItems.Count()), false);
    for (int entry = 0; entry < FItems.Count(); ++entry)
        gone[size_t(entry)] = picked(entry);
    return DeleteMarked(gone);
}

int TSettingsObject::DeleteMarked(const std::vector<bool>& gone)
{
    int count = 0;
    for (int entry = 0; entry < FItems.Count(); ++entry) {
        if (!gone[size_t(entry)])
            continue;
        // A save that writes exactly the store's settings takes in nothing of a newer file,
        // so it need not know what went.
        if (!FExact)
            FDeleted.emplace_back(FItems.FamilyOf(entry), FItems.NameOf(entry));
        ++count;
    }
    if (count > 0) {
        FModified = true;
        RemoveEntries(gone);
    }
    return count;
}

void TSettingsObject::RemoveEntries(const std::vector<bool>& gone)
{
    // One walk through the entries however many go; the marks of changed entries move with
    // them.
    const int count = FItems.Count();
    TSettingsBuilder::Remove(FItems, gone);
    std::vector<bool> changed;
    std::unordered_map<int, std::optional<QString>> readValues;
    int at = 0;
    for (int entry = 0; entry < count; ++entry) {
        if (size_t(entry) < gone.size() && gone[size_t(entry)])
            continue;
        if (size_t(entry) < FChanged.size() && FChanged[size_t(entry)]) {
            changed.resize(size_t(at) + 1);
            changed[size_t(at)] = true;
            if (const auto read = FReadValues.find(entry); read != FReadValues.end())
                readValues.emplace(at, std::move(read->second));
        }
        ++at;
    }
    FChanged = std::move(changed);
    FReadValues = std::move(readValues);
}

void TSettingsObject::MarkChanged(int entry, std::optional<QString> read)
{
    if (FChanged.size() <= size_t(entry))
        FChanged.resize(size_t(FItems.Count()));
    if (!FChanged[size_t(entry)])
        FReadValues.emplace(entry, std::move(read));
    FChanged[size_t(entry)] = true;
}

QString TSettingsObject::GetValue(const QString& family, const QString& name,
                                  const QString& defaultValue)
{
    const int entry = FItems.Find(family, name);
    if (entry >= 0)
        return FItems.ValueOf(entry);
    MarkChanged(FItems.Append(family, name, defaultValue), std::nullopt);
    FModified = true;
    return defaultValue;
}

namespace {

using TextHash::IsAscii;

} // namespace

int TSettingsObject::GetFamilies(QStringList& list) const
{
    // Every entry's family is offered to the list in store order: spellings that differ in
    // ASCII letter case are one family in the store, but a locale that does not pair those
    // letters (Turkish I and i) lists them apart. An entry that spells its family exactly as
    // the entry before it cannot change the list, so runs of one family cost one lookup.
    if (list.isEmpty()) {
        if (ListAsciiFamilies(list))
            return int(list.count());
        list.clear();
    }
    TLocaleTextSet listed(list);
    const QString* previous = nullptr;
    for (int entry = 0; entry < FItems.Count(); ++entry) {
        const QString& family = FItems.FamilyOf(entry);
        if (previous && family == *previous)
            continue;
        previous = &family;
        if (listed.Insert(family))
            list.append(family);
    }
    return int(list.count());
}

bool TSettingsObject::ListAsciiFamilies(QStringList& list) const
{
    // ASCII spellings of different families differ beyond letter case, which every locale
    // tells apart: only spellings of one family need the locale's comparison, so the list
    // grows in time proportional to the entries, without a collation key each. False, with
    // the list left to be cleared, at the first family beyond ASCII.
    if (!TSettingsBuilder::HasSpellingVariants(FItems)) {
        // Every entry spells its family as the family's first entry: the walk lists each
        // family once, as its first entry spells it, in the order of first entries.
        for (int f = 0; f < FItems.FamilyCount(); ++f) {
            const QString& family = FItems.FamilyOf(FItems.FamilyEntries(f).front());
            if (!IsAscii(family))
                return false;
            list.append(family);
        }
        return true;
    }
    std::vector<qsizetype> first(size_t(FItems.FamilyCount()), -1); // its place in the list
    std::multimap<int, qsizetype> others; // further spellings listed, by family
    // The locale's rule, made only where two spellings of a family meet.
    std::optional<TLocaleTextSet> locale;
    auto same = [&](const QString& a, const QString& b) {
        if (!locale)
            locale.emplace();
        return locale->Same(a, b);
    };
    const QString* previous = nullptr;
    for (int entry = 0; entry < FItems.Count(); ++entry) {
        const QString& family = FItems.FamilyOf(entry);
        if (previous && family == *previous)
            continue;
        previous = &family;
        if (!IsAscii(family))
            return false;
        const int f = FItems.FindFamily(family);
        qsizetype& at = first[size_t(f)];
        if (at < 0) {
            at = list.size();
            list.append(family);
            continue;
        }
        if (list[at] == family)
            continue;
        bool held = same(list[at], family);
        for (auto [it, end] = others.equal_range(f); !held && it != end; ++it)
            held = list[it->second] == family || same(list[it->second], family);
        if (!held) {
            others.emplace(f, list.size());
            list.append(family);
        }
    }
    return true;
}

int TSettingsObject::GetNames(const QString& family, QStringList& list) const
{
    const int f = FItems.FindFamily(family);
    if (f < 0)
        return int(list.count());
    const std::vector<int>& entries = FItems.FamilyEntries(f);
    // A family's names differ beyond the case of ASCII letters. Names all in ASCII then differ
    // in a letter, digit or mark that every locale tells apart, case ignored, so into an empty
    // list they all go as they are, without a collation key each: a family of 300,000 names is
    // listed in a few milliseconds instead of over 100.
    const bool ascii = list.isEmpty() && std::all_of(entries.begin(), entries.end(), [&](int e) {
                           return IsAscii(FItems.NameOf(e));
                       });
    if (ascii) {
        list.reserve(qsizetype(entries.size()));
        for (int entry : entries)
            list.append(FItems.NameOf(entry));
        return int(list.count());
    }
    TLocaleTextSet listed(list);
    for (int entry : entries) {
        const QString& name = FItems.NameOf(entry);
        if (listed.Insert(name))
            list.append(name);
    }
    return int(list.count());
}

void TSettingsObject::Close()
{
    if (FClosed)
        return;
    if (FReadFailed) {
        OutputDebugLine(QStringLiteral("Settings file could not be read, not written on close"));
    } else if (FPartial) {
        OutputDebugLine(QStringLiteral("Settings read in part, not written on close"));
    } else if (!FStamp.Exists && FItems.Count() == 0) {
        OutputDebugLine(QStringLiteral("No settings to write, not written on close"));
    } else if (FStamp.Exists && !FModified && TFileStamp::Of(FileName) != FStamp) {
        OutputDebugLine(QStringLiteral(
            "Settings file changed on disk and nothing was changed here, not written on close"));
    } else {
        SaveSettings();
    }
    FClosed = true;
}
