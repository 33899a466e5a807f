// SPDX-License-Identifier: MIT
// The store and its file: loading, saving over a file another program changed, and the
// checks that keep a save from writing what cannot be read back.

#include "settings/TSettings.h"
#include "settings/TSettingsBuilder.h"
#include "settings/TSettingsReader.h"
#include "settings/TSettingsScanner.h"
#include "settings/TSettingsWriter.h"
#include "settings/TXmlText.h"

#include "platform/TDebugOutput.h"
#include "platform/TError.h"
#include "platform/TSafeFile.h"
#include "platform/TWriteLock.h"

#include <QDir>

namespace {

const QString ReadErrorPrefix = QStringLiteral("Error while trying to read XML :: ");

// Reads the settings of a file whose content was read from fileName; the error, if any, is left
// in file.Error.
TSettingsRead ReadSettingsOf(TFileContents& file, const QString& fileName,
                             const TReadProgress& progress = {})
{
    TSettingsRead read;
    if (file.Error.isEmpty()) {
        // Read into a list of its own, so that a file that breaks off half-way changes nothing.
        // The scanner gives back what it has read, so a large file does not stay in memory
        // beside its settings; where it hands over to the general reader, the file is read anew.
        read = ReadSettingsFast(std::move(file.Bytes), progress);
        if (!read.Ok)
            file = ReadFileContents(fileName);
        if (!read.Ok && file.Error.isEmpty())
            read = ReadSettingsXml(file.Bytes);
        file.Bytes = QByteArray();
        if (file.Error.isEmpty())
            file.Error = read.Error;
    }
    return read;
}

} // namespace

bool TSettingsObject::LoadSettings()
{
    return LoadFrom(ReadFileContents(FileName));
}

bool TSettingsObject::LoadFrom(TFileContents&& file, const TReadProgress& progress)
{
    TSettingsRead read = ReadSettingsOf(file, FileName, progress);
    if (!read.Ok) {
        OutputDebugLine(ReadErrorPrefix + file.Error);
        FReadFailed = true;
        FReadError = file.Error;
        return false;
    }

    // Settings held before the read are not in the file: then the store differs from it.
    FModified = FItems.Count() > 0;
    if (FItems.Count() == 0) {
        FItems = std::move(read.Items);
        FChanged.clear();
        FReadValues.clear();
    } else {
        for (const TSetting& s : read.Items)
            FItems.Set(s.Family, s.Name, s.Value);
    }
    FReadFailed = false;
    FReadError.clear();
    FStamp = file.Stamp;
    OutputDebugLine(QStringLiteral("Loaded %1 settings...").arg(read.Count));
    return true;
}

void TSettingsObject::CheckItems()
{
    // Everything is checked before the file is touched, so that a store that cannot be written
    // leaves the file as it is. Entries checked before and unchanged since are not checked again.
    for (int f = 0; f < FItems.FamilyCount(); ++f) {
        const std::vector<int>& entries = FItems.FamilyEntries(f);
        // The family element is named as the family's first entry writes it, so the first entry's
        // mark covers the family name.
        const QString& family = FItems.FamilyOf(entries.front());
        if (!TSettingsBuilder::Checked(FItems, entries.front()) && !IsXmlElementName(family))
            throw TError(QStringLiteral("Cannot save the settings: the family name \"%1\" is "
                                        "not a valid XML element name")
                             .arg(family));
        for (int entry : entries) {
            if (TSettingsBuilder::Checked(FItems, entry))
                continue;
            const TSetting& s = FItems.At(entry);
            if (!IsXmlElementName(s.Name))
                throw TError(QStringLiteral("Cannot save the settings: the setting name \"%1\" "
                                            "in family \"%2\" is not a valid XML element name")
                                 .arg(s.Name, family));
            const int bad = FirstNonXmlChar(s.Value);
            if (bad >= 0)
                throw TError(QStringLiteral("Cannot save the settings: the value of setting "
                                            "\"%1\" in family \"%2\" holds the character U+%3, "
                                            "which an XML file cannot hold")
                                 .arg(s.Name, family,
                                      QString::number(bad, 16).toUpper().rightJustified(
                                          4, QLatin1Char('0'))));
        }
    }
    // Marked only once all passed: an entry's family name is checked through the first entry.
    for (int entry = 0; entry < FItems.Count(); ++entry)
        TSettingsBuilder::SetChecked(FItems, entry, true);
}

void TSettingsObject::SaveSettings()
{
    if (FReadFailed)
        throw TError(QStringLiteral("The settings file %1 could not be read: %2 The tweaker "
                                    "does not overwrite it")
                         .arg(QDir::toNativeSeparators(FileName), TError::SentenceOf(FReadError)));
    CheckItems();
    // Held from the look at the file to the new file's arrival, so that another save by the
    // tweaker cannot come between.
    const TWriteLock lock(FileName);
    // The companion takes no lock: the save replaces only the file the store read, and finds
    // out right before the new file takes its place. A file written meanwhile is read again and
    // the changes made here go over it; a program that rewrites it faster than it can be saved
    // stops the save after a few rounds.
    constexpr int MaxMerges = 5;
    for (int merges = 0;; ++merges) {
        const TFileStamp now = TFileStamp::Of(FileName);
        if (now != FStamp) {
            if (!now.Exists || FExact) {
                FStamp = now; // the store's settings are all the file is to hold
            } else if (merges == MaxMerges) {
                throw TError(
                    SaveFailureText(FileName, QStringLiteral("another program kept changing the "
                                                             "file while it was saved; nothing "
                                                             "was written")));
            } else {
                MergeNewerFile();
            }
        }
        const TSaveResult result = ReplaceFileContents(
            FileName, FStamp, [this](const TContentSink& sink) { WriteSettings(FItems, sink); });
        if (!result.Saved)
            continue;
        FStamp = result.Stamp;
        break;
    }
    FModified = false;
    FChanged.clear();
    FReadValues.clear();
    FDeleted.clear();
}

QByteArray TSettingsObject::Document()
{
    CheckItems();
    QByteArray document;
    WriteSettings(FItems, [&](QByteArrayView piece) { document.append(piece); });
    return document;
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
                         .arg(QDir::toNativeSeparators(FileName), TError::SentenceOf(file.Error)));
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
