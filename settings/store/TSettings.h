// SPDX-License-Identifier: MIT
#pragma once

#include "platform/TFileStamp.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

struct TFileContents;

// Told as a large file is read: how many of its bytes are read so far, of how many. It may
// throw to stop the read, which then leaves no store behind.
using TReadProgress = std::function<void(qint64 done, qint64 total)>;

// Which settings a read keeps: every one, only those of one family (matched as the store
// matches families), or the first setting of each family, which is enough to list the families
// where each is spelled one way. Every setting is still read, so a file is refused or taken
// whole as ever. A store read in part is for a caller that only asks: it is never written.
// The settings left out cost no names, texts or index slots, and a whole store costs its
// building: measured on a file of a million settings with comments and one name in a hundred
// beyond ASCII (46,559,604 bytes), the families took 0.35 s of CPU at a peak of 55,650 KiB
// against 0.91 s and 89,050 KiB through a whole read; the names of its family of 100,000
// settings 0.39 s and 61,100 KiB against 0.72 s and 102,440 KiB; a get that the quick path
// (TSettingsQuick.h) declines 0.29 s and 61,080 KiB against 0.62 s and 89,200 KiB.
// A read may also keep only the names that begin with a text, letter case aside
// (NameBeginsWith), as the shell's completion offers them.
struct TReadScope
{
    std::optional<QString> Family;
    bool FirstOfEachFamily = false;
    QString NamePrefix = {};

    bool Whole() const { return !Family && !FirstOfEachFamily && NamePrefix.isEmpty(); }
    bool Takes(QStringView family) const;
    bool TakesName(QStringView name) const;
};

// The settings file of the companion: its folder under the machine-wide application data
// folder. Without that folder the path is rooted at the top of the current drive.
QString SettingsFilePath();

// One setting of the settings file.
class TSetting
{
public:
    TSetting(const QString& family, const QString& name, const QString& value)
        : Family(family), Name(name), Value(value)
    {
    }

    QString Family;
    QString Name;
    QString Value;
};

// A setting another program wrote anew, added or removed in the file since the store last read
// or wrote it: the value it had then (none: the other program added it) and the value it has
// now (none: the other program removed it).
struct TOtherChange
{
    QString Family;
    QString Name;
    std::optional<QString> Before;
    std::optional<QString> After;
};

// A setting changed here that another program also changed, or removed, since the store last
// read or wrote the file: the value set here, and the one the file holds now (none: removed).
struct TSettingClash
{
    QString Family;
    QString Name;
    QString Mine;
    std::optional<QString> Theirs;
};

// Family and setting names match when they are equal after folding the ASCII letters A to Z to
// lower case; every other character must be identical.
bool SameSettingName(QStringView a, QStringView b) noexcept;

// Whether text begins with prefix, letter case aside: each character compared lowered to one,
// beyond ASCII too, as bash lowers a word in a UTF-8 locale. The names a file holds lie in the
// first plane, so each unit is a character.
bool NameBeginsWith(QStringView text, QStringView prefix) noexcept;

// The settings in store order (the order in which each was first added), with an index that
// finds an entry by family and name, and a family's entries, in constant expected time.
// Entries are only appended; an update overwrites an entry in place. An entry refers to its
// three texts by number, and a text that the reader shared between entries (a family, a name
// or value that repeats) is kept once: a million entries take 12 MB, where three QStrings each
// took 72.
class TSettingsItems
{
public:
    TSettingsItems();
    ~TSettingsItems();
    TSettingsItems(TSettingsItems&&) noexcept;
    TSettingsItems& operator=(TSettingsItems&&) noexcept;

    int Count() const { return int(FEntries.size()); }
    TSetting At(int index) const
    {
        const TEntry& e = FEntries[size_t(index)];
        return TSetting(FTexts[e.Family], FTexts[e.Name], FTexts[e.Value]);
    }
    // An entry's texts without making a TSetting, for loops over many entries.
    const QString& FamilyOf(int index) const { return FTexts[FEntries[size_t(index)].Family]; }
    const QString& NameOf(int index) const { return FTexts[FEntries[size_t(index)].Name]; }
    const QString& ValueOf(int index) const { return FTexts[FEntries[size_t(index)].Value]; }

