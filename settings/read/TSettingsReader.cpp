// SPDX-License-Identifier: MIT
// The general reader of the settings file, for any well-formed document in any encoding the
// platform knows, with the checks that keep the platform's parser linear and refuse what a save
// could not write back.

#include "settings/read/TSettingsReader.h"

#include "settings/xml/TXmlDocumentType.h"
#include "settings/xml/TXmlEncoding.h"
#include "settings/xml/TXmlText.h"

#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Where an element carries more than MaxXmlAttributes attributes, the reason to refuse the
// document; empty otherwise. A linear pass over the markup that knows just enough of XML to
// find the tags: comments, CDATA sections, processing instructions and declarations (with an
// internal subset) are passed over, and quoted values are skipped. UTF-16 and UTF-32 are read
// by their code units; every other encoding the parser knows keeps markup in ASCII. One member
// for each construct; each moves FPos past it.
template <class At> class TAttributeCounter
{
public:
    TAttributeCounter(At at, qsizetype n) : FAt(at), FSize(n) {}

    QString Error()
    {
        while (FPos < FSize) {
            QString error;
            if (FAt(FPos) != U'<') {
                ++FPos;
            } else if (SkipCommentOrInstruction()) {
            } else if (StartsWith(FPos, "<![CDATA[")) {
                FPos += 9;
                SkipPast("]]>");
            } else if (StartsWith(FPos, "<!")) {
                error = Declaration();
            } else {
                error = Tag();
            }
            if (!error.isEmpty())
                return error;
        }
        return QString();
    }

private:
    bool StartsWith(qsizetype pos, const char* text) const
    {
        for (qsizetype k = 0; text[k]; ++k) {
            if (pos + k >= FSize || FAt(pos + k) != char32_t(text[k]))
                return false;
        }
        return true;
    }

    void SkipPast(const char* end)
    {
        while (FPos < FSize && !StartsWith(FPos, end))
            ++FPos;
        FPos += qsizetype(std::strlen(end));
    }

    // A comment or a processing instruction starting at FPos; false when none does.
    bool SkipCommentOrInstruction()
    {
        const bool comment = StartsWith(FPos, "<!--");
        if (!comment && !StartsWith(FPos, "<?"))
            return false;
        FPos += comment ? 4 : 2;
        SkipPast(comment ? "-->" : "?>");
        return true;
    }

    // A declaration; a document type declaration may hold a subset in brackets. Every quoted
    // literal of an attribute-list declaration is a default that the parser gives each element
    // of that name, as if the element carried it.
    QString Declaration()
    {
        QString error;
        bool attributeList = false;
        const qsizetype end =
            SkimMarkupDeclaration(FAt, FSize, FPos, [&](TDeclarationPart part, qsizetype at) {
                switch (part) {
                case TDeclarationPart::Markup:
                    attributeList = attributeList || StartsWith(at, "<!ATTLIST");
                    break;
                case TDeclarationPart::MarkupEnd:
                    attributeList = false;
                    break;
                case TDeclarationPart::Literal:
                    if (attributeList && ++FDefaults > MaxXmlAttributeDefaults) {
                        error = QStringLiteral("The file declares more than %1 attribute defaults")
                                    .arg(MaxXmlAttributeDefaults);
                        return false;
                    }
                    break;
                case TDeclarationPart::Reference:
                    break;
                }
                return true;
            });
        // One the document ends in: the parser says what is wrong with it.
        FPos = end < 0 ? FSize : end;
        return error;
    }

    // A tag: each attribute has one '=' outside the quoted values. A value cannot hold '<', so
    // a quote left open ends there rather than swallowing the document.
    QString Tag()
    {
        const qsizetype start = FPos++;
        int attributes = 0;
        while (FPos < FSize && FAt(FPos) != U'>' && FAt(FPos) != U'<') {
            const char32_t c = FAt(FPos++);
            if (c == U'"' || c == U'\'') {
                while (FPos < FSize && FAt(FPos) != c && FAt(FPos) != U'<')
                    ++FPos;
                if (FPos < FSize && FAt(FPos) == c)
                    ++FPos;
            } else if (c == U'=' && ++attributes > MaxXmlAttributes) {
                qsizetype line = 1, lineStart = 0;
                for (qsizetype k = 0; k < start; ++k) {
                    if (FAt(k) == U'\n') {
                        ++line;
                        lineStart = k + 1;
                    }
                }
                return QStringLiteral("An element holds more than %1 attributes (line %2, "
                                      "column %3)")
                    .arg(MaxXmlAttributes)
                    .arg(line)
                    .arg(start - lineStart + 1);
            }
        }
        return QString();
    }

    const At FAt;
    const qsizetype FSize;
    qsizetype FPos = 0;
    int FDefaults = 0;
};

