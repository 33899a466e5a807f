// SPDX-License-Identifier: MIT
// The fast reader of the settings file, in one pass with one member for each construct: the
// prolog, character data, start tags with their attributes, end tags, comments, processing
// instructions, CDATA sections and a document type declaration. Whatever it is not sure of it
// leaves to the general reader, which then reads the document or says why not.

#include "settings/read/TSettingsScanner.h"

#include "settings/store/TSettingsBuilder.h"
#include "settings/store/TTextBlocks.h"
#include "settings/xml/TXmlChars.h"
#include "settings/xml/TXmlDocumentType.h"
#include "settings/xml/TXmlEncoding.h"
#include "settings/xml/TXmlNames.h"
#include "settings/xml/TXmlText.h"

#include "platform/TMemory.h"

#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

namespace {

inline bool IsSpace(char c)
{
    return XmlChars::Is(c, XmlChars::Space);
}

// The length of a byte order mark and XML declaration at the start of bytes; -1 when the
// declaration is not one the scanner reads: it names an encoding other than UTF-8, unless
// anyEncoding (the bytes were decoded from the encoding it names).
qsizetype DeclarationLength(QByteArrayView bytes, bool anyEncoding)
{
    const qsizetype mark = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const std::optional<TXmlDeclaration> declaration = ReadXmlDeclaration(bytes.sliced(mark));
    if (!declaration || (!anyEncoding && !declaration->Encoding.isEmpty() &&
                         declaration->Encoding.toLower() != "utf-8"))
        return -1;
    return mark + declaration->Length;
}

class TSettingsScanner
{
public:
    TSettingsScanner(QByteArrayView bytes, bool discardRead, bool decoded,
                     const TReadProgress& progress, const TReadScope& scope)
        : FData(bytes.data()), FSize(bytes.size()), FDiscardRead(discardRead), FDecoded(decoded),
          FProgress(progress), FScope(scope), FBlocks(FSize)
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
            FPos = lt + 1;
            if (!Markup())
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

    bool At(qsizetype pos, QByteArrayView text) const
    {
        return pos + text.size() <= FSize &&
               std::memcmp(FData + pos, text.data(), text.size()) == 0;
    }

    // A byte order mark and an XML declaration; then room for the entries.
    bool Prolog()
    {
        FPos = DeclarationLength(QByteArrayView(FData, FSize), FDecoded);
        if (FPos < 0)
            return false;
        // Every setting has a start tag of its own, written <X/> when its value is empty: room
        // for as many entries as start tags, so that nothing grows while the file is read. (Half
        // the tags is too little for a file of empty settings, and the entries then move
        // mid-read.)
        // Counted in a loop without branches, which the compiler vectorises: finding each '<'
        // with memchr cost a tenth of a load.
        qsizetype tags = 0;
        for (qsizetype at = FPos; at + 1 < FSize; ++at) {
            const char next = FData[at + 1];
            tags += (FData[at] == '<') & (next != '/') & (next != '!') & (next != '?');
        }
        // A read of one family grows as it needs.
        if (FScope.Whole())
            TSettingsBuilder::Reserve(FResult.Items, int(qMin<qsizetype>(tags + 1, INT_MAX / 2)));
        FNames.emplace(FBlocks, tags, 1024);
        FValues.emplace(FBlocks, tags, 4096);
        return true;
    }

    // The markup after a '<' at FPos - 1.
    bool Markup()
    {
        if (FPos >= FSize)
            return false;
        switch (FData[FPos]) {
        case '/':
            return EndTag();
        case '?':
            return Instruction();
        case '!':
            if (At(FPos, "!--"))
                return Comment();
            if (At(FPos, "![CDATA["))
                return CData();
            if (At(FPos, "!DOCTYPE"))
                return DocumentType();
            return false;
        default:
            return StartTag();
        }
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
        return ValueText(QByteArrayView(text, n), TXmlTextKind::CharacterData);
    }

    // A run of a setting's value. A value of one run of character data is kept as a view of the
    // file, checked, and made a text when the setting ends, where a short one is shared with
    // the same bytes before: values repeat through a file, references and all.
    bool ValueText(QByteArrayView text, TXmlTextKind kind)
    {
        if (text.isEmpty())
            return true;
        if (FRuns == 0 && kind == TXmlTextKind::CharacterData) {
            FRun = text;
            FRuns = 1;
            // Plain ASCII text reads as it stands.
            FRunPlain = XmlChars::PlainAsciiLength(text.data(), text.size()) == text.size();
            return FRunPlain || ReadXmlText(text, nullptr);
        }
        // The value of a setting the scope does not take is only checked.
        if (FRuns == 1 && FTaken)
            FValue = RunText();
        FRuns = 2;
        return ReadXmlText(text, FTaken ? &FValue : nullptr, kind);
    }

