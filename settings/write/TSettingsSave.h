// SPDX-License-Identifier: MIT
#pragma once

#include "platform/TFileStamp.h"
#include "platform/TSafeFile.h"

#include <QString>
#include <functional>
#include <optional>

// What a save of the settings file is, for the store and the quick path alike. The writers' lock
// is held from the look at the file to the new file's arrival, so that another save by the
// tweaker cannot come between. The companion takes no lock: the new bytes replace only the file
// they were made from, which is found out right before the new file takes its place. A round
// refused because another program wrote the file meanwhile starts another; a program that
// rewrites the file faster than it can be saved stops the save after a few rounds, whatever
// each round found, with nothing written.

// One round: the file the content was made from (Exists false: there was none), and the content.
struct TSaveRound
{
    TFileStamp Read;
    TContentSource Content;
};

// Asked under the lock at the start of each round (0 first; a later one follows a refused round,
// whose file another program wrote) for what the round writes; none ends the save without
// writing.
using TSaveLook = std::function<std::optional<TSaveRound>(int round)>;

// Saves the file at path as look says; the stamp of the file written, or none when look ended
// the save. Raises TError (ChangedMeanwhile) when every round was refused, and the errors of
// ReplaceFileContents.
std::optional<TFileStamp> SaveSettingsFile(const QString& path, const TSaveLook& look);