    // Walks the entries in store order, each as a TSetting.
    class TIterator
    {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = TSetting;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = TSetting;

        TIterator(const TSettingsItems* items, int index) : FItems(items), FIndex(index) {}
        TSetting operator*() const { return FItems->At(FIndex); }
        TIterator& operator++()
        {
            ++FIndex;
            return *this;
        }
        bool operator==(const TIterator& other) const { return FIndex == other.FIndex; }
        bool operator!=(const TIterator& other) const { return FIndex != other.FIndex; }

    private:
        const TSettingsItems* FItems;
        int FIndex;
    };
    TIterator begin() const { return TIterator(this, 0); }
    TIterator end() const { return TIterator(this, Count()); }

    // The index of the entry whose family and name match, or -1.
    int Find(const QString& family, const QString& name) const;
    // Updates the matching entry with all three texts, or appends a new one. True when this
    // changed anything: an update that leaves the entry exactly as it was is no change.
    bool Set(const QString& family, const QString& name, const QString& value);
    int Append(const QString& family, const QString& name, const QString& value);

    // Families, one per group of matching family texts, in the order of their first entry.
    int FamilyCount() const;
    int FindFamily(const QString& family) const;
    // The entries of a family, in store order.
    const std::vector<int>& FamilyEntries(int family) const;

private:
    // Readers and the store's save reach the rest through TSettingsBuilder.
    friend class TSettingsBuilder;
    struct TIndex;
    struct TEntry
    {
        uint32_t Family;
        uint32_t Name;
        uint32_t Value;
    };
    std::vector<TEntry> FEntries;
    // The texts entries refer to; the first is the empty text.
    std::vector<QString> FTexts;
    std::unique_ptr<TIndex> FIndex;
};

// The settings store, bound to one settings file.
class TSettingsObject
{
public:
    // Reads the file at once when it exists.
    explicit TSettingsObject(const QString& fileName);
    // Takes the file as the caller read it from fileName, without reading it again; progress,
    // where given, is told as its settings are read.
    // With a scope other than the whole file, only its settings are read, and the store is
    // never written: a save raises, the closing write is skipped.
    TSettingsObject(const QString& fileName, TFileContents&& read,
                    const TReadProgress& progress = {}, const TReadScope& scope = {});
    // Makes the closing write unless Close already ran; an error of any kind is logged, never
    // raised.
    virtual ~TSettingsObject();

    TSettingsObject(const TSettingsObject&) = delete;
    TSettingsObject& operator=(const TSettingsObject&) = delete;

    void SetValue(const QString& family, const QString& name, const QString& value);
    // Removes the setting whose family and name match; false when there is none. The other
    // settings keep their order.
    bool DeleteValue(const QString& family, const QString& name);
    // Removes every setting named by the family and name pairs, in one pass however many;
    // returns how many were held.
    int DeleteValues(const QStringList& pairs);
    // Removes every setting whose entry picked picks, in one pass; returns how many.
    int DeleteEntries(const std::function<bool(int entry)>& picked);
    // A setting that is not held is added with the default, which is returned.
    QString GetValue(const QString& family, const QString& name, const QString& defaultValue);
    // Add the distinct family names (or a family's setting names) in store order to the
    // caller's list, skipping texts it already holds; return the list's count afterwards.
    int GetFamilies(QStringList& list) const;
    int GetNames(const QString& family, QStringList& list) const;

    bool LoadSettings();
    void SaveSettings();
    // Raises the error a save would raise for what the store holds, without writing: a store
    // read in part or from a file that could not be read, a name or value no file can hold.
    void CheckSavable();
    // The file a save would write now, checked as a save checks it; nothing is written.
    QByteArray Document();
    // The closing write. Skipped, with a diagnostic line, when it could only lose data: the
    // file could not be read; no file existed and there is nothing to write; or another
    // program changed the file since the store last read or wrote it and nothing changed here.
    // Raises the error of the write, and may then be called again; once it succeeded, it does
    // nothing.
    void Close();