    // The text of the one run a value has.
    QString RunText()
    {
        if (FRunPlain)
            return FRun.size() <= 32 ? FValues->Text(FRun) : FBlocks.Latin1(FRun);
        auto decoded = [](QByteArrayView run) {
            QString text;
            // Checked when the run was read.
            [[maybe_unused]] const bool read = ReadXmlText(run, &text);
            Q_ASSERT(read);
            return text;
        };
        return FRun.size() <= 32 ? FValues->Text(FRun, decoded) : decoded(FRun);
    }

    // The name at FPos, which ends at the first byte that cannot continue one; FPos moves past
    // it. Empty when there is no valid name there.
    QByteArrayView Name(bool& ascii)
    {
        const qsizetype start = FPos;
        while (FPos < FSize &&
               (XmlChars::Is(FData[FPos], XmlChars::NameChar) || uchar(FData[FPos]) >= 0x80))
            ++FPos;
        const QByteArrayView name(FData + start, FPos - start);
        ascii = XmlChars::IsAsciiName(name.data(), name.size());
        if (ascii)
            return name;
        // A name longer than the general reader reads is left to it, to refuse; so is an ASCII
        // name that is not one.
        return FElementNames.Valid(name) ? name : QByteArrayView();
    }

    bool SkipSpaces()
    {
        const qsizetype from = FPos;
        while (FPos < FSize && IsSpace(FData[FPos]))
            ++FPos;
        return FPos > from;
    }

    // <Name attributes> or <Name attributes/>: the root, a family, a setting, or an element
    // inside a value.
    bool StartTag()
    {
        if (FRootDone)
            return false;
        const qsizetype lt = FPos - 1;
        bool ascii = true;
        QByteArrayView name = Name(ascii);
        if (name.isEmpty())
            return false;
        bool empty = false;
        FAttributes.clear();
        for (;;) {
            const bool spaced = SkipSpaces();
            if (FPos >= FSize)
                return false;
            if (FData[FPos] == '>') {
                ++FPos;
                break;
            }
            if (FData[FPos] == '/') {
                if (!At(FPos, "/>"))
                    return false;
                FPos += 2;
                empty = true;
                break;
            }
            if (!spaced || !Attribute())
                return false;
        }

        const size_t depth = FOpen.size();
        if (depth == 0) {
            FRootStarted = true;
            FDiscarded = lt; // the root's start tag stays
        }
        if (depth == 1) {
            FFamily = ascii ? FBlocks.Latin1(name) : QString::fromUtf8(name);
            FFamilyNumber = -1;
            FTaken = TakesFamilyElement(FScope, FResult, FFamily);
            // Its end tag is matched against a copy, so that the bytes of a large family can be
            // given back while it is read.
            FFamilyName = name.toByteArray();
            name = FFamilyName;
        }
        if (depth == 2) {
            FRuns = 0;
            FValue.clear();
            FNameAscii = ascii;
        }
        if (!empty)
            FOpen.push_back(name);
        else if (depth == 2)
            AddSetting(name);
        else if (depth == 0)
            FRootDone = true;
        return true;
    }

    // name="value" or name='value', skipped: a setting is only its element's text. The value
    // must be well-formed, and no element may carry two attributes of one name.
    bool Attribute()
    {
        bool ascii = true;
        const QByteArrayView name = Name(ascii);
        // Namespace declarations are left to the general reader.
        if (name.isEmpty() || name.startsWith("xmlns"))
            return false;
        SkipSpaces();
        if (FPos >= FSize || FData[FPos] != '=')
            return false;
        ++FPos;
        SkipSpaces();
        if (FPos >= FSize || (FData[FPos] != '"' && FData[FPos] != '\''))
            return false;
        const qsizetype close = Find(FData[FPos], FPos + 1);
        if (close < 0)
            return false;
        const QByteArrayView value(FData + FPos + 1, close - FPos - 1);
        FPos = close + 1;
        if (value.contains('<') || !ReadXmlText(value, nullptr))
            return false;
        if (int(FAttributes.size()) == MaxXmlAttributes)
            return false;
        for (QByteArrayView other : FAttributes) {
            if (other == name)
                return false;
        }
        FAttributes.push_back(name);
        return true;
    }

    // </Name>, which must close the element open last.
    bool EndTag()
    {
        if (FOpen.empty())
            return false;
        const QByteArrayView name = FOpen.back();
        ++FPos;
        if (!At(FPos, name))
            return false;
        FPos += name.size();
        SkipSpaces();
        if (FPos >= FSize || FData[FPos] != '>')
            return false;
        ++FPos;
        if (FOpen.size() == 3)
            AddSetting(name);
        FOpen.pop_back();
        if (FOpen.empty())
            FRootDone = true;
        GiveBack();
        return true;
    }

