// SPDX-License-Identifier: MIT
#pragma once

#include "command/TCommandTable.h"

#include "settings/TSettings.h"
#include "settings/TSettingsQuick.h"

#include "platform/TSafeFile.h"

#include <optional>

// The store as a command uses it: a file that could not be read is an error, not an empty
// store; a change is written once at the end, only when the settings differ, and shown or
// reported as the request asks. Each member returns the exit status.
class TCommandStore
{
public:
    // read: the file as the quick path read it, when it did; else the store reads it. A command
    // that only asks reads only what it answers (scope: one family, or the first setting of
    // each), and cannot write.
    TCommandStore(const QString& path, const TRequest& request,
                  std::optional<TFileContents> read = std::nullopt, const TReadScope& scope = {});
    ~TCommandStore();

    // A command that reads settings from a file that is not there fails: an empty listing
    // would pass for a file without settings, and an import --replace of it would empty
    // another.
    TCommandStore& Existing();

    // Every family (as its first setting spells it) and every name of a family that the store
    // holds apart, as list and get tell them apart, in store order. The window's lists hold one
    // entry per text under the locale's comparison, which would leave out some that a script
    // walking families, names and get must reach.
    QStringList Families();
    QStringList Names(const QString& family);
    int PrintFamilies();
    int PrintNames(const QString& family);
    int Get(const QString& family, const QString& name);
    // Sets family, name and value triples.
    int Set(const QStringList& triples);
    // Removes family and name pairs; removing a setting always changes the file.
    int Unset(const QStringList& pairs);
    // The imported triples over the file's; with --replace, they are all it holds afterwards.
    int Import(const QStringList& triples);
    // Hands every setting to entry, in store order.
    void Each(const TSettingVisit& entry);

private:
    // Sets family, name and value triples; true when the settings differ afterwards.
    bool SetTriples(const QStringList& triples);
    int Finish(bool changed, int status);
    void PrintList(const QStringList& texts);

    const QString FPath;
    TSettingsObject FStore;
    const TRequest FRequest;
};
