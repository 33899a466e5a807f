// SPDX-License-Identifier: MIT
#include "command/TCommandStore.h"
#include "command/TCommandOutput.h"
#include "command/TSettingsCommand.h"
#include "command/TUnifiedDiff.h"

#include "platform/TError.h"
#include "platform/TSafeFile.h"

#include <QDir>
#include <QJsonArray>
#include <vector>

using namespace TExitStatus;

TCommandStore::TCommandStore(const QString& path, const TRequest& request,
                             std::optional<TFileContents> read, const TReadScope& scope)
    : FPath(path),
      FStore(path, read ? std::move(*read) : ReadFileContents(path), TReadProgress(), scope),
      FRequest(request)
{
    if (!FStore.ReadError().isEmpty())
        throw TError(QStringLiteral("The settings file %1 could not be read: %2")
                         .arg(path, TError::TextOf(FStore.ReadError())));
}

TCommandStore::~TCommandStore()
{
    FStore.CloseWithoutSaving();
}

TCommandStore& TCommandStore::Existing()
{
    if (FStore.FileState() == TSettingsObject::TFileState::Missing)
        throw TError(
            QStringLiteral("There is no settings file at %1").arg(QDir::toNativeSeparators(FPath)));
    return *this;
}

QStringList TCommandStore::Families()
{
    const TSettingsItems& items = FStore.Items();
    QStringList families;
    families.reserve(items.FamilyCount());
    for (int f = 0; f < items.FamilyCount(); ++f)
        families.append(items.FamilyOf(items.FamilyEntries(f).front()));
    return families;
}

QStringList TCommandStore::Names(const QString& family)
{
    const TSettingsItems& items = FStore.Items();
    const int f = items.FindFamily(family);
    QStringList names;
    if (f < 0)
        return names;
    const std::vector<int>& entries = items.FamilyEntries(f);
    names.reserve(qsizetype(entries.size()));
    for (const int entry : entries)
        names.append(items.NameOf(entry));
    return names;
}

int TCommandStore::PrintFamilies()
{
    PrintList(Families());
    return Done;
}

int TCommandStore::PrintNames(const QString& family)
{
    const QStringList names = Names(family);
    PrintList(names);
    if (!names.isEmpty())
        return Done;
    if (!FRequest.Json)
        Print(stderr, QStringLiteral("No family %1.\n").arg(family));
    return NotFound;
}

int TCommandStore::Get(const QString& family, const QString& name)
{
    // Unlike GetValue, asking never adds the setting.
    const int entry = FStore.Items().Find(family, name);
    return PrintValue(entry < 0 ? std::nullopt
                                : std::optional<QString>(FStore.Items().At(entry).Value),
                      family, name, FRequest.Json, FRequest.Default);
}

int TCommandStore::Set(const QStringList& triples)
{
    return Finish(SetTriples(triples), Done);
}

int TCommandStore::Unset(const QStringList& pairs)
{
    const bool any = FStore.DeleteValues(pairs) > 0;
    return Finish(any, any ? Done : NotFound);
}

int TCommandStore::Import(const QStringList& triples)
{
    bool removed = false;
    if (FRequest.Replace) {
        FStore.SaveExactly();
        // The imported names, matched as the store matches them, through its own index.
        TSettingsItems imported;
        for (qsizetype i = 0; i + 2 < triples.size(); i += 3)
            imported.Set(triples[i], triples[i + 1], QString());
        const TSettingsItems& items = FStore.Items();
        // What is removed is not imported again: the settings differ afterwards.
        removed = FStore.DeleteEntries([&](int entry) {
            return imported.Find(items.FamilyOf(entry), items.NameOf(entry)) < 0;
        }) > 0;
    }
    const bool set = SetTriples(triples);
    return Finish(removed || set, Done);
}

// Changes count only where the settings differ afterwards, so that changes that cancel out
// write nothing. Only the entries touched are remembered: a copy of every entry would double
// the memory of a large file (an import of one setting into a million peaked at 3.58x the file).
bool TCommandStore::SetTriples(const QStringList& triples)
{
    const int countBefore = FStore.Items().Count();
    std::vector<std::pair<int, TSetting>> touched;
    std::vector<bool> seen(size_t(countBefore), false); // an import may touch many
    for (qsizetype i = 0; i + 2 < triples.size(); i += 3) {
        const int entry = FStore.Items().Find(triples[i], triples[i + 1]);
        if (entry >= 0 && entry < countBefore && !seen[size_t(entry)]) {
            seen[size_t(entry)] = true;
            touched.emplace_back(entry, FStore.Items().At(entry));
        }
        FStore.SetValue(triples[i], triples[i + 1], triples[i + 2]);
    }
    bool changed = FStore.Items().Count() != countBefore;
    bool respelled = false;
    for (const auto& [entry, before] : touched) {
        const TSetting& now = FStore.Items().At(entry);
        changed = changed || now.Value != before.Value;
        respelled = respelled || now.Family != before.Family || now.Name != before.Name;
    }
    // A name spelled anew changes the file only where the save writes that spelling: a family
    // element is named after its first setting.
    if (!changed && respelled)
        changed = FStore.Document() != ReadFileContents(FPath).Bytes;
    return changed;
}

void TCommandStore::Each(const TSettingVisit& entry)
{
    for (const TSetting& s : FStore.Items())
        entry(s.Family, s.Name, s.Value);
}

// Writes when the settings changed (unless only a dry run was asked), shows the change with
// --diff, and reports it with --json.
int TCommandStore::Finish(bool changed, int status)
{
    if (changed && FRequest.Diff) {
        const TFileContents old = ReadFileContents(FPath);
        UnifiedDiff(FPath, old.Bytes, FStore.Document(),
                    [](QByteArrayView piece) { WriteText(stdout, piece); });
    }
    if (changed && FRequest.DryRun) {
        // Fails where the real run would, without writing.
        FStore.CheckSavable();
        const QString problem = WriteProblem(FPath);
        if (!problem.isEmpty())
            throw TError(SaveFailureText(FPath, problem));
    }
    if (changed && !FRequest.DryRun)
        FStore.SaveSettings();
    // A dry run says what it found, as the JSON line says it; a real run writes quietly.
    if (FRequest.DryRun && !FRequest.Json && !FRequest.Diff)
        Print(stdout, changed ? QStringLiteral("%1 would change.\n").arg(FPath)
                              : QStringLiteral("%1 would not change.\n").arg(FPath));
    PrintChanged(FRequest.Json, changed);
    return status;
}

void TCommandStore::PrintList(const QStringList& texts)
{
    if (FRequest.Json)
        PrintJson(QJsonArray::fromStringList(texts));
    else
        PrintLines(texts);
}