    // <!-- text -->, which may not hold "--".
    bool Comment()
    {
        const qsizetype length =
            XmlCommentLength(QByteArrayView(FData + FPos - 1, FSize - FPos + 1));
        if (length < 0)
            return false;
        FPos += length - 1;
        return true;
    }

    // <?target text?>; the target "xml" is the declaration's, which only starts a document.
    bool Instruction()
    {
        ++FPos;
        bool ascii = true;
        const QByteArrayView target = Name(ascii);
        if (target.isEmpty() || target.compare("xml", Qt::CaseInsensitive) == 0)
            return false;
        const bool spaced = SkipSpaces();
        const qsizetype end = QByteArrayView(FData, FSize).indexOf("?>", FPos);
        if (end < 0 || (end > FPos && !spaced))
            return false;
        const QByteArrayView text(FData + FPos, end - FPos);
        FPos = end + 2;
        return ReadXmlText(text, nullptr, TXmlTextKind::Literal);
    }

    // <![CDATA[text]]>, inside the root: part of a setting's value deeper down.
    bool CData()
    {
        if (FOpen.empty())
            return false;
        const qsizetype from = FPos + 8;
        const qsizetype end = QByteArrayView(FData, FSize).indexOf("]]>", from);
        if (end < 0)
            return false;
        FPos = end + 3;
        const QByteArrayView text(FData + from, end - from);
        if (FOpen.size() < 3)
            return ReadXmlText(text, nullptr, TXmlTextKind::Literal);
        return ValueText(text, TXmlTextKind::Literal);
    }

    // <!DOCTYPE ...>, once, before the root. One that declares entities or attribute defaults
    // (or might, through a parameter entity) is left to the general reader, which reads what
    // they change; the rest of the declaration changes no setting, and is checked by that
    // reader's parser, on the document's bytes up to the declaration's end.
    bool DocumentType()
    {
        if (FRootStarted || FDocumentType || FDecoded)
            return false;
        FDocumentType = true;
        const char* data = FData;
        const qsizetype end = SkimMarkupDeclaration(
            [data](qsizetype i) { return char32_t(uchar(data[i])); }, FSize, FPos - 1,
            [this](TDeclarationPart part, qsizetype at) {
                switch (part) {
                case TDeclarationPart::Reference:
                    return false;
                case TDeclarationPart::Markup:
                    return !At(at, "<!ENTITY") && !At(at, "<!ATTLIST");
                default:
                    return true;
                }
            });
        if (end < 0)
            return false;
        FPos = end;
        QXmlStreamReader xml(QByteArray(FData, FPos));
        xml.setNamespaceProcessing(false);
        while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::DTD) {
        }
        if (xml.tokenType() != QXmlStreamReader::DTD || !xml.entityDeclarations().isEmpty())
            return false;
        xml.readNext();
        return xml.error() == QXmlStreamReader::PrematureEndOfDocumentError;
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
        // Names the reader reads back and well-formed text: every entry can be written.
        for (int entry = 0; entry < FResult.Items.Count(); ++entry)
            TSettingsBuilder::SetChecked(FResult.Items, entry, true);
        return true;
    }

    void AddSetting(QByteArrayView name)
    {
        ++FResult.Count;
        if (!FTaken)
            return;
        const QString setting = FNameAscii ? FNames->Text(name) : QString::fromUtf8(name);
        if (!FScope.TakesName(setting))
            return;
        const QString text = FRuns == 0   ? QString()
                             : FRuns == 1 ? RunText()
                                          : std::exchange(FValue, QString());
        TSettingsBuilder::Set(FResult.Items, FFamilyNumber, FFamily, setting, text);
        FTaken = !FScope.FirstOfEachFamily;
    }

    // Gives the bytes read for good back to the system, a megabyte or more at a time: everything
    // read, between settings (a setting's name and value are views of the file until it ends).
    // The root's name, at the start, keeps its page. Tells the progress as often. Keeping the
    // bytes of the family being read held a family of 100,000 settings (4.6 MB) until its end.
    void GiveBack()
    {
        constexpr qsizetype Step = 1 << 20;
        if (FProgress && FPos - FToldAt >= Step) {
            FToldAt = FPos;
            FProgress(FPos, FSize);
        }
        if (!FDiscardRead || FOpen.size() > 2)
            return;
        if (FPos - FDiscarded >= Step) {
            DiscardMemory(FData + FDiscarded, size_t(FPos - FDiscarded));
            FDiscarded = FPos;
            FNames->Forget();
            FValues->Forget();
        }
    }

