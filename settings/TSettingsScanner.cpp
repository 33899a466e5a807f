// SPDX-License-Identifier: MIT
// The fast scanner of the settings file: the plain form that settings files take, read in one
// pass with one member for each construct (prolog, character data, start tag, end tag).

#include "settings/TSettingsReader.h"

#include "settings/TSettingsBuilder.h"
#include "settings/TTextBlocks.h"
#include "settings/TXmlChars.h"
#include "settings/TXmlText.h"

#include "platform/TMemory.h"

#include <climits>
#include <cstring>
#include <optional>
#include <vector>

namespace {

inline bool IsSpace(char c)
{
    return XmlChars::Is(c, XmlChars::Space);
}

// Checks an XML declaration's content (between "<?xml" and "?>"): version 1.0, and if named,
// the encoding UTF-8 and a standalone yes or no.
bool PlainDeclaration(QByteArrayView decl)
{
    qsizetype i = 0;
    auto spaces = [&] {
        const qsizetype from = i;
        while (i < decl.size() && IsSpace(decl[i]))
            ++i;
        return i > from;
    };
    auto pseudoAttribute = [&](QByteArrayView name, QByteArray& value) {
        if (!decl.sliced(i).startsWith(name))
            return false;
        i += name.size();
        spaces();
        if (i >= decl.size() || decl[i] != '=')
            return false;
        ++i;
        spaces();
        if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\''))
            return false;
        const char quote = decl[i++];
        const qsizetype start = i;
        while (i < decl.size() && decl[i] != quote)
            ++i;
        if (i >= decl.size())
            return false;
        value = decl.sliced(start, i - start).toByteArray();
        ++i;
        return true;
    };
    QByteArray value;
    if (!spaces() || !pseudoAttribute("version", value) || value != "1.0")
        return false;
    bool separated = spaces();
    if (separated && decl.sliced(i).startsWith("encoding")) {
        if (!pseudoAttribute("encoding", value) || value.toLower() != "utf-8")
            return false;
        separated = spaces();
    }
    if (separated && decl.sliced(i).startsWith("standalone")) {
        if (!pseudoAttribute("standalone", value) || (value != "yes" && value != "no"))
            return false;
        spaces();
    }
    return i == decl.size();
}

// Whether character data is plain ASCII text that reads as it stands: no reference, no
// carriage return (which line-end handling changes), no ']' that could start "]]>".
bool IsPlainAscii(const char* text, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i) {
        if (!XmlChars::Is(text[i], XmlChars::Plain))
            return false;
    }
    return true;
}

} // namespace

qsizetype PlainPrologLength(QByteArrayView bytes)
{
    qsizetype pos = 0;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        pos += 3;
    if (bytes.sliced(pos).startsWith("<?xml ")) {
        const qsizetype close = bytes.indexOf('>', pos);
        if (close < 0 || bytes[close - 1] != '?' ||
            !PlainDeclaration(bytes.sliced(pos + 5, close - 1 - pos - 5)))
            return -1;
        pos = close + 1;
    }
    return pos;
}

namespace {

class TSettingsScanner
{
public:
    TSettingsScanner(QByteArrayView bytes, bool discardRead)
        : FData(bytes.data()), FSize(bytes.size()), FDiscardRead(discardRead), FBlocks(FSize)
    {
    }

    TSettingsRead Scan()
    {
        if (!Prolog())
            return std::move(FResult);
        for (;;) {
            const qsizetype lt = Find('<', FPos);
            if (lt < 0) {
                FResult.Ok = End();
                return std::move(FResult);
            }
            if (!Text(lt))
                return std::move(FResult);
            FPos = lt;
            const qsizetype gt = Find('>', FPos + 1);
            if (gt < 0 || FRootDone)
                return std::move(FResult);
            const QByteArrayView tag(FData + FPos + 1, gt - FPos - 1);
            FPos = gt + 1;
            const bool ok = !tag.isEmpty() && tag[0] == '/' ? EndTag(tag.sliced(1)) : StartTag(tag);
            if (!ok)
                return std::move(FResult);
        }
    }

private:
    qsizetype Find(char c, qsizetype from) const
    {
        if (from >= FSize)
            return -1;
        const void* at = std::memchr(FData + from, c, size_t(FSize - from));
        return at ? static_cast<const char*>(at) - FData : -1;
    }

    // A byte order mark and an XML declaration; then room for the entries.
    bool Prolog()
    {
        FPos = PlainPrologLength(QByteArrayView(FData, FSize));
        if (FPos < 0)
            return false;
        // Every setting has a start tag of its own, written <X/> when its value is empty: room
        // for as many entries as start tags, so that nothing grows while the file is read. (Half
        // the tags is too little for a file of empty settings, and the entries then move
        // mid-read.)
        qsizetype tags = 0;
        for (qsizetype at = Find('<', FPos); at >= 0; at = Find('<', at + 1)) {
            const char next = at + 1 < FSize ? FData[at + 1] : '/';
            tags += next != '/' && next != '!' && next != '?';
        }
        TSettingsBuilder::Reserve(FResult.Items, int(qMin<qsizetype>(tags + 1, INT_MAX / 2)));
        FNames.emplace(FBlocks, tags, 1024);
        FValues.emplace(FBlocks, tags, 4096);
        return true;
    }

