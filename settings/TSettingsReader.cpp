#include "settings/TSettingsReader.h"

#include "settings/TXmlText.h"

#include <QXmlStreamReader>
#include <cctype>

bool ReadSettingsXml(QIODevice& device, TSettingsItems& items, int& count, QString& error)
{
    count = 0;
    bool rootSeen = false;
    int depth = 0;
    QString family;

    QXmlStreamReader xml(&device);
    // Names are taken as they stand, prefix and all; the file declares no namespaces.
    xml.setNamespaceProcessing(false);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (!rootSeen) {
                // The first element is the root, whatever comes before it.
                rootSeen = true;
                depth = 1;
            } else if (depth == 1) {
                family = xml.qualifiedName().toString();
                depth = 2;
            } else {
                // A setting: its value is all the text inside it. Comments, processing
                // instructions and text directly under a family are no settings.
                const QString name = xml.qualifiedName().toString();
                const QString value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                items.Set(family, name, value);
                ++count;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }

    if (xml.hasError() || !rootSeen) {
        const QString reason =
            xml.hasError() ? xml.errorString() : QStringLiteral("the document has no root element");
        // The reader counts columns from 0.
        error = QStringLiteral("%1 (line %2, column %3)")
                    .arg(reason)
                    .arg(xml.lineNumber())
                    .arg(xml.columnNumber() + 1);
        return false;
    }
    return true;
}

namespace {

// Reads the device through a buffer that always holds the whole of the token being looked at.
class TByteWindow
{
public:
    explicit TByteWindow(QIODevice& device) : FDevice(device) {}

    const char* Data() const { return FBuffer.constData(); }
    qsizetype Pos = 0;

    // The index of the first c at or after Pos + from, reading on as needed; -1 at the end.
    qsizetype Find(char c, qsizetype from = 0)
    {
        qsizetype scanned = Pos + from;
        for (;;) {
            const qsizetype at = FBuffer.indexOf(c, scanned);
            if (at >= 0)
                return at;
            scanned = FBuffer.size();
            const qsizetype moved = Pos;
            if (!More())
                return -1;
            scanned -= moved;
        }
    }
    // Whether at least n bytes from Pos are there, reading on as needed.
    bool Have(qsizetype n)
    {
        while (FBuffer.size() - Pos < n) {
            if (!More())
                return false;
        }
        return true;
    }
    bool AtEnd() { return !Have(1); }

private:
    // Drops what lies before Pos and appends the next block; false at the end of the device.
    bool More()
    {
        if (Pos > 0) {
            FBuffer.remove(0, Pos);
            Pos = 0;
        }
        const QByteArray block = FDevice.read(BlockSize);
        if (block.isEmpty())
            return false;
        FBuffer.append(block);
        return true;
    }

    static constexpr qint64 BlockSize = 1 << 20;
    QIODevice& FDevice;
    QByteArray FBuffer;
};

inline bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline bool IsAsciiNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

inline bool IsAsciiNameChar(char c)
{
    return IsAsciiNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The length of the valid UTF-8 sequence at p (at most n bytes) of a character that XML
// allows, or 0.
int XmlCharLength(const unsigned char* p, qsizetype n)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return IsXmlChar(c) ? 1 : 0;
    int length;
    char32_t code;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    if (n < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    const bool shortest =
        (length == 3 && code >= 0x800) || (length == 4 && code >= 0x10000) || length == 2;
    return shortest && IsXmlChar(code) ? length : 0;
}

// Checks the character data text[0, n) and, where value is given, appends its text to it.
// False when it is not plain well-formed text: a character XML does not allow, a raw carriage
// return (which line-end handling would change), "]]>", or a reference other than the five
// predefined entities and character references.
bool TakeText(const char* text, qsizetype n, QString* value)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    qsizetype plain = 0;
    auto flush = [&](qsizetype upTo) {
        if (!value)
            return;
        // fromUtf8 takes a leading byte order mark for a header and drops it; in a value it is
        // a character (U+FEFF) like any other.
        while (upTo - plain >= 3 && QByteArrayView(text + plain, 3) == "\xEF\xBB\xBF") {
            value->append(QChar(0xFEFF));
            plain += 3;
        }
        if (upTo > plain)
            value->append(QString::fromUtf8(text + plain, upTo - plain));
    };
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c >= 0x20 && c < 0x80 && c != '&' && c != ']') {
            ++i;
            continue;
        }
        if (c == '\r') {
            // Ignored text may hold line ends; a value may not, as they would be changed.
            if (value)
                return false;
            ++i;
            continue;
        }
        if (c == ']') {
            if (i + 2 < n && p[i + 1] == ']' && p[i + 2] == '>')
                return false;
            ++i;
            continue;
        }
        if (c != '&') {
            const int length = XmlCharLength(p + i, n - i);
            if (length == 0)
                return false;
            i += length;
            continue;
        }
        // A reference.
        qsizetype end = i + 1;
        while (end < n && p[end] != ';')
            ++end;
        if (end >= n)
            return false;
        const QByteArrayView ref(text + i + 1, end - i - 1);
        char32_t code = 0;
        if (ref == "lt")
            code = '<';
        else if (ref == "gt")
            code = '>';
        else if (ref == "amp")
            code = '&';
        else if (ref == "quot")
            code = '"';
        else if (ref == "apos")
            code = '\'';
        else if (ref.size() >= 2 && ref[0] == '#') {
            const bool hex = ref[1] == 'x';
            const QByteArrayView digits = ref.sliced(hex ? 2 : 1);
            if (digits.isEmpty() || digits.size() > 8)
                return false;
            for (char d : digits) {
                const bool ok =
                    hex ? std::isxdigit(static_cast<unsigned char>(d)) : (d >= '0' && d <= '9');
                if (!ok)
                    return false;
            }
            bool ok = false;
            code = char32_t(digits.toByteArray().toUInt(&ok, hex ? 16 : 10));
            if (!ok || !IsXmlChar(code))
                return false;
        } else {
            return false;
        }
        flush(i);
        if (value)
            value->append(QString::fromUcs4(&code, 1));
        i = end + 1;
        plain = i;
    }
    flush(n);
    return true;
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

