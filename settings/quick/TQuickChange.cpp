// SPDX-License-Identifier: MIT
#include "settings/quick/TQuickChange.h"

#include "settings/store/TTextHash.h"
#include "settings/write/TSavedForm.h"
#include "settings/xml/TXmlChars.h"
#include "settings/xml/TXmlText.h"

#include <cstring>

namespace {

using SavedForm::RootEnd;
using SavedForm::RootStart;
using SavedForm::Separator;

// Whether text is an ASCII name the form allows, as the save would write it.
bool IsAsciiName(const QString& text)
{
    if (!TextHash::IsAscii(text))
        return false;
    const QByteArray latin1 = text.toLatin1();
    return XmlChars::IsAsciiName(latin1.constData(), latin1.size());
}

} // namespace

namespace {

// Writes a file of the form as a save lays it out, with a change made: the families' and
// settings' own bytes between the separators a save writes. The file was scanned once already,
// so this scan cannot fail.
class TLayOut : public TQuickVisitor
{
public:
    TLayOut(const TQuickChange& change, const std::function<void(QByteArrayView)>& sink)
        : FChange(change), FSink(sink), FPiece(PieceSize, Qt::Uninitialized)
    {
    }

    void Write(QByteArrayView bytes)
    {
        FData = bytes.data();
        Put(RootStart);
        // The bytes are the ones the change was found in, whose form was checked then.
        [[maybe_unused]] const bool scanned = ScanQuickForm(bytes, false, *this).has_value();
        Q_ASSERT(scanned);
        // A new family goes after the last one.
        if (FChange.From == FChange.To && FChange.From == FChange.Form.BodyTo)
            Put(FChange.Insert);
        Put(RootEnd);
        Flush();
    }

    void FamilyStart(QByteArrayView family) override
    {
        FDropping = family.data() - FData == FChange.DroppedFamily;
        if (!FDropping)
            SavedForm::WriteFamilyStart(*this, family);
    }

    void Setting(const TQuickSetting& s) override
    {
        if (FDropping)
            return;
        if (s.From == FChange.From && s.To == FChange.To) {
            Put(FChange.Insert);
        } else if (s.Value.isEmpty()) {
            // <Name/>, also for <Name></Name>
            SavedForm::WriteSetting(*this, s.Name, s.Value, true);
        } else if (!s.Saved) {
            // Escaped anew, as a save escapes the text it reads as.
            QString text;
            [[maybe_unused]] const bool read = ReadXmlText(s.Value, &text);
            Q_ASSERT(read);
            FEscaped.clear();
            AppendXmlText(FEscaped, text, true);
            SavedForm::WriteSetting(*this, s.Name, FEscaped, false);
        } else {
            Put(Separator);
            Put(QByteArrayView(FData + s.Start, s.To - s.Start));
        }
    }

    void FamilyEnd(QByteArrayView family, qsizetype at) override
    {
        if (FDropping)
            return;
        // A new setting goes after the family's last.
        if (FChange.From == FChange.To && FChange.From == at)
            Put(FChange.Insert);
        SavedForm::WriteFamilyEnd(*this, family);
    }

    // The form's bytes and the file's names, copied into the piece by hand: two small pieces a
    // setting, where QByteArray::append's checks cost a tenth of the work.
    void Put(QByteArrayView bytes)
    {
        // An empty view may have no data at all, which memcpy must not be given.
        if (bytes.isEmpty())
            return;
        if (bytes.size() > PieceSize - FUsed)
            Flush();
        if (bytes.size() >= PieceSize) {
            FSink(bytes);
            return;
        }
        std::memcpy(FPiece.data() + FUsed, bytes.data(), size_t(bytes.size()));
        FUsed += bytes.size();
    }
    void PutName(QByteArrayView name) { Put(name); }
    void PutValue(QByteArrayView value) { Put(value); }

private:
    // Written in pieces of about this size, as a save of the store writes.
    static constexpr qsizetype PieceSize = 256 * 1024;

    void Flush()
    {
        if (FUsed > 0)
            FSink(QByteArrayView(FPiece.constData(), FUsed));
        FUsed = 0;
    }

    const TQuickChange& FChange;
    const std::function<void(QByteArrayView)>& FSink;
    const char* FData = nullptr;
    bool FDropping = false; // in the family the change removes
    QByteArray FEscaped;    // a value escaped anew
    QByteArray FPiece;
    qsizetype FUsed = 0;
};

} // namespace

