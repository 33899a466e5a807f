// SPDX-License-Identifier: MIT
#pragma once
// Inside the store: the index by which TSettingsItems finds its families and names, shared by
// the entries (TSettingsItems.cpp) and the builder (TSettingsBuilder.cpp). Nothing outside
// settings/store/ includes it.

#include "settings/store/TSettings.h"
#include "settings/store/TTextHash.h"

#include "platform/TMemory.h"

#include <QStringView>
#include <algorithm>
#include <cstdint>
#include <vector>

inline uint32_t NameHash(QStringView text) noexcept
{
    return TextHash::Mix(TextHash::Folded(text));
}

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
