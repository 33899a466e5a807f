// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the work done on a file's bytes where it is as a save writes it (or
// differs only in white space between elements), and checks it against the store's way: what
// the written-form scan takes must read as the readers read it, and an exact file write back as
// it stands; a setting read from the bytes as the command's get reads it must be the store's; a
// setting changed or removed on the bytes must give the bytes a save of the store gives. The
// input's first line names the setting to read, remove and change as FAMILY|NAME|VALUE; the rest
// is the file.

#include "TEntries.h"
#include "settings/quick/TQuickChange.h"
#include "settings/read/TSettingsLoad.h"
#include "settings/store/TSettingsBuilder.h"
#include "settings/store/TTextHash.h"
#include "settings/write/TSettingsWriter.h"
#include "settings/xml/TXmlText.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <vector>

namespace {

QByteArray Written(const TSettingsItems& items)
{
    QByteArray bytes;
    WriteSettings(items, [&](QByteArrayView piece) { bytes.append(piece); });
    return bytes;
}

class TCollect : public TQuickVisitor
{
public:
    void Setting(const TQuickSetting& s) override
    {
        QString value;
        if (!ReadXmlText(s.Value, &value))
            std::abort(); // the scan let through text that does not read
        Items.Append(QString::fromUtf8(s.Family), QString::fromUtf8(s.Name), value);
    }
    TSettingsItems Items;
};

// The settings of a file holding bytes, read as a load reads them: from a file of their own, which
// the readers go back to where the fast scanner hands over.
TSettingsRead Loaded(const QByteArray& bytes)
{
    static const QTemporaryDir folder;
    static const QString path = folder.filePath(QStringLiteral("Zemplar5.xml"));
    QFile out(path);
    if (!folder.isValid() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(bytes) != bytes.size())
        std::abort();
    out.close();
    TFileContents file = ReadFileContents(path);
    return ReadSettingsOf(file, path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype lineEnd = input.indexOf('\n');
    const QByteArray file = lineEnd < 0 ? input : input.mid(lineEnd + 1);
    const QList<QByteArray> request = (lineEnd < 0 ? QByteArray() : input.left(lineEnd)).split('|');

    TCollect collected;
    const std::optional<TQuickForm> form = ScanQuickForm(file, true, collected);
    if (form) {
        TSettingsRead read = Loaded(file);
        if (!read.Ok || read.Count != form->Count ||
            EntriesOf(read.Items) != EntriesOf(collected.Items))
            std::abort();
        // A file exact to the form is what a save writes of it, from the root's families on.
        if (form->Exact && form->Count > 0 &&
            Written(read.Items) !=
                "<root>" + file.mid(form->BodyFrom, form->BodyTo - form->BodyFrom) + "</root>\r\n")
            std::abort();
    }
    if (request.size() != 3)
        return 0;
    const QString family = QString::fromUtf8(request[0]);
    const QString name = QString::fromUtf8(request[1]);
    const QString value = QString::fromUtf8(request[2]);
    // The get takes ASCII names only, and files whose settings repeat: the last one answers, as
    // in the store.
    if (TextHash::IsAscii(family) && TextHash::IsAscii(name)) {
        TQuickFind find(family, name);
        if (const std::optional<TQuickForm> any = ScanQuickForm(file, false, find)) {
            const TSettingsRead read = Loaded(file);
            if (!read.Ok || read.Count != any->Count)
                std::abort();
            const int entry = read.Items.Find(family, name);
            QString found;
            if ((entry >= 0) != find.Found.has_value() ||
                (find.Found && !ReadXmlText(find.Found->Value, &found)) ||
                (entry >= 0 && read.Items.ValueOf(entry) != found))
                std::abort();
        }
    }
    // The same setting removed on the bytes must leave what the store and a save leave.
    if (const std::optional<TQuickChange> removal = UnsetQuickSetting(file, family, name)) {
        if (!form)
            std::abort(); // changed a file the scan does not take
        TSettingsRead read = Loaded(file);
        const int entry = read.Items.Find(family, name);
        if (removal->Changed != (entry >= 0))
            std::abort();
        if (entry >= 0) {
            std::vector<bool> gone(size_t(read.Items.Count()), false);
            gone[size_t(entry)] = true;
            TSettingsBuilder::Remove(read.Items, gone);
            QByteArray bytes;
            removal->Write(file, [&](QByteArrayView piece) { bytes.append(piece); });
            if (bytes != Written(read.Items))
                std::abort();
        }
    }
    const std::optional<TQuickChange> change = SetQuickSetting(file, family, name, value);
    if (!change)
        return 0;
    if (!form)
        std::abort(); // changed a file the scan does not take
    TSettingsRead read = Loaded(file);
    const TEntries before = EntriesOf(read.Items);
    read.Items.Set(family, name, value);
    if (change->Changed != (EntriesOf(read.Items) != before))
        std::abort();
    QByteArray bytes;
    change->Write(file, [&](QByteArrayView piece) { bytes.append(piece); });
    // Changed or not, and whatever white space the file had, the bytes are a save's.
    if (bytes != Written(read.Items))
        std::abort();
    return 0;
}
