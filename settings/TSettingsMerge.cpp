// SPDX-License-Identifier: MIT
// A save over a file another program wrote since the store read it: the newer file is read,
// and only what was set, added or removed here goes over it.

#include "settings/TSettingsLoad.h"

#include "platform/TDebugOutput.h"
#include "platform/TError.h"

#include <QDir>
#include <optional>
#include <vector>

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
    OutputDebugLine(QStringLiteral("Settings file changed on disk; its %1 settings were read "
                                   "again and the changes made here written over them")
                        .arg(read.Count));
    CheckItems();
}