void TQuickChange::Write(QByteArrayView bytes,
                         const std::function<void(QByteArrayView)>& sink) const
{
    if (!Form.Exact) {
        TLayOut(*this, sink).Write(bytes);
        return;
    }
    sink(RootStart);
    sink(bytes.sliced(Form.BodyFrom, From - Form.BodyFrom));
    sink(Insert);
    sink(bytes.sliced(To, Form.BodyTo - To));
    sink(RootEnd);
}

namespace {

// The bytes of a change: names as they stand, a value already escaped.
struct TBytesOut
{
    QByteArray Bytes;
    void Put(QByteArrayView bytes) { Bytes.append(bytes); }
    void PutName(QByteArrayView name) { Bytes.append(name); }
    void PutValue(QByteArrayView value) { Bytes.append(value); }
};

} // namespace

std::optional<TQuickChange> SetQuickSetting(QByteArrayView bytes, const QString& family,
                                            const QString& name, const QString& value)
{
    if (!IsAsciiName(family) || !IsAsciiName(name) || FirstNonXmlChar(value) >= 0)
        return std::nullopt;
    TQuickFind find(family, name);
    const std::optional<TQuickForm> form = ScanQuickForm(bytes, true, find);
    if (!form)
        return std::nullopt;
    TQuickChange change;
    change.Form = *form;

    const QByteArray familyBytes = family.toLatin1();
    const QByteArray nameBytes = name.toLatin1();
    QByteArray escaped;
    AppendXmlText(escaped, value, true);
    TBytesOut setting;
    SavedForm::WriteSetting(setting, nameBytes, escaped, escaped.isEmpty());
    if (find.Found) {
        if (find.Found->Family != familyBytes || find.Found->Name != nameBytes)
            return std::nullopt;
        if (find.Found->Saved) {
            change.Changed = find.Found->Value != escaped;
        } else {
            QString held;
            [[maybe_unused]] const bool read = ReadXmlText(find.Found->Value, &held);
            Q_ASSERT(read);
            change.Changed = held != value;
        }
        change.From = find.Found->From;
        change.To = find.Found->To;
        change.Insert = setting.Bytes;
    } else if (find.FamilyEndAt >= 0) {
        change.Changed = true;
        change.From = change.To = find.FamilyEndAt;
        change.Insert = setting.Bytes;
    } else {
        change.Changed = true;
        change.From = change.To = form->BodyTo;
        TBytesOut added;
        SavedForm::WriteFamilyStart(added, familyBytes);
        added.Put(setting.Bytes);
        SavedForm::WriteFamilyEnd(added, familyBytes);
        change.Insert = added.Bytes;
    }
    return change;
}

namespace {

// Finds the setting to remove, as TQuickFind does, and how many settings its family holds, and
// where the family's tags are.
class TQuickUnsetFind : public TQuickFind
{
public:
    using TQuickFind::TQuickFind;

    void FamilyStart(QByteArrayView) override { FSettings = 0; }
    void Setting(const TQuickSetting& s) override
    {
        ++FSettings;
        TQuickFind::Setting(s);
    }
    void FamilyEnd(QByteArrayView family, qsizetype at) override
    {
        if (Found && Found->Family.data() == family.data()) {
            FamilySettings = FSettings;
            FamilyEndTag = at;
        }
    }

    int FamilySettings = 0;
    qsizetype FamilyEndTag = -1;

private:
    int FSettings = 0;
};

} // namespace

std::optional<TQuickChange> UnsetQuickSetting(QByteArrayView bytes, const QString& family,
                                              const QString& name)
{
    // The file's names are found by their bytes, which match a request in ASCII exactly.
    if (!TextHash::IsAscii(family) || !TextHash::IsAscii(name))
        return std::nullopt;
    TQuickUnsetFind find(family, name);
    const std::optional<TQuickForm> form = ScanQuickForm(bytes, true, find);
    // A file without settings is written as an empty root, which the form's writing does not do.
    if (!form || (find.Found && form->Count == 1))
        return std::nullopt;
    TQuickChange change;
    change.Form = *form;
    if (!find.Found)
        return change;
    change.Changed = true;
    if (find.FamilySettings > 1) {
        change.From = find.Found->From;
        change.To = find.Found->To;
        return change;
    }
    // The family's last setting: the family goes, and with it, in a file exact to the form,
    // the separator after its end tag.
    const QByteArrayView familyName = find.Found->Family;
    change.DroppedFamily = familyName.data() - bytes.data();
    change.From = change.DroppedFamily - 1;
    change.To = find.FamilyEndTag + 3 + familyName.size() + Separator.size();
    return change;
}