    const QString FileName;
    const TSettingsItems& Items() const { return FItems; }
    // Whether anything changed since the store last read or wrote the file.
    bool Modified() const { return FModified; }
    // The settings set or added here since the store last read or wrote the file, as they are
    // now, in store order.
    std::vector<TSetting> ChangedSettings() const;
    // Counts the times a save took in settings that another program had written to the file
    // meanwhile: a view of the store's lists lists them again when it changes.
    int Revision() const { return FRevision; }
    // What the store found at its path when it was made.
    enum class TFileState {
        Read,       // a settings file, read
        Missing,    // nothing: a save makes the file
        NotRegular, // a folder, device or pipe, or a link to nothing: counts as no file
        Unreadable, // a file that could not be read: it is never written
    };
    TFileState FileState() const { return FFileState; }
    // Why the file could not be read, for the last two states; empty otherwise.
    const QString& ReadError() const { return FReadError; }
    // Ends the store's work without the closing write, for a caller that writes only when it
    // saves.
    void CloseWithoutSaving() { FClosed = true; }
    // Asked for each clash a save finds as it takes in what another program wrote meanwhile,
    // before anything is written: true keeps the value set here, false takes the file's (and a
    // setting the other program removed stays removed). Without a question the value set here
    // is kept.
    using TClashQuestion = std::function<bool(const TSettingClash& clash)>;
    void SetClashQuestion(TClashQuestion ask) { FClashQuestion = std::move(ask); }
    // What other programs did to the file, as the last save found it before writing over it;
    // empty when that save found the file as the store had last read or written it.
    const std::vector<TOtherChange>& OtherChanges() const { return FOtherChanges; }
    // The value the file held for the setting when the store last read or wrote it; none when
    // it held none.
    std::optional<QString> FileValue(const QString& family, const QString& name) const;
    // Whether a setting differs from the file as the store last read or wrote it, or was
    // removed here since then: what a save would change.
    bool Edited() const;
    // Makes saves write exactly the store's settings over whatever the file holds then, where
    // they would take in what another program wrote meanwhile: for a caller that states every
    // setting the file is to hold.
    void SaveExactly() { FExact = true; }

private:
    bool LoadFrom(TFileContents&& file, const TReadProgress& progress = {},
                  const TReadScope& scope = {});
    // Marks an entry set or added here; read is what the file held for it (none: nothing), kept
    // from the first change since the file was read.
    void MarkChanged(int entry, std::optional<QString> read);
    // Removes the settings of the entries marked, remembering them for a save over a newer
    // file; returns how many.
    int DeleteMarked(const std::vector<bool>& gone);
    // Drops the entries marked, keeping the others in order.
    void RemoveEntries(const std::vector<bool>& gone);
    void MergeNewerFile();
    // What another program changed in the file: the file as the store last read or wrote it,
    // from the entries and the values kept for those changed here, against newer.
    std::vector<TOtherChange> ChangesAgainst(const TSettingsItems& newer) const;
    // Adds the changes a round of a save found to those of the rounds before it.
    void AddOtherChanges(std::vector<TOtherChange>&& changes);
    bool ListAsciiFamilies(QStringList& list) const;
    void CheckItems();
    // Raises for a store read in part.
    void CheckWhole() const;

    TSettingsItems FItems;
    bool FModified = false;
    // The entries set or added here since the store last read or wrote the file: a save over
    // a file another program changed meanwhile writes these over that file's settings.
    std::vector<bool> FChanged;
    // For the entries marked there, what the file held when read: a setting changed and
    // changed back is not written over a newer file.
    std::unordered_map<int, std::optional<QString>> FReadValues;
    // The settings removed here since then, as family and name: a save over a newer file
    // removes them from it too.
    std::vector<std::pair<QString, QString>> FDeleted;
    int FRevision = 0;
    // The file existed but could not be read: it must not be overwritten.
    bool FReadFailed = false;
    // Only part of the file was read: writing the store would drop the rest.
    bool FPartial = false;
    QString FReadError;
    TFileState FFileState = TFileState::Missing;
    bool FClosed = false;
    bool FExact = false;
    TClashQuestion FClashQuestion;
    std::vector<TOtherChange> FOtherChanges;
    // The file as the store last read or wrote it; Exists is false when it has done neither.
    TFileStamp FStamp;
};
