// SPDX-License-Identifier: MIT
#include "settings/quick/TSettingsQuick.h"
#include "settings/read/TSettingsLoad.h"

#include "settings/quick/TQuickChange.h"
#include "settings/store/TTextHash.h"
#include "settings/write/TSettingsSave.h"
#include "settings/xml/TXmlText.h"

#include "platform/TDebugOutput.h"
#include "platform/TSafeFile.h"

namespace {

// The file's bytes, when it is a regular file that could be read; the store reports every
// other case in its own words.
std::optional<TFileContents> ReadWrittenFile(const QString& path,
                                             std::optional<TFileContents>* read)
{
    TFileContents file = ReadFileContents(path);
    if (file.Kind != TFileContents::TKind::Regular || !file.Error.isEmpty()) {
        if (read)
            *read = std::move(file);
        return std::nullopt;
    }
    return file;
}

// Hands the file to the caller's store when the quick path does not apply.
void HandBack(std::optional<TFileContents>& file, std::optional<TFileContents>* read)
{
    if (read && file)
        *read = std::move(*file);
}

// The lines the store prints for a file it read.
void ReportLoaded(int count)
{
    OutputDebugLine(LoadedText(count));
    OutputDebugLine(QStringLiteral("Settings loaded"));
}

QString ValueText(QByteArrayView written)
{
    QString value;
    // Checked by the scan that found it.
    [[maybe_unused]] const bool read = ReadXmlText(written, &value);
    Q_ASSERT(read);
    return value;
}

// Makes the change that make finds in the file's bytes, as QuickSetValue and QuickUnsetValue do.
template <class Make>
std::optional<bool> QuickChange(const QString& path, std::optional<TFileContents>* read, Make make)
{
    std::optional<TFileContents> file;
    std::optional<TQuickChange> change;
    const std::optional<TFileStamp> saved =
        SaveSettingsFile(path, [&](int round) -> std::optional<TSaveRound> {
            // A file another program wrote since it was read here goes to the store, which
            // merges.
            if (round > 0)
                return std::nullopt;
            file = ReadWrittenFile(path, read);
            if (!file)
                return std::nullopt;
            change = make(file->Bytes);
            if (!change) {
                HandBack(file, read);
                return std::nullopt;
            }
            ReportLoaded(change->Form.Count);
            if (!change->Changed)
                return std::nullopt;
            return TSaveRound{file->Stamp,
                              [&](const TContentSink& sink) { change->Write(file->Bytes, sink); }};
        });
    if (saved)
        return true;
    if (change && !change->Changed)
        return false;
    return std::nullopt;
}

} // namespace

std::optional<bool> QuickSetValue(const QString& path, const QString& family, const QString& name,
                                  const QString& value, std::optional<TFileContents>* read)
{
    return QuickChange(path, read, [&](const QByteArray& bytes) {
        return SetQuickSetting(bytes, family, name, value);
    });
}

std::optional<bool> QuickUnsetValue(const QString& path, const QString& family, const QString& name,
                                    std::optional<TFileContents>* read)
{
    return QuickChange(path, read, [&](const QByteArray& bytes) {
        return UnsetQuickSetting(bytes, family, name);
    });
}

std::optional<std::optional<QString>> QuickGetValue(const QString& path, const QString& family,
                                                    const QString& name,
                                                    std::optional<TFileContents>* read)
{
    // The file's names are found by their bytes, which match a request in ASCII exactly.
    if (!TextHash::IsAscii(family) || !TextHash::IsAscii(name))
        return std::nullopt;
    std::optional<TFileContents> file = ReadWrittenFile(path, read);
    if (!file)
        return std::nullopt;
    // A repeated setting reads as its last value, as the store reads it.
    TQuickFind find(family, name);
    const std::optional<TQuickForm> form = ScanQuickForm(file->Bytes, false, find);
    if (!form) {
        HandBack(file, read);
        return std::nullopt;
    }
    ReportLoaded(form->Count);
    if (!find.Found)
        return std::optional<QString>();
    return std::optional<QString>(ValueText(find.Found->Value));
}

bool QuickListSettings(const QString& path, const TSettingVisit& entry,
                       std::optional<TFileContents>* read)
{
    class TCheck : public TQuickVisitor
    {
    } check;
    std::optional<TFileContents> file = ReadWrittenFile(path, read);
    // Every family and setting once: the file's order is the store's.
    const std::optional<TQuickForm> form =
        file ? ScanQuickForm(file->Bytes, true, check) : std::nullopt;
    if (!form) {
        HandBack(file, read);
        return false;
    }
    ReportLoaded(form->Count);
    class TList : public TQuickVisitor
    {
    public:
        explicit TList(const TSettingVisit& entry) : FEntry(entry) {}
        void Setting(const TQuickSetting& s) override
        {
            if (FFamilyBytes.data() != s.Family.data()) {
                FFamilyBytes = s.Family;
                FFamily = QString::fromUtf8(s.Family);
            }
            FEntry(FFamily, QString::fromUtf8(s.Name), ValueText(s.Value));
        }

    private:
        const TSettingVisit& FEntry;
        QByteArrayView FFamilyBytes;
        QString FFamily;
    } list(entry);
    // The form was checked by the first scan of the same bytes.
    [[maybe_unused]] const bool listed = ScanQuickForm(file->Bytes, false, list).has_value();
    Q_ASSERT(listed);
    return true;
}
