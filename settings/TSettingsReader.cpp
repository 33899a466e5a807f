#include "settings/TSettingsReader.h"

#include "settings/TSettingsBuilder.h"
#include "settings/TTextHash.h"
#include "settings/TXmlChars.h"
#include "settings/TXmlText.h"

#include "platform/TLegacyText.h"
#include "platform/TMemory.h"

#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <bit>
#include <cctype>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Where an element carries more than MaxXmlAttributes attributes, the reason to refuse the
// document; empty otherwise. A linear pass over the markup that knows just enough of XML to
// find the tags: comments, CDATA sections, processing instructions and declarations (with an
// internal subset) are passed over, and quoted values are skipped. UTF-16 and UTF-32 are read
// by their code units; every other encoding the parser knows keeps markup in ASCII.
template <class At> QString AttributeLimitError(At at, qsizetype n)
{
    auto startsWith = [&](qsizetype pos, const char* text) {
        for (qsizetype k = 0; text[k]; ++k) {
            if (pos + k >= n || at(pos + k) != char32_t(text[k]))
                return false;
        }
        return true;
    };
    qsizetype i = 0;
    int defaults = 0;
    auto skipPast = [&](const char* end) {
        while (i < n && !startsWith(i, end))
            ++i;
        i += qsizetype(std::strlen(end));
    };
    auto skipQuoted = [&] {
        const char32_t quote = at(i++);
        while (i < n && at(i) != quote)
            ++i;
        ++i;
    };
    // Passes over a comment or a processing instruction starting at i; false when none does.
    auto skipCommentOrInstruction = [&] {
        const bool comment = startsWith(i, "<!--");
        if (!comment && !startsWith(i, "<?"))
            return false;
        i += comment ? 4 : 2;
        skipPast(comment ? "-->" : "?>");
        return true;
    };
    while (i < n) {
        if (at(i) != U'<') {
            ++i;
        } else if (skipCommentOrInstruction()) {
        } else if (startsWith(i, "<![CDATA[")) {
            i += 9;
            skipPast("]]>");
        } else if (startsWith(i, "<!")) {
            // A declaration; a document type declaration may hold a subset in brackets. Every
            // quoted literal of an attribute-list declaration is a default that the parser
            // gives each element of that name, as if the element carried it.
            i += 2;
            int brackets = 0;
            bool attributeList = false;
            while (i < n) {
                const char32_t c = at(i);
                if (c == U'<' && startsWith(i, "<!ATTLIST")) {
                    attributeList = true;
                    i += 9;
                } else if (c == U'"' || c == U'\'') {
                    if (attributeList && ++defaults > MaxXmlAttributeDefaults)
                        return QStringLiteral("The file declares more than %1 attribute defaults")
                            .arg(MaxXmlAttributeDefaults);
                    skipQuoted();
                } else if (!skipCommentOrInstruction()) {
                    ++i;
                    if (c == U'[')
                        ++brackets;
                    else if (c == U']')
                        --brackets;
                    else if (c == U'>' && brackets <= 0)
                        break;
                    else if (c == U'>')
                        attributeList = false;
                }
            }
        } else {
            // A tag: each attribute has one '=' outside the quoted values. A value cannot hold
            // '<', so a quote left open ends there rather than swallowing the document.
            const qsizetype start = i++;
            int attributes = 0;
            while (i < n && at(i) != U'>' && at(i) != U'<') {
                const char32_t c = at(i++);
                if (c == U'"' || c == U'\'') {
                    while (i < n && at(i) != c && at(i) != U'<')
                        ++i;
                    if (i < n && at(i) == c)
                        ++i;
                } else if (c == U'=' && ++attributes > MaxXmlAttributes) {
                    qsizetype line = 1, lineStart = 0;
                    for (qsizetype k = 0; k < start; ++k) {
                        if (at(k) == U'\n') {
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
        }
    }
    return QString();
}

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
    return WithCodeUnits(bytes, [](auto at, qsizetype n, int) { return AttributeLimitError(at, n); });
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

// The encoding the XML declaration names; empty when there is none.
QByteArray DeclaredEncoding(const QByteArray& bytes)
{
    if (!bytes.startsWith("<?xml"))
        return QByteArray();
    const qsizetype end = bytes.indexOf("?>");
    if (end < 0 || end > 512)
        return QByteArray();
    const QByteArray declaration = bytes.left(end);
    qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return QByteArray();
    at = declaration.indexOf('=', at);
    while (at >= 0 && ++at < declaration.size() && std::isspace(uchar(declaration[at]))) {
    }
    if (at < 0 || at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return QByteArray();
    const qsizetype close = declaration.indexOf(declaration[at], at + 1);
    return close < 0 ? QByteArray() : declaration.mid(at + 1, close - at - 1);
}

// The text of a file in an encoding that Qt cannot decode on this system but the system can.
std::optional<QString> DecodedBySystem(const QByteArray& bytes)
{
    const QByteArray encoding = DeclaredEncoding(bytes);
    if (encoding.isEmpty() || QStringDecoder(encoding.constData()).isValid())
        return std::nullopt;
    return DecodeLegacyText(bytes, encoding);
}

} // namespace

TSettingsRead ReadSettingsXml(const QByteArray& bytes)
{
    TSettingsRead result;
    result.Error = AttributeLimitError(bytes);
    if (!result.Error.isEmpty())
        return result;

    bool rootSeen = false;
    int depth = 0; // elements open
    QString family;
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
            if (depth == 2) {
                family = xml.qualifiedName().toString();
            } else if (depth == 3) {
                name = xml.qualifiedName().toString();
                value.clear();
            }
            break;
        case QXmlStreamReader::DTD: {
            // Markup inside an entity's text is refused: each reference would give the parser
            // an element, or attribute defaults, that the pre-check never saw in the file.
            QSet<QString> external;
            for (const QXmlStreamEntityDeclaration& entity : xml.entityDeclarations()) {
                if (entity.value().contains(u'<')) {
                    xml.raiseError(QStringLiteral("The entity %1 holds markup, which is not read "
                                                  "here")
                                       .arg(entity.name()));
                    break;
                }
                // Unparsed (NDATA) entities cannot be referenced in text; a declaration alone
                // costs nothing, since a save writes no declarations.
                if ((!entity.systemId().isEmpty() || !entity.publicId().isEmpty()) &&
                    entity.notationName().isEmpty())
                    external.insert(entity.name().toString());
            }
            // An external entity's text is not in the file, and a save would lose it.
            const QString referenced = external.isEmpty() ? QString() : FirstReference(bytes, external);
            if (!xml.hasError() && !referenced.isEmpty())
                xml.raiseError(QStringLiteral("The file refers to the external entity &%1;, "
                                              "which cannot be read here, so the file could not "
                                              "be saved without losing it")
                                   .arg(referenced));
            break;
        }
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
            if (depth >= 3)
                value += xml.text();
            // UTF-16 and UTF-32 can carry a lone surrogate, which no save could write back.
            if (FirstNonXmlChar(xml.text()) >= 0)
                xml.raiseError(QStringLiteral("The file holds a character that XML does not "
                                              "allow"));
            break;
        case QXmlStreamReader::EndElement:
            if (depth == 3) {
                result.Items.Set(family, name, value);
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

TSettingsRead ReadSettings(const QByteArray& bytes)
{
    TSettingsRead fast = ReadSettingsFast(bytes);
    if (fast.Ok)
        return fast;
    return ReadSettingsXml(bytes);
}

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

// Texts made from the file share large blocks instead of taking an allocation each: a text is a
// view of its block that holds a reference to it, as QString's data pointer allows (Qt's own
// remove() leaves such views), and ends in a '\0' like every QString. A block lives as long as
// one of its texts; changing a text detaches it as usual. A million setting names then cost 15
// MB less, and as many allocations fewer.
class TTextBlocks
{
public:
    // Every text comes from a file of fileSize bytes, and with its '\0' takes no more characters
    // than the bytes it was read from: a small file takes a block no larger than itself.
    explicit TTextBlocks(qsizetype fileSize)
        : FBlockChars(qBound<qsizetype>(64, fileSize, BlockChars))
    {
    }

    QString Latin1(QByteArrayView bytes)
    {
        if (bytes.isEmpty())
            return QString();
        const qsizetype need = bytes.size() + 1;
        if (FFree < need) {
            FBlock = QString(qMax(need, FBlockChars), Qt::Uninitialized);
            FNext = reinterpret_cast<char16_t*>(FBlock.data());
            FFree = FBlock.size();
        }
        char16_t* text = FNext;
        for (qsizetype i = 0; i < bytes.size(); ++i)
            text[i] = uchar(bytes[i]);
        text[bytes.size()] = u'\0';
        FNext += need;
        FFree -= need;
        QString::DataPointer& block = FBlock.data_ptr();
        block.d_ptr()->ref();
        return QString(QString::DataPointer(block.d_ptr(), text, bytes.size()));
    }

private:
    static constexpr qsizetype BlockChars = 32 * 1024;
    const qsizetype FBlockChars;
    QString FBlock;
    char16_t* FNext = nullptr;
    qsizetype FFree = 0;
};

// Remembers the texts made from recent byte strings, so that names and values that repeat
// through a file (Enabled, Port, True, 0...) share one QString. A fixed table replaced on
// collision: it costs no memory per distinct text. Its size, a power of two, follows the number
// of texts up to a limit: a small file's read need not clear a table for a large one.
class TTextCache
{
public:
    TTextCache(TTextBlocks& blocks, qsizetype texts, int maxSlots)
        : FBlocks(blocks),
          FMask(uint32_t(std::bit_ceil(size_t(qBound<qsizetype>(16, texts, qsizetype(maxSlots))))) -
                1),
          FSlots(std::make_unique<TSlot[]>(FMask + 1))
    {
    }

    QString Text(QByteArrayView bytes)
    {
        TSlot& slot = FSlots[uint32_t(TextHash::Bytes(bytes)) & FMask];
        if (slot.Bytes != bytes) {
            slot.Bytes = bytes;
            slot.Text = FBlocks.Latin1(bytes);
        }
        return slot.Text;
    }

private:
    struct TSlot
    {
        QByteArrayView Bytes;
        QString Text;
    };
    TTextBlocks& FBlocks;
    const uint32_t FMask;
    std::unique_ptr<TSlot[]> FSlots;
};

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

namespace {

TSettingsRead ReadFast(QByteArrayView bytes, bool discardRead)
{
    TSettingsRead result;
    const char* data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype pos = 0;
    auto find = [&](char c, qsizetype from) -> qsizetype {
        if (from >= size)
            return -1;
        const void* at = std::memchr(data + from, c, size_t(size - from));
        return at ? static_cast<const char*>(at) - data : -1;
    };

    pos = PlainPrologLength(bytes);
    if (pos < 0)
        return result;

    // Every setting has a start tag of its own, written <X/> when its value is empty: room for
    // as many entries as start tags, so that nothing grows while the file is read. (Half the
    // tags is too little for a file of empty settings, and the entries then move mid-read.)
    qsizetype tags = 0;
    for (qsizetype at = find('<', pos); at >= 0; at = find('<', at + 1)) {
        const char next = at + 1 < size ? data[at + 1] : '/';
        tags += next != '/' && next != '!' && next != '?';
    }
    TSettingsItems& items = result.Items;
    TSettingsBuilder::Reserve(items, int(qMin<qsizetype>(tags + 1, INT_MAX / 2)));

    TTextBlocks blocks(size);
    TTextCache names(blocks, tags, 1024);
    TTextCache values(blocks, tags, 4096);
    // The names of the elements now open: the root, a family, a setting and, inside a value,
    // any number of elements whose text belongs to the value.
    std::vector<QByteArrayView> open;
    int depth = 0;
    bool rootDone = false;
    QString family;
    int familyNumber = -1;
    // A value is kept as a view of the file while it is one run of plain text; its text is made
    // when the setting ends.
    QByteArrayView plainValue;
    bool plainValueOnly = true;
    QString value;
    // How far the bytes were given back; the root's start tag stays.
    constexpr qsizetype DiscardStep = 1 << 20;
    qsizetype discarded = 0;
    auto takeValueText = [&](const char* text, qsizetype n) {
        if (plainValueOnly && plainValue.isEmpty() && value.isEmpty() && IsPlainAscii(text, n)) {
            plainValue = QByteArrayView(text, n);
            return true;
        }
        if (!plainValue.isEmpty()) {
            value = QString::fromLatin1(plainValue);
            plainValue = QByteArrayView();
        }
        plainValueOnly = false;
        return ReadXmlText(QByteArrayView(text, n), &value);
    };
    auto addSetting = [&](QByteArrayView name) {
        QString text;
        if (plainValueOnly)
            text = plainValue.size() <= 32 ? values.Text(plainValue) : blocks.Latin1(plainValue);
        else
            text = std::exchange(value, QString());
        TSettingsBuilder::Set(items, familyNumber, family, names.Text(name), text);
        ++result.Count;
    };

    for (;;) {
        // Character data up to the next tag.
        const qsizetype lt = find('<', pos);
        if (lt < 0) {
            // The end: only white space may follow the root.
            for (; pos < size; ++pos) {
                if (!IsSpace(data[pos]))
                    return result;
            }
            result.Ok = rootDone;
            if (result.Ok) {
                // ASCII names without colons and well-formed text: every entry can be written.
                for (int entry = 0; entry < items.Count(); ++entry)
                    TSettingsBuilder::SetChecked(items, entry, true);
            }
            return result;
        }
        const char* text = data + pos;
        const qsizetype textLength = lt - pos;
        if (depth == 0) {
            for (qsizetype i = 0; i < textLength; ++i) {
                if (!IsSpace(text[i]))
                    return result;
            }
        } else if (depth >= 3 ? !takeValueText(text, textLength)
                              : !ReadXmlText(QByteArrayView(text, textLength), nullptr)) {
            return result;
        }
        pos = lt;

        // A tag.
        const qsizetype gt = find('>', pos + 1);
        if (gt < 0 || rootDone)
            return result;
        const char* tag = data + pos + 1;
        qsizetype tagLength = gt - pos - 1;
        pos = gt + 1;

        if (tagLength > 0 && tag[0] == '/') {
            if (depth == 0 || QByteArrayView(tag + 1, tagLength - 1) != open.back())
                return result;
            if (depth == 3)
                addSetting(open.back());
            open.pop_back();
            if (--depth == 0)
                rootDone = true;
            // What lies before the open elements' names is read for good; the root's name, at
            // the start, keeps its page.
            if (discardRead && depth <= 2) {
                const qsizetype keep = depth == 2 ? open.back().data() - data : pos;
                if (keep - discarded >= DiscardStep) {
                    DiscardMemory(data + discarded, size_t(keep - discarded));
                    discarded = keep;
                }
            }
            continue;
        }

        const bool empty = tagLength > 0 && tag[tagLength - 1] == '/';
        if (empty)
            --tagLength;
        // A name longer than the general reader reads is left to it, to refuse.
        if (!XmlChars::IsAsciiName(tag, tagLength))
            return result;
        const QByteArrayView name(tag, tagLength);
        if (depth == 0)
            discarded = gt + 1;
        if (depth == 1) {
            family = blocks.Latin1(name);
            familyNumber = -1;
        }
        if (depth == 2) {
            plainValue = QByteArrayView();
            plainValueOnly = true;
            value.clear();
            if (empty) {
                addSetting(name);
                continue;
            }
        }
        if (empty) {
            if (depth == 0)
                rootDone = true;
            continue;
        }
        open.push_back(name);
        ++depth;
    }
}

} // namespace

TSettingsRead ReadSettingsFast(QByteArrayView bytes)
{
    return ReadFast(bytes, false);
}

TSettingsRead ReadSettingsFast(QByteArray&& bytes)
{
    const QByteArray owned = std::move(bytes);
    // A page given back reads as zeros in every copy that shares it.
    return ReadFast(owned, owned.isDetached());
}