    // Character data from FPos up to the tag at lt: white space outside the root, text the
    // reader passes over under the root and a family, a setting's value deeper down.
    bool Text(qsizetype lt)
    {
        const char* text = FData + FPos;
        const qsizetype n = lt - FPos;
        if (FOpen.empty()) {
            for (qsizetype i = 0; i < n; ++i) {
                if (!IsSpace(text[i]))
                    return false;
            }
            return true;
        }
        if (FOpen.size() < 3)
            return ReadXmlText(QByteArrayView(text, n), nullptr);
        // A value is kept as a view of the file while it is one run of plain text; its text is
        // made when the setting ends.
        if (FPlainValueOnly && FPlainValue.isEmpty() && FValue.isEmpty() && IsPlainAscii(text, n)) {
            FPlainValue = QByteArrayView(text, n);
            return true;
        }
        if (!FPlainValue.isEmpty()) {
            FValue = QString::fromLatin1(FPlainValue);
            FPlainValue = QByteArrayView();
        }
        FPlainValueOnly = false;
        return ReadXmlText(QByteArrayView(text, n), &FValue);
    }

    // <Name> or <Name/>: the root, a family, a setting, or an element inside a value.
    bool StartTag(QByteArrayView tag)
    {
        const bool empty = tag.endsWith('/');
        if (empty)
            tag.chop(1);
        // A name longer than the general reader reads is left to it, to refuse.
        if (!XmlChars::IsAsciiName(tag.data(), tag.size()))
            return false;
        const size_t depth = FOpen.size();
        if (depth == 0)
            FDiscarded = FPos; // the root's start tag stays
        if (depth == 1) {
            FFamily = FBlocks.Latin1(tag);
            FFamilyNumber = -1;
        }
        if (depth == 2) {
            FPlainValue = QByteArrayView();
            FPlainValueOnly = true;
            FValue.clear();
        }
        if (!empty)
            FOpen.push_back(tag);
        else if (depth == 2)
            AddSetting(tag);
        else if (depth == 0)
            FRootDone = true;
        return true;
    }

    // </Name>, which must close the element open last.
    bool EndTag(QByteArrayView name)
    {
        if (FOpen.empty() || name != FOpen.back())
            return false;
        if (FOpen.size() == 3)
            AddSetting(FOpen.back());
        FOpen.pop_back();
        if (FOpen.empty())
            FRootDone = true;
        GiveBack();
        return true;
    }

    // The end: only white space may follow the root.
    bool End()
    {
        for (; FPos < FSize; ++FPos) {
            if (!IsSpace(FData[FPos]))
                return false;
        }
        if (!FRootDone)
            return false;
        // ASCII names without colons and well-formed text: every entry can be written.
        for (int entry = 0; entry < FResult.Items.Count(); ++entry)
            TSettingsBuilder::SetChecked(FResult.Items, entry, true);
        return true;
    }

    void AddSetting(QByteArrayView name)
    {
        QString text;
        if (FPlainValueOnly)
            text =
                FPlainValue.size() <= 32 ? FValues->Text(FPlainValue) : FBlocks.Latin1(FPlainValue);
        else
            text = std::exchange(FValue, QString());
        TSettingsBuilder::Set(FResult.Items, FFamilyNumber, FFamily, FNames->Text(name), text);
        ++FResult.Count;
    }

    // Gives the bytes read for good back to the system, a megabyte or more at a time: what lies
    // before the open elements' names. The root's name, at the start, keeps its page.
    void GiveBack()
    {
        constexpr qsizetype Step = 1 << 20;
        if (!FDiscardRead || FOpen.size() > 2)
            return;
        const qsizetype keep = FOpen.size() == 2 ? FOpen.back().data() - FData : FPos;
        if (keep - FDiscarded >= Step) {
            DiscardMemory(FData + FDiscarded, size_t(keep - FDiscarded));
            FDiscarded = keep;
        }
    }

    const char* const FData;
    const qsizetype FSize;
    const bool FDiscardRead;
    qsizetype FPos = 0;
    TSettingsRead FResult;
    TTextBlocks FBlocks;
    std::optional<TTextCache> FNames;
    std::optional<TTextCache> FValues;
    // The names of the elements now open: the root, a family, a setting and, inside a value,
    // any number of elements whose text belongs to the value.
    std::vector<QByteArrayView> FOpen;
    bool FRootDone = false;
    QString FFamily;
    int FFamilyNumber = -1;
    QByteArrayView FPlainValue;
    bool FPlainValueOnly = true;
    QString FValue;
    // How far the bytes were given back.
    qsizetype FDiscarded = 0;
};

} // namespace

TSettingsRead ReadSettingsFast(QByteArrayView bytes)
{
    return TSettingsScanner(bytes, false).Scan();
}

TSettingsRead ReadSettingsFast(QByteArray&& bytes)
{
    const QByteArray owned = std::move(bytes);
    // A page given back reads as zeros in every copy that shares it.
    return TSettingsScanner(owned, owned.isDetached()).Scan();
}
