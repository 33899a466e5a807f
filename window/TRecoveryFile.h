// SPDX-License-Identifier: MIT
#pragma once

#include "settings/store/TSettings.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

// Edits the window could not write when the session ended (another save held the file, the
// disk was full), kept for the next start in the user's own data folder, readable by the user
// alone, one file for each settings file.
struct TRecovery
{
    QString SettingsFile;
    QDateTime Made;
    std::vector<TSetting> Settings;
};

// Keeps the settings set in the window for the settings file; returns where. Raises TError when
// they cannot be kept.
QString KeepForRecovery(const QString& settingsFile, const std::vector<TSetting>& settings);

// What was kept for the settings file; none when nothing was, or what was kept cannot be read
// (it is then left where it is, for the user to look at).
std::optional<TRecovery> FindRecovery(const QString& settingsFile);

// The question that offers what was kept: when, for which file, which settings.
QString RecoveryQuestion(const TRecovery& recovery);

// Forgets what was kept for the settings file.
void RemoveRecovery(const QString& settingsFile);

// Where the edits kept for the settings file lie.
QString RecoveryFilePath(const QString& settingsFile);