// Calls scan(at, n, unitBytes) with the document's code units: at(i) is the i-th of n units, each
// unitBytes bytes wide. UTF-16 and UTF-32 are read by their code units; every other encoding
// the parser knows keeps markup in ASCII and is read byte by byte.
template <class Scan> QString WithCodeUnits(const QByteArray& bytes, Scan scan)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    switch (QStringDecoder::encodingForData(bytes, u'<').value_or(QStringConverter::Utf8)) {
    case QStringConverter::Utf16BE:
        return scan([p](qsizetype i) { return char32_t(p[2 * i] << 8 | p[2 * i + 1]); }, size / 2,
                    2);
    case QStringConverter::Utf16LE:
        return scan([p](qsizetype i) { return char32_t(p[2 * i + 1] << 8 | p[2 * i]); }, size / 2,
                    2);
    case QStringConverter::Utf32BE:
        return scan(
            [p](qsizetype i) {
                return char32_t(p[4 * i] << 24 | p[4 * i + 1] << 16 | p[4 * i + 2] << 8 |
                                p[4 * i + 3]);
            },
            size / 4, 4);
    case QStringConverter::Utf32LE:
        return scan(
            [p](qsizetype i) {
                return char32_t(p[4 * i + 3] << 24 | p[4 * i + 2] << 16 | p[4 * i + 1] << 8 |
                                p[4 * i]);
            },
            size / 4, 4);
    default:
        return scan([p](qsizetype i) { return char32_t(p[i]); }, size, 1);
    }
}

QString AttributeLimitError(const QByteArray& bytes)
{
    return WithCodeUnits(bytes, [](auto at, qsizetype n, int) {
        return TAttributeCounter<decltype(at)>(at, n).Error();
    });
}

// The first reference in the document to one of the named entities, or an empty text. The
// platform's parser drops a reference to an external entity without a word, since it reads no
// other file; the text is scanned for them instead. A reference inside a comment counts too:
// such a file is refused rather than read without its entity.
QString FirstReference(const QByteArray& bytes, const QSet<QString>& names)
{
    qsizetype longest = 0;
    for (const QString& name : names)
        longest = qMax(longest, name.toUtf8().size());
    return WithCodeUnits(bytes, [&](auto at, qsizetype n, int unitBytes) {
        for (qsizetype i = 0; i < n; ++i) {
            if (at(i) != U'&')
                continue;
            QByteArray utf8;
            QString text;
            qsizetype end = i + 1;
            for (; end < n && end - i <= longest && at(end) != U';'; ++end) {
                const char32_t unit = at(end);
                if (unitBytes == 1)
                    utf8.append(char(unit));
                else if (unitBytes == 2)
                    text.append(QChar(char16_t(unit)));
                else
                    text.append(QString::fromUcs4(&unit, 1));
            }
            if (end >= n || at(end) != U';')
                continue;
            if (unitBytes == 1)
                text = QString::fromUtf8(utf8);
            if (names.contains(text))
                return text;
        }
        return QString();
    });
}