    const char* const FData;
    const qsizetype FSize;
    const bool FDiscardRead;
    const bool FDecoded;
    const TReadProgress& FProgress;
    const TReadScope& FScope;
    qsizetype FToldAt = 0;
    qsizetype FPos = 0;
    TSettingsRead FResult;
    TTextBlocks FBlocks;
    std::optional<TTextCache> FNames;
    std::optional<TTextCache> FValues;
    TXmlNames FElementNames;
    // The names of the elements now open: the root, a family, a setting and, inside a value,
    // any number of elements whose text belongs to the value.
    std::vector<QByteArrayView> FOpen;
    QByteArray FFamilyName; // the bytes FOpen holds for the family open
    // The attribute names of the start tag being read.
    std::vector<QByteArrayView> FAttributes;
    bool FRootDone = false;
    bool FRootStarted = false;
    bool FDocumentType = false;
    QString FFamily;
    int FFamilyNumber = -1;
    bool FTaken = true; // whether the scope takes the family open
    bool FNameAscii = true;
    // The value of the setting being read: how many runs of text it has (two for more), the
    // first run, whether that is plain ASCII, and the text of more runs.
    int FRuns = 0;
    QByteArrayView FRun;
    bool FRunPlain = false;
    QString FValue;
    // How far the bytes were given back.
    qsizetype FDiscarded = 0;
};

// The document as UTF-8, where it is in another encoding that the scanner can take: decoded
// once, as the general reader decodes it. None where the bytes are to be scanned as they stand; an
// empty array where the scanner leaves the document to the general reader.
std::optional<QByteArray> DecodedToUtf8(QByteArrayView bytes)
{
    const std::optional<QStringConverter::Encoding> detected =
        QStringDecoder::encodingForData(bytes, u'<');
    QByteArray encoding;
    if (detected && *detected != QStringConverter::Utf8) {
        // UTF-16 or UTF-32, by its byte order mark or its first character, decoded in the
        // encoding its declaration names, as the general reader decodes it: a declaration that
        // names the other byte order (or UTF-16 without a byte order mark in the order this
        // system does not use) then reads as no document, as it does there. A declaration of
        // any other encoding is left to the general reader.
        encoding = DocumentEncoding(bytes);
        const std::optional<QStringConverter::Encoding> named =
            QStringConverter::encodingForName(encoding.constData());
        const bool wide = named && *named != QStringConverter::Utf8 &&
                          *named != QStringConverter::Latin1 && *named != QStringConverter::System;
        if (!wide)
            return QByteArray();
    } else {
        // Only a declaration names the encoding; one the readers refuse is left to the general
        // reader, which says why.
        const std::optional<TXmlDeclaration> declaration = ReadXmlDeclaration(bytes);
        if (!declaration)
            return QByteArray();
        encoding = declaration->Encoding;
        if (encoding.isEmpty() || encoding.toLower() == "utf-8")
            return std::nullopt;
    }
    const std::optional<QString> text = DecodedWhole(bytes, encoding);
    // A lone surrogate in UTF-16 decodes without an error, but no document can carry it.
    // A U+FEFF left after the decoder took the byte order mark is a character before the root,
    // which the scan of the UTF-8 would take for a byte order mark of its own.
    if (!text || FirstNonXmlChar(*text) >= 0 || text->startsWith(QChar(0xFEFF)))
        return QByteArray();
    return text->toUtf8();
}

TSettingsRead Scan(QByteArrayView bytes, bool discardRead, const TReadProgress& progress,
                   const TReadScope& scope)
{
    if (std::optional<QByteArray> decoded = DecodedToUtf8(bytes)) {
        if (decoded->isEmpty())
            return TSettingsRead();
        const QByteArray utf8 = std::move(*decoded);
        return TSettingsScanner(utf8, true, true, progress, scope).Scan();
    }
    return TSettingsScanner(bytes, discardRead, false, progress, scope).Scan();
}

} // namespace

qsizetype PlainPrologLength(QByteArrayView bytes)
{
    return DeclarationLength(bytes, false);
}

TSettingsRead ReadSettingsFast(QByteArrayView bytes, const TReadScope& scope)
{
    return Scan(bytes, false, {}, scope);
}

TSettingsRead ReadSettingsFast(QByteArray&& bytes, const TReadProgress& progress,
                               const TReadScope& scope)
{
    const QByteArray owned = std::move(bytes);
    // A page given back reads as zeros in every copy that shares it.
    return Scan(owned, owned.isDetached(), progress, scope);
}
