// SPDX-License-Identifier: MIT
// Loads arbitrary bytes as a settings file through the store, saves and loads again. A file
// the store cannot read is never written; one it reads is written so that it reads back to
// the same entries, grouped by family, and a second save writes the same bytes. Removing
// entries from what it read leaves the others as a store of them alone.

#include "platform/TError.h"
#include "settings/read/TSettingsLoad.h"
#include "settings/store/TSettings.h"
#include "settings/store/TSettingsBuilder.h"

#include <QFile>
#include <QLoggingCategory>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

// The entries as a save writes them: by family, each named as its first entry spells it.
QStringList Grouped(const TSettingsItems& items)
{
    QStringList rows;
    for (int f = 0; f < items.FamilyCount(); ++f) {
        const QString& family = items.At(items.FamilyEntries(f).front()).Family;
        for (int entry : items.FamilyEntries(f))
            rows << family << items.At(entry).Name << items.At(entry).Value;
    }
    return rows;
}

QStringList Entries(const TSettingsItems& items)
{
    QStringList rows;
    for (const TSetting& s : items)
        rows << s.Family << s.Name << s.Value;
    return rows;
}

// Removing entries leaves the others as a store made of them alone holds them: in order, found
// where they now stand, grouped alike, each with its mark of being checked; a removed one is
// found no more.
void CheckRemoval(TSettingsItems items, int pick)
{
    std::vector<bool> gone(size_t(items.Count()));
    TSettingsItems fresh;
    std::vector<bool> checked;
    for (int entry = 0; entry < items.Count(); ++entry) {
        gone[size_t(entry)] = entry % 3 == pick % 3;
        if (!gone[size_t(entry)]) {
            fresh.Append(items.FamilyOf(entry), items.NameOf(entry), items.ValueOf(entry));
            checked.push_back(TSettingsBuilder::Checked(items, entry));
        }
    }
    std::vector<std::pair<QString, QString>> removed;
    for (int entry = 0; entry < items.Count(); ++entry)
        if (gone[size_t(entry)])
            removed.emplace_back(items.FamilyOf(entry), items.NameOf(entry));
    TSettingsBuilder::Remove(items, gone);
    if (Entries(items) != Entries(fresh) || Grouped(items) != Grouped(fresh))
        std::abort();
    for (int entry = 0; entry < items.Count(); ++entry) {
        if (items.Find(items.FamilyOf(entry), items.NameOf(entry)) != entry ||
            TSettingsBuilder::Checked(items, entry) != checked[size_t(entry)])
            std::abort();
    }
    for (const auto& [family, name] : removed)
        if (items.Find(family, name) >= 0)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("trevona.tweaker.debug=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path =
        QStringLiteral("/dev/shm/fuzz-roundtrip-%1/Zemplar5.xml").arg(::getpid());
    static const bool folder = [] {
        return ::mkdir(QFile::encodeName(path.section(QLatin1Char('/'), 0, -2)).constData(),
                       0700) == 0;
    }();
    if (!folder)
        std::abort();

    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    WriteFile(path, bytes);
    TFileContents contents = ReadFileContents(path);
    TSettingsRead read = ReadSettingsOf(contents, path);
    const bool readable = read.Ok;
    if (readable)
        CheckRemoval(std::move(read.Items), size > 0 ? data[0] : 0);

    QStringList expected;
    QByteArray saved;
    {
        TSettingsObject store(path);
        if (readable)
            expected = Grouped(store.Items());
        try {
            store.SaveSettings();
            if (!readable)
                std::abort(); // an unreadable file was overwritten
            saved = FileBytes(path);
        } catch (const TError&) {
            // A name the file may hold but a save refuses (a prefixed one, say): untouched.
            if (FileBytes(path) != bytes)
                std::abort();
            return 0;
        }
        store.Close();
    }
    TSettingsObject again(path);
    if (Entries(again.Items()) != expected)
        std::abort();
    again.SaveSettings();
    if (FileBytes(path) != saved)
        std::abort();
    again.Close();
    return 0;
}