TFastRead ReadSettingsFast(QIODevice& device, TSettingsItems& items, int& count)
{
    count = 0;
    TByteWindow in(device);

    // Prolog: a byte order mark, an XML declaration, white space.
    if (in.Have(3) && QByteArrayView(in.Data() + in.Pos, 3) == "\xEF\xBB\xBF")
        in.Pos += 3;
    if (in.Have(6) && QByteArrayView(in.Data() + in.Pos, 6) == "<?xml ") {
        const qsizetype close = in.Find('>');
        if (close < 0 || in.Data()[close - 1] != '?' ||
            !PlainDeclaration(QByteArrayView(in.Data() + in.Pos + 5, close - 1 - in.Pos - 5)))
            return TFastRead::NotHandled;
        in.Pos = close + 1;
    }

    QByteArray open[3]; // the names of the root, family and setting elements now open
    int depth = 0;
    bool rootDone = false;
    QString family;
    QString value;
    for (;;) {
        // Character data up to the next tag.
        const qsizetype lt = in.Find('<');
        if (lt < 0) {
            // The end: only white space may follow the root.
            while (!in.AtEnd()) {
                if (!IsSpace(in.Data()[in.Pos]))
                    return TFastRead::NotHandled;
                ++in.Pos;
            }
            return rootDone ? TFastRead::Done : TFastRead::NotHandled;
        }
        const char* text = in.Data() + in.Pos;
        const qsizetype textLength = lt - in.Pos;
        if (depth == 0) {
            for (qsizetype i = 0; i < textLength; ++i) {
                if (!IsSpace(text[i]))
                    return TFastRead::NotHandled;
            }
        } else if (!TakeText(text, textLength, depth == 3 ? &value : nullptr)) {
            return TFastRead::NotHandled;
        }
        in.Pos = lt;

        // A tag.
        const qsizetype gt = in.Find('>', 1);
        if (gt < 0 || rootDone)
            return TFastRead::NotHandled;
        const char* tag = in.Data() + in.Pos + 1;
        qsizetype tagLength = gt - in.Pos - 1;
        in.Pos = gt + 1;

        if (tagLength > 0 && tag[0] == '/') {
            if (depth == 0 || QByteArrayView(tag + 1, tagLength - 1) != open[depth - 1])
                return TFastRead::NotHandled;
            if (depth == 3) {
                items.Set(family, QString::fromLatin1(open[2]), value);
                ++count;
            }
            if (--depth == 0)
                rootDone = true;
            continue;
        }

        const bool empty = tagLength > 0 && tag[tagLength - 1] == '/';
        if (empty)
            --tagLength;
        if (tagLength == 0 || !IsAsciiNameStart(tag[0]) || depth == 3)
            return TFastRead::NotHandled;
        for (qsizetype i = 1; i < tagLength; ++i) {
            if (!IsAsciiNameChar(tag[i]))
                return TFastRead::NotHandled;
        }
        const QByteArrayView name(tag, tagLength);
        if (depth == 1)
            family = QString::fromLatin1(name);
        if (depth == 2) {
            value.clear();
            if (empty) {
                items.Set(family, QString::fromLatin1(name), QString());
                ++count;
                continue;
            }
        }
        if (empty) {
            if (depth == 0)
                rootDone = true;
            continue;
        }
        open[depth++] = name.toByteArray();
    }
}
