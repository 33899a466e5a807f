// SPDX-License-Identifier: MIT
#include "settings/TSettingsFile.h"

#include "settings/quick/TSettingsQuick.h"
#include "settings/store/TSettings.h"

#include "platform/TError.h"
#include "platform/TSafeFile.h"

#include <QDir>
#include <vector>

namespace {

// The store for one entry's work: a file that could not be read is an error; the store is never
// written but by Finish.
class TOneShotStore
{
public:
    // read: the file as the quick path read it, when it did; else the store reads it. A store
    // read in part (scope: one family, or the first setting of each) cannot be written.
    TOneShotStore(const QString& path, std::optional<TFileContents> read = std::nullopt,
                  const TReadScope& scope = {})
        : FPath(path),
          FStore(path, read ? std::move(*read) : ReadFileContents(path), TReadProgress(), scope)
    {
        if (!FStore.ReadError().isEmpty())
            throw TError(
                QStringLiteral("The settings file %1 could not be read: %2")
                    .arg(QDir::toNativeSeparators(path), TError::TextOf(FStore.ReadError())),
                TErrorKind::Unreadable);
    }
    ~TOneShotStore() { FStore.CloseWithoutSaving(); }

    // An entry that only asks fails for a file that is not there.
    TOneShotStore& Existing()
    {
        if (FStore.FileState() == TSettingsObject::TFileState::Missing)
            throw TError(QStringLiteral("There is no settings file at %1")
                             .arg(QDir::toNativeSeparators(FPath)),
                         TErrorKind::NoFile);
        return *this;
    }

    TSettingsObject& Store() { return FStore; }
    const TSettingsItems& Items() const { return FStore.Items(); }

