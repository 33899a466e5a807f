// SPDX-License-Identifier: MIT
// What a save is, and saving the store: the checks that keep a save from writing what cannot
// be read back, and the save over a file another program may be writing.

#include "settings/write/TSettingsSave.h"
#include "settings/store/TSettings.h"
#include "settings/store/TSettingsBuilder.h"
#include "settings/write/TSettingsWriter.h"
#include "settings/xml/TXmlText.h"

#include "platform/TError.h"
#include "platform/TSafeFile.h"
#include "platform/TWriteLock.h"

#include <QDir>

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
                             .arg(family),
                         TErrorKind::InvalidName);
        for (int entry : entries) {
            if (TSettingsBuilder::Checked(FItems, entry))
                continue;
            const TSetting& s = FItems.At(entry);
            if (!IsXmlElementName(s.Name))
                throw TError(QStringLiteral("Cannot save the settings: the setting name \"%1\" "
                                            "in family \"%2\" is not a valid XML element name")
                                 .arg(s.Name, family),
                             TErrorKind::InvalidName);
            const int bad = FirstNonXmlChar(s.Value);
            if (bad >= 0)
                throw TError(QStringLiteral("Cannot save the settings: the value of setting "
                                            "\"%1\" in family \"%2\" holds the character U+%3, "
                                            "which an XML file cannot hold")
                                 .arg(s.Name, family,
                                      QString::number(bad, 16).toUpper().rightJustified(
                                          4, QLatin1Char('0'))),
                             TErrorKind::InvalidValue);
        }
    }
    // Marked only once all passed: an entry's family name is checked through the first entry.
    for (int entry = 0; entry < FItems.Count(); ++entry)
        TSettingsBuilder::SetChecked(FItems, entry, true);
}

void TSettingsObject::CheckWhole() const
{
    if (FPartial)
        throw TError(QStringLiteral("Only part of the settings file %1 was read; the tweaker "
                                    "does not write it from that part")
                         .arg(QDir::toNativeSeparators(FileName)));
}

void TSettingsObject::CheckSavable()
{
    CheckWhole();
    if (FReadFailed)
        throw TError(QStringLiteral("The settings file %1 could not be read: %2 The tweaker "
                                    "does not overwrite it")
                         .arg(QDir::toNativeSeparators(FileName), TError::SentenceOf(FReadError)),
                     TErrorKind::Unreadable);
    CheckItems();
}

std::optional<TFileStamp> SaveSettingsFile(const QString& path, const TSaveLook& look)
{
    const TWriteLock lock(path);
    constexpr int MaxRounds = 6;
    for (int round = 0; round < MaxRounds; ++round) {
        const std::optional<TSaveRound> next = look(round);
        if (!next)
            return std::nullopt;
        const TSaveResult result = ReplaceFileContents(path, next->Read, next->Content);
        if (result.Saved)
            return result.Stamp;
    }
    throw TError(SaveFailureText(path, QStringLiteral("another program kept changing the file "
                                                      "while it was saved; nothing was written")),
                 TErrorKind::ChangedMeanwhile);
}

void TSettingsObject::SaveSettings()
{
    FOtherChanges.clear();
    CheckSavable();
    // A file written since the store read it is read again and the changes made here go over
    // it.
    const std::optional<TFileStamp> saved = SaveSettingsFile(FileName, [this](int round) {
        if (round > 0 || TFileStamp::Of(FileName) != FStamp) {
            if (FExact) {
                // The store's settings are all the file is to hold: only the file as it is
                // now is to be replaced, and reading it tells what it is where its times
                // cannot.
                FStamp = ReadFileContents(FileName).Stamp;
            } else if (!TFileStamp::Of(FileName).Exists) {
                FStamp = TFileStamp();
            } else {
                MergeNewerFile();
            }
        }
        return std::optional<TSaveRound>(
            TSaveRound{FStamp, [this](const TContentSink& sink) { WriteSettings(FItems, sink); }});
    });
    // Every round gives a content: the save ends only once written.
    Q_ASSERT(saved);
    FStamp = *saved;
    FModified = false;
    FChanged.clear();
    FReadValues.clear();
    FDeleted.clear();
}

QByteArray TSettingsObject::Document()
{
    CheckWhole();
    CheckItems();
    QByteArray document;
    WriteSettings(FItems, [&](QByteArrayView piece) { document.append(piece); });
    return document;
}

std::vector<TSetting> TSettingsObject::ChangedSettings() const
{
    std::vector<TSetting> changed;
    for (size_t entry = 0; entry < FChanged.size(); ++entry)
        if (FChanged[entry])
            changed.push_back(FItems.At(int(entry)));
    return changed;
}

std::optional<QString> TSettingsObject::FileValue(const QString& family, const QString& name) const
{
    const int entry = FItems.Find(family, name);
    if (entry < 0)
        return std::nullopt;
    if (size_t(entry) < FChanged.size() && FChanged[size_t(entry)])
        if (const auto held = FReadValues.find(entry); held != FReadValues.end())
            return held->second;
    return FItems.ValueOf(entry);
}

bool TSettingsObject::Edited() const
{
    if (!FDeleted.empty())
        return true;
    for (const auto& [entry, read] : FReadValues)
        if (!read || *read != FItems.ValueOf(entry))
            return true;
    return false;
}
