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