    bool SetTriples(const TSettingSource& triples);
    // Writes when the settings changed, as write asks; returns changed.
    bool Finish(bool changed, const TChangeWrite& write);

private:
    const QString FPath;
    TSettingsObject FStore;
};

// Changes count only where the settings differ afterwards, so that changes that cancel out
// write nothing. Only the entries changed are remembered, as they were before their first
// change: a copy of every entry would double the memory of a large file (an import of one
// setting into a million peaked at 3.58x the file), and an import of the file's own export
// touches every entry and changes none.
bool TOneShotStore::SetTriples(const TSettingSource& triples)
{
    const int countBefore = FStore.Items().Count();
    const TSettingsItems& items = FStore.Items();
    std::vector<std::pair<int, TSetting>> touched;
    std::vector<bool> seen(size_t(countBefore), false); // an import may touch many
    triples([&](const QString& family, const QString& name, const QString& value) {
        const int entry = items.Find(family, name);
        if (entry >= 0 && entry < countBefore && !seen[size_t(entry)] &&
            (items.ValueOf(entry) != value || items.FamilyOf(entry) != family ||
             items.NameOf(entry) != name)) {
            seen[size_t(entry)] = true;
            touched.emplace_back(entry, items.At(entry));
        }
        FStore.SetValue(family, name, value);
    });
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

bool TOneShotStore::Finish(bool changed, const TChangeWrite& write)
{
    if (!changed)
        return false;
    if (write.Preview) {
        const TFileContents old = ReadFileContents(FPath);
        write.Preview(old.Bytes, FStore.Document());
    }
    if (write.DryRun) {
        // Fails where the real run would, without writing.
        FStore.CheckSavable();
        const QString problem = WriteProblem(FPath);
        if (!problem.isEmpty())
            throw TError(SaveFailureText(FPath, problem), TErrorKind::NotWritable);
    } else {
        FStore.SaveSettings();
    }
    return true;
}

} // namespace

std::optional<QString> GetSetting(const QString& path, const QString& family, const QString& name)
{
    std::optional<TFileContents> read;
    if (std::optional<std::optional<QString>> found = QuickGetValue(path, family, name, &read))
        return std::move(*found);
    TOneShotStore store(path, std::move(read), TReadScope{family});
    const int entry = store.Existing().Items().Find(family, name);
    return entry < 0 ? std::nullopt : std::optional<QString>(store.Items().ValueOf(entry));
}

void EachSetting(const QString& path, const TSettingVisit& entry)
{
    std::optional<TFileContents> read;
    if (QuickListSettings(path, entry, &read))
        return;
    TOneShotStore store(path, std::move(read));
    for (const TSetting& s : store.Existing().Items())
        entry(s.Family, s.Name, s.Value);
}

QStringList SettingFamilies(const QString& path)
{
    TOneShotStore store(path, std::nullopt, TReadScope{{}, true});
    const TSettingsItems& items = store.Existing().Items();
    QStringList families;
    families.reserve(items.FamilyCount());
    for (int f = 0; f < items.FamilyCount(); ++f)
        families.append(items.FamilyOf(items.FamilyEntries(f).front()));
    return families;
}

QStringList SettingNames(const QString& path, const QString& family, const QString& beginning)
{
    TOneShotStore store(path, std::nullopt, TReadScope{family, false, beginning});
    const TSettingsItems& items = store.Existing().Items();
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

bool SetSettings(const QString& path, const QStringList& triples, const TChangeWrite& write)
{
    Q_ASSERT(triples.size() % 3 == 0);
    // The bytes alone take one setting written at once; a preview or a dry run needs the store.
    std::optional<TFileContents> read;
    if (triples.size() == 3 && !write.DryRun && !write.Preview) {
        if (const std::optional<bool> changed =
                QuickSetValue(path, triples[0], triples[1], triples[2], &read))
            return *changed;
    }
    TOneShotStore store(path, std::move(read));
    return store.Finish(store.SetTriples([&](const TSettingVisit& entry) {
        for (qsizetype i = 0; i + 2 < triples.size(); i += 3)
            entry(triples[i], triples[i + 1], triples[i + 2]);
    }),
                        write);
}

bool UnsetSettings(const QString& path, const QStringList& pairs, const TChangeWrite& write)
{
    Q_ASSERT(pairs.size() % 2 == 0);
    // As a set: one setting removed at once on the bytes alone.
    std::optional<TFileContents> read;
    if (pairs.size() == 2 && !write.DryRun && !write.Preview) {
        if (const std::optional<bool> held = QuickUnsetValue(path, pairs[0], pairs[1], &read))
            return *held;
    }
    TOneShotStore store(path, std::move(read));
    return store.Finish(store.Store().DeleteValues(pairs) > 0, write);
}

bool ImportSettings(const QString& path, const TSettingSource& imported, bool replace,
                    const TChangeWrite& write)
{
    // Without replace an import sets its settings as a set of them does, which takes one
    // setting on the file's bytes.
    if (!replace) {
        QStringList first;
        imported([&](const QString& family, const QString& name, const QString& value) {
            if (first.size() < 6)
                first << family << name << value;
        });
        if (first.size() == 3)
            return SetSettings(path, first, write);
    }
    TOneShotStore store(path);
    bool removed = false;
    if (replace) {
        store.Store().SaveExactly();
        // The entries an imported setting matches, found through the store's own index: the
        // store holds one entry for each family and name that match, so an entry is kept
        // exactly when some imported setting names it.
        const TSettingsItems& items = store.Items();
        std::vector<bool> named(size_t(items.Count()), false);
        imported([&](const QString& family, const QString& name, const QString&) {
            const int entry = items.Find(family, name);
            if (entry >= 0)
                named[size_t(entry)] = true;
        });
        // What is removed is not imported again: the settings differ afterwards.
        removed = store.Store().DeleteEntries([&](int entry) { return !named[size_t(entry)]; }) > 0;
    }
    const bool set = store.SetTriples(imported);
    return store.Finish(removed || set, write);
}

bool SettingsFileIsMissing(const QString& path)
{
    return ReadFileContents(path).Kind == TFileContents::TKind::Missing;
}
