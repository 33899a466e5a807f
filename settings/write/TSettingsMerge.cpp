// SPDX-License-Identifier: MIT
// A save over a file another program wrote since the store read it: the newer file is read,
// and only what was set, added or removed here goes over it.

#include "settings/read/TSettingsLoad.h"

#include "platform/TDebugOutput.h"
#include "platform/TError.h"

#include <QDir>
#include <QHash>
#include <optional>
#include <vector>

namespace {

// The key under which the changes of several rounds of a save meet: family and name with ASCII
// letters folded, as the store matches them.
QString ChangeKey(const QString& family, const QString& name)
{
    QString key = family + QChar(0) + name;
    for (QChar& c : key)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return key;
}

} // namespace

std::vector<TOtherChange> TSettingsObject::ChangesAgainst(const TSettingsItems& newer) const
{
    auto removedHere = [this](const QString& family, const QString& name) {
        for (const auto& [f, n] : FDeleted)
            if (SameSettingName(f, family) && SameSettingName(n, name))
                return true;
        return false;
    };
    std::vector<TOtherChange> changes;
    // The newer file's entries that the file as known here held too.
    std::vector<bool> known(size_t(newer.Count()), false);
    for (int entry = 0; entry < FItems.Count(); ++entry) {
        const QString& family = FItems.FamilyOf(entry);
        const QString& name = FItems.NameOf(entry);
        std::optional<QString> before = FItems.ValueOf(entry);
        if (size_t(entry) < FChanged.size() && FChanged[size_t(entry)]) {
            const auto held = FReadValues.find(entry);
            before = held != FReadValues.end() ? held->second : std::nullopt;
            // Added here: the file held nothing, and one the newer file holds was added there.
            if (!before)
                continue;
        }
        const int at = newer.Find(family, name);
        if (at < 0) {
            changes.push_back({family, name, std::move(before), std::nullopt});
            continue;
        }
        known[size_t(at)] = true;
        if (newer.ValueOf(at) != *before)
            changes.push_back({family, name, std::move(before), newer.ValueOf(at)});
    }
    for (int at = 0; at < newer.Count(); ++at)
        if (!known[size_t(at)] && !removedHere(newer.FamilyOf(at), newer.NameOf(at)))
            changes.push_back(
                {newer.FamilyOf(at), newer.NameOf(at), std::nullopt, newer.ValueOf(at)});
    return changes;
}

void TSettingsObject::AddOtherChanges(std::vector<TOtherChange>&& changes)
{
    if (FOtherChanges.empty()) {
        FOtherChanges = std::move(changes);
        return;
    }
    // Another round of the same save: a setting changed in both keeps its first value before
    // and takes its last after, and goes when those are the same.
    QHash<QString, size_t> at;
    for (size_t i = 0; i < FOtherChanges.size(); ++i)
        at.insert(ChangeKey(FOtherChanges[i].Family, FOtherChanges[i].Name), i);
    std::vector<bool> same(FOtherChanges.size(), false);
    for (TOtherChange& change : changes) {
        const auto held = at.constFind(ChangeKey(change.Family, change.Name));
        if (held == at.constEnd()) {
            FOtherChanges.push_back(std::move(change));
            same.push_back(false);
            continue;
        }
        TOtherChange& first = FOtherChanges[*held];
        first.After = std::move(change.After);
        same[*held] = first.Before == first.After;
    }
    std::vector<TOtherChange> kept;
    for (size_t i = 0; i < FOtherChanges.size(); ++i)
        if (!same[i])
            kept.push_back(std::move(FOtherChanges[i]));
    FOtherChanges = std::move(kept);
}

void TSettingsObject::MergeNewerFile()
{
    // Another program wrote the file since the store read it: what it wrote stays, and only
    // what was set or added here goes over it.
    TFileContents file = ReadFileContents(FileName);
    TSettingsRead read = ReadSettingsOf(file, FileName);
    if (!read.Ok)
        throw TError(QStringLiteral("The settings file %1 was changed by another program and "
                                    "cannot be read now: %2 The tweaker does not overwrite it")
                         .arg(QDir::toNativeSeparators(FileName), TError::SentenceOf(file.Error)),
                     TErrorKind::Unreadable);
    // The settings set or added here, unless set back to what the file held when it was read:
    // those are no change of this store's and the newer file's value stays.
    std::vector<std::pair<TSetting, std::optional<QString>>> mine;
    for (size_t entry = 0; entry < FChanged.size(); ++entry) {
        if (!FChanged[entry])
            continue;
        std::optional<QString> readValue;
        if (const auto held = FReadValues.find(int(entry)); held != FReadValues.end())
            readValue = held->second;
        if (readValue && *readValue == FItems.ValueOf(int(entry)))
            continue;
        mine.emplace_back(FItems.At(int(entry)), std::move(readValue));
    }
    std::vector<TOtherChange> others = ChangesAgainst(read.Items);
    // A setting both changed, or one the other program removed that was changed here, is
    // asked about before the store takes in anything; one the other program left as it was
    // goes over the newer file as ever.
    if (FClashQuestion) {
        std::vector<std::pair<TSetting, std::optional<QString>>> kept;
        for (auto& [s, readValue] : mine) {
            const int at = read.Items.Find(s.Family, s.Name);
            const std::optional<QString> theirs =
                at >= 0 ? std::optional<QString>(read.Items.ValueOf(at)) : std::nullopt;
            const bool clash =
                readValue ? theirs != readValue && theirs != s.Value : theirs && *theirs != s.Value;
            if (clash) {
                if (!FClashQuestion({s.Family, s.Name, s.Value, theirs}))
                    continue;
                // Kept over what the user has seen: a later round asks again only when the
                // other program changes it again.
                readValue = theirs;
            }
            kept.emplace_back(std::move(s), std::move(readValue));
        }
        mine = std::move(kept);
    }
    FItems = std::move(read.Items);
    FChanged.clear();
    FReadValues.clear();
    // What was removed here goes first, so that a setting removed and set again here is set.
    std::vector<bool> gone(size_t(FItems.Count()), false);
    for (const auto& [family, name] : FDeleted)
        if (const int entry = FItems.Find(family, name); entry >= 0)
            gone[size_t(entry)] = true;
    RemoveEntries(gone);
    // A setting the newer file holds keeps that file's spelling of its family and name, so
    // that a family the companion spelled anew is not spelled back.
    for (auto& [s, readValue] : mine) {
        int at = FItems.Find(s.Family, s.Name);
        if (at >= 0) {
            // Copies: setting the entry may move the texts it refers to.
            const QString family = FItems.FamilyOf(at);
            const QString name = FItems.NameOf(at);
            (void)FItems.Set(family, name, s.Value);
        } else
            at = FItems.Append(s.Family, s.Name, s.Value);
        MarkChanged(at, std::move(readValue));
    }
    FStamp = file.Stamp;
    ++FRevision;
    AddOtherChanges(std::move(others));
    OutputDebugLine(QStringLiteral("Settings file changed on disk; its %1 settings were read "
                                   "again and the changes made here written over them")
                        .arg(read.Count));
    CheckItems();
}
