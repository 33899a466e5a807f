// SPDX-License-Identifier: MIT
#include "settings/quick/TQuickScanner.h"

#include "settings/read/TSettingsScanner.h"
#include "settings/store/TTextHash.h"
#include "settings/write/TSavedForm.h"
#include "settings/xml/TXmlChars.h"
#include "settings/xml/TXmlNames.h"
#include "settings/xml/TXmlText.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using SavedForm::Separator;

// The folded names seen so far, by hash alone: two names whose hashes meet count as the same,
// which only sends a file on to the readers. Eight bytes a name, where the store spends a
// hundred.
class TNameSet
{
public:
    // Empties the set; a set grown for a large family does not stay large, so that clearing it
    // for each small family after costs little, and the set stays in the cache.
    void Clear()
    {
        if (FSlots.size() > InitialSlots)
            FSlots = std::vector<uint64_t>(InitialSlots, 0);
        else if (FCount > 0)
            std::fill(FSlots.begin(), FSlots.end(), 0);
        FCount = 0;
    }

    // False when the key was there.
    bool Insert(uint64_t key)
    {
        if (FSlots.empty() || 2 * (FCount + 1) > FSlots.size())
            Grow();
        key += key == 0; // 0 marks a free slot
        for (size_t i = TextHash::Mix(key) & (FSlots.size() - 1);;
             i = (i + 1) & (FSlots.size() - 1)) {
            if (FSlots[i] == key)
                return false;
            if (FSlots[i] == 0) {
                FSlots[i] = key;
                ++FCount;
                return true;
            }
        }
    }

private:
    void Grow()
    {
        std::vector<uint64_t> old = std::move(FSlots);
        FSlots.assign(old.empty() ? InitialSlots : 2 * old.size(), 0);
        for (uint64_t key : old) {
            if (key == 0)
                continue;
            size_t i = TextHash::Mix(key) & (FSlots.size() - 1);
            while (FSlots[i] != 0)
                i = (i + 1) & (FSlots.size() - 1);
            FSlots[i] = key;
        }
    }

    static constexpr size_t InitialSlots = 256;
    std::vector<uint64_t> FSlots;
    size_t FCount = 0;
};

// One member for each construct of the form; each moves FPos past it, or returns false.
class TQuickScanner
{
public:
    TQuickScanner(QByteArrayView bytes, bool unique, TQuickVisitor& visitor)
        : FData(bytes.data()), FSize(bytes.size()), FUnique(unique), FVisitor(visitor)
    {
    }

    std::optional<TQuickForm> Scan()
    {
        FPos = PlainPrologLength(QByteArrayView(FData, FSize));
        if (FPos < 0 || !SkipMisc())
            return std::nullopt;
        QByteArrayView root;
        bool empty = false;
        if (!StartTag(root, empty))
            return std::nullopt;
        TQuickForm form;
        form.BodyFrom = FPos;
        if (!empty) {
            // A save writes the first family right after the root's start tag.
            if (!Space({}))
                return std::nullopt;
            while (!At("</")) {
                if (!Family())
                    return std::nullopt;
            }
            form.BodyTo = FPos;
            if (!EndTag(root))
                return std::nullopt;
        } else {
            form.BodyTo = FPos;
        }
        if (!SkipMisc() || FPos != FSize)
            return std::nullopt;
        form.Count = FCount;
        form.Exact = FExact;
        return form;
    }

private:
    // Whether the bytes at FPos begin with the literal text; a compare of known length, which
    // the compiler makes inline.
    template <size_t N> bool At(const char (&text)[N]) const
    {
        return FSize - FPos >= qsizetype(N - 1) && std::memcmp(FData + FPos, text, N - 1) == 0;
    }

    void SkipSpace()
    {
        while (FPos < FSize && XmlChars::Is(FData[FPos], XmlChars::Space))
            ++FPos;
    }

    // White space, comments and processing instructions, which the readers pass over; false at
    // a comment or instruction that is not well-formed (or whose target only the readers check).
    bool SkipMisc()
    {
        for (;;) {
            SkipSpace();
            const bool comment = At("<!--");
            if (!comment && !At("<?"))
                return true;
            const QByteArrayView rest(FData + FPos, FSize - FPos);
            const qsizetype length = comment ? XmlCommentLength(rest) : XmlInstructionLength(rest);
            if (length < 0)
                return false;
            FPos += length;
        }
    }

