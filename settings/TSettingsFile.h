// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// One entry for each thing a one-shot caller does with the settings file. Each tries the work on
// the file's bytes (TSettingsQuick.h) where it applies and asks the store otherwise, which gives
// the same answer, writes the same bytes and raises the same errors; the caller never learns
// which answered. A file that could not be read is an error, not an empty store; so is a missing
// file to an entry that only asks, since an empty listing would pass for a file without
// settings. Errors are raised as TError.

// The value of the setting whose family and name match; none when there is none. Unlike
// TSettingsObject::GetValue, asking never adds the setting.
std::optional<QString> GetSetting(const QString& path, const QString& family, const QString& name);

// Whether nothing is at path, in a folder that exists: no settings file yet, which a save
// would make.
bool SettingsFileIsMissing(const QString& path);

// Hands every setting to entry, in store order.
using TSettingVisit =
    std::function<void(const QString& family, const QString& name, const QString& value)>;
void EachSetting(const QString& path, const TSettingVisit& entry);

// Every family (as its first setting spells it) and every name of a family that the store
// holds apart, as EachSetting and GetSetting tell them apart, in store order. The window's
// lists hold one entry per text under the locale's comparison, which would leave out some that
// a script walking families, names and values must reach. Each reads only what it answers:
// given a beginning, only the names that begin with it, letter case aside (NameBeginsWith).
QStringList SettingFamilies(const QString& path);
QStringList SettingNames(const QString& path, const QString& family, const QString& beginning = {});

// How a change reaches the file. Without either member, it is written.
struct TChangeWrite
{
    // Checked as a save would check it, failing where the save would, and not written.
    bool DryRun = false;
    // Where given, told the file's bytes and those a save writes instead, before anything is
    // written, when the settings change.
    std::function<void(const QByteArray& before, const QByteArray& after)> Preview;
};

// Each change is written once, at the end, only when the settings differ afterwards, so that
// changes that cancel out write nothing; each returns whether they differ. Triples and pairs
// come whole: the command's operands are counted before it runs.
// Sets family, name and value triples.
bool SetSettings(const QString& path, const QStringList& triples, const TChangeWrite& write = {});
// Removes family and name pairs; true when any was held, since removing a setting always
// changes the file.
bool UnsetSettings(const QString& path, const QStringList& pairs, const TChangeWrite& write = {});
// The imported settings over the file's; with replace, they are all it holds afterwards. The
// settings are handed over by a source that gives each to its visit, in their order, as often as
// asked, so that an import need not hold them all beside the store.
using TSettingSource = std::function<void(const TSettingVisit& entry)>;
bool ImportSettings(const QString& path, const TSettingSource& imported, bool replace,
                    const TChangeWrite& write = {});