// Refuses the entities a document type declaration holds that the store could not keep:
// markup inside an entity's text, since each reference would give the parser an element, or
// attribute defaults, that the pre-check never saw in the file; and a reference to an external
// entity, whose text is not in the file and which a save would lose.
void RefuseUnreadableEntities(QXmlStreamReader& xml, const QByteArray& bytes)
{
    QSet<QString> external;
    for (const QXmlStreamEntityDeclaration& entity : xml.entityDeclarations()) {
        if (entity.value().contains(u'<')) {
            xml.raiseError(QStringLiteral("The entity %1 holds markup, which is not read here")
                               .arg(entity.name()));
            return;
        }
        // Unparsed (NDATA) entities cannot be referenced in text; a declaration alone costs
        // nothing, since a save writes no declarations.
        if ((!entity.systemId().isEmpty() || !entity.publicId().isEmpty()) &&
            entity.notationName().isEmpty())
            external.insert(entity.name().toString());
    }
    const QString referenced = external.isEmpty() ? QString() : FirstReference(bytes, external);
    if (!referenced.isEmpty())
        xml.raiseError(QStringLiteral("The file refers to the external entity &%1;, which cannot "
                                      "be read here, so the file could not be saved without "
                                      "losing it")
                           .arg(referenced));
}

} // namespace

TSettingsRead ReadSettingsXml(const QByteArray& bytes, const TReadScope& scope)
{
    TSettingsRead result;
    result.Error = AttributeLimitError(bytes);
    if (result.Error.isEmpty())
        result.Error = UndefinedByteError(bytes);
    if (result.Error.isEmpty())
        result.Error = CutCharacterError(bytes);
    if (!result.Error.isEmpty())
        return result;

    bool rootSeen = false;
    int depth = 0; // elements open
    QString family;
    bool taken = true; // whether the scope takes the family
    QString name;
    QString value;

    QXmlStreamReader xml;
    // Decoded text is read as it is, whatever its declaration says.
    if (const std::optional<QString> text = DecodedBySystem(bytes))
        xml.addData(*text);
    else
        xml.addData(bytes);
    // Names are taken as they stand, prefix and all; the file declares no namespaces.
    xml.setNamespaceProcessing(false);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            // The first element is the root, whatever comes before it.
            rootSeen = true;
            ++depth;
            // A save writes the root without the declarations a prefix needs, so a family or
            // setting named with one could never be saved: the file is refused as it is read.
            if ((depth == 2 || depth == 3) && xml.qualifiedName().contains(u':')) {
                xml.raiseError(QStringLiteral("The name %1 has a namespace prefix, which the "
                                              "tweaker cannot write back.")
                                   .arg(xml.qualifiedName()));
                break;
            }
            if (depth == 2) {
                family = xml.qualifiedName().toString();
                taken = TakesFamilyElement(scope, result, family);
            } else if (depth == 3) {
                name = xml.qualifiedName().toString();
                value.clear();
            }
            break;
        case QXmlStreamReader::DTD:
            RefuseUnreadableEntities(xml, bytes);
            break;
        case QXmlStreamReader::EntityReference:
            // An external or undeclared entity: its text is not in the file, and a save would
            // drop the reference.
            xml.raiseError(QStringLiteral("The entity &%1; cannot be read here, so the file "
                                          "could not be saved without losing it")
                               .arg(xml.name()));
            break;
        case QXmlStreamReader::Characters:
            // A setting's value is all the text inside it, at any depth, gathered here rather
            // than by a recursive read, so that deep nesting costs no stack. Text directly
            // under the root or a family is no setting.
            if (depth >= 3 && taken)
                value += xml.text();
            // UTF-16 and UTF-32 can carry a lone surrogate, which no save could write back.
            if (FirstNonXmlChar(xml.text()) >= 0)
                xml.raiseError(QStringLiteral("The file holds a character that XML does not "
                                              "allow"));
            break;
        case QXmlStreamReader::EndElement:
            if (depth == 3) {
                if (taken && scope.TakesName(name))
                    result.Items.Set(family, name, value);
                taken = taken && !scope.FirstOfEachFamily;
                ++result.Count;
            }
            --depth;
            break;
        default:
            break;
        }
    }

    if (xml.hasError() || !rootSeen) {
        const QString reason =
            xml.hasError() ? xml.errorString() : QStringLiteral("the document has no root element");
        // The reader counts columns from 0.
        result.Error = QStringLiteral("%1 (line %2, column %3)")
                           .arg(reason)
                           .arg(xml.lineNumber())
                           .arg(xml.columnNumber() + 1);
        return result;
    }
    result.Ok = true;
    return result;
}