    // White space, comments and processing instructions between elements, where a save writes
    // the given bytes: the readers pass over them all, and the form stays exact while each run is
    // what a save writes.
    // The save's own run is tried first, as one compare: it is the run of nearly every file.
    bool Space(QByteArrayView written)
    {
        const qsizetype length = written.size();
        // An empty run has no bytes to compare, and may have no address either.
        if (FSize - FPos >= length &&
            (length == 0 || std::memcmp(FData + FPos, written.data(), size_t(length)) == 0) &&
            (FSize - FPos == length || !XmlChars::Is(FData[FPos + length], XmlChars::Space))) {
            FPos += length;
            if (!At("<!--") && !At("<?"))
                return true;
        }
        FExact = false;
        return SkipMisc();
    }

    // <Name> or <Name/>.
    bool StartTag(QByteArrayView& name, bool& empty)
    {
        if (!At("<"))
            return false;
        const qsizetype from = ++FPos;
        // Up to the '>' or "/>": a name holds neither, and any other byte that no name holds
        // fails the name's check.
        FPos += XmlChars::TagNameLength(FData + FPos, FSize - FPos);
        name = QByteArrayView(FData + from, FPos - from);
        if (!FElementNames.Valid(name))
            return false;
        empty = At("/>");
        if (!empty && !At(">"))
            return false;
        FPos += empty ? 2 : 1;
        return true;
    }

    // </Name>.
    bool EndTag(QByteArrayView name)
    {
        if (!At("</") || FSize - FPos - 2 < name.size() ||
            std::memcmp(FData + FPos + 2, name.data(), size_t(name.size())) != 0)
            return false;
        FPos += 2 + name.size();
        if (!At(">"))
            return false;
        ++FPos;
        return true;
    }

    // <Family> with its settings, </Family> and the white space after it.
    bool Family()
    {
        QByteArrayView family;
        bool empty = false;
        if (!StartTag(family, empty) || empty)
            return false;
        if (FUnique && !FFamilies.Insert(TextHash::Folded(family)))
            return false;
        FNames.Clear();
        FVisitor.FamilyStart(family);
        for (int settings = 0;; ++settings) {
            // A save writes a separator before each setting, and the end tag right after the
            // last one.
            const qsizetype from = FPos;
            if (!At("</") && !Space(Separator))
                return false;
            if (At("</")) {
                FExact = FExact && FPos == from;
                if (settings == 0)
                    return false;
                break;
            }
            if (!Setting(family, from))
                return false;
        }
        FVisitor.FamilyEnd(family, FPos);
        if (!EndTag(family))
            return false;
        return Space(Separator);
    }

    // <Name/> or <Name>value</Name>, after white space that began at from.
    bool Setting(QByteArrayView family, qsizetype from)
    {
        TQuickSetting s;
        s.Family = family;
        s.From = from;
        s.Start = FPos;
        bool empty = false;
        if (!StartTag(s.Name, empty))
            return false;
        if (FUnique && !FNames.Insert(TextHash::Folded(s.Name)))
            return false;
        if (!empty) {
            const qsizetype valueFrom = FPos;
            if (!Value(s.Saved))
                return false;
            s.Value = QByteArrayView(FData + valueFrom, FPos - valueFrom);
            if (!EndTag(s.Name))
                return false;
            // A save writes an empty value <Name/>.
            FExact = FExact && !s.Value.isEmpty() && s.Saved;
        }
        s.To = FPos;
        ++FCount;
        FVisitor.Setting(s);
        return true;
    }

    // Text up to the next '<': saved when escaped as the save escapes it, else character data
    // as the readers read it.
    bool Value(bool& saved)
    {
        const QByteArrayView rest(FData + FPos, FSize - FPos);
        qsizetype length = ReadXmlTextUpTo(rest, nullptr, TXmlTextKind::Saved);
        saved = length >= 0 && length < rest.size() && rest[length] == '<';
        if (!saved)
            length = ReadXmlTextUpTo(rest, nullptr, TXmlTextKind::CharacterData);
        if (length < 0 || FPos + length == FSize)
            return false;
        FPos += length;
        return true;
    }

    const char* const FData;
    const qsizetype FSize;
    const bool FUnique;
    TQuickVisitor& FVisitor;
    qsizetype FPos = 0;
    int FCount = 0;
    bool FExact = true;
    TXmlNames FElementNames;
    TNameSet FFamilies;
    TNameSet FNames; // of the family being read
};

} // namespace

std::optional<TQuickForm> ScanQuickForm(QByteArrayView bytes, bool unique, TQuickVisitor& visitor)
{
    return TQuickScanner(bytes, unique, visitor).Scan();
}

void TQuickFind::Setting(const TQuickSetting& s)
{
    if (TextHash::SameFolded(s.Name, FName) && TextHash::SameFolded(s.Family, FFamily))
        Found = s;
}

void TQuickFind::FamilyEnd(QByteArrayView family, qsizetype at)
{
    if (TextHash::SameFolded(family, FFamily))
        FamilyEndAt = at;
}
