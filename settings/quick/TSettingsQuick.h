// SPDX-License-Identifier: MIT
#pragma once

#include "settings/TSettingsFile.h"

#include <QString>
#include <functional>
#include <optional>

struct TFileContents;

// One-shot work on the settings file for the command, done on the file's bytes when the file is
// as a save writes it (as every file is once the tweaker saved it) or differs from that only in
// what the readers pass over (TQuickScanner.h), without building the store. Measured on a saved
// file of 1,007,103 settings (35 MB, one CPU, release build, six runs of each taken in turn): a get
// that reads every setting took 147 ms of CPU against 448 ms through the store (the same file
// behind a comment, which then sent it there), a set 280 ms against 483 ms; a get peaked at 43,996
// KiB against 61,444 KiB. Each returns std::nullopt, having written nothing, when the file is not
// in that form, is missing or cannot be read, or the work is one the store must do (a new spelling
// of a name, a name or value a save refuses), or another program wrote the file between its read
// and the save; the caller (TSettingsFile.cpp) then asks the store, which gives the same answer,
// writes the same bytes and reports the same errors. Where a function was given read, it hands over
// the file as it read it when the file's form or state sends the work to the store, so that the
// store need not read it again.

// Sets one setting as TSettingsObject::SetValue and SaveSettings would, holding the writers'
// lock from the read to the new file's arrival; true when the file changed. Unlike a save, a
// setting that already holds the value writes nothing.
std::optional<bool> QuickSetValue(const QString& path, const QString& family, const QString& name,
                                  const QString& value,
                                  std::optional<TFileContents>* read = nullptr);

// Removes the setting whose family and name match as TSettingsObject::DeleteValue and
// SaveSettings would, holding the writers' lock from the read to the new file's arrival; true
// when there was one.
std::optional<bool> QuickUnsetValue(const QString& path, const QString& family, const QString& name,
                                    std::optional<TFileContents>* read = nullptr);

// The value of the setting whose family and name match, or an empty optional inside when
// there is none.
std::optional<std::optional<QString>> QuickGetValue(const QString& path, const QString& family,
                                                    const QString& name,
                                                    std::optional<TFileContents>* read = nullptr);

// Calls entry for every setting in store order, and returns true; calls it for none when the
// quick path does not apply.
bool QuickListSettings(const QString& path, const TSettingVisit& entry,
                       std::optional<TFileContents>* read = nullptr);
