// SPDX-License-Identifier: MIT
#include "settings/xml/TXmlText.h"
#include "settings/write/TSavedForm.h"
#include "settings/xml/TXmlChars.h"

#include <QXmlStreamReader>
#include <cctype>
#include <cstring>

namespace {

// Walks text by code point; an unpaired surrogate comes out as itself.
template <class Visit> bool AllCodePoints(QStringView text, Visit visit) noexcept
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
            ++i;
        }
        if (!visit(c, i == 0))
            return false;
    }
    return true;
}

} // namespace

bool IsXmlElementName(QStringView text)
{
    if (text.isEmpty() || text.size() > MaxXmlNameLength || text.contains(u':'))
        return false;
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!XmlChars::Is(char(text[i].unicode()),
                              i == 0 ? XmlChars::NameStart : XmlChars::NameChar))
                return false;
        }
        return true;
    }
    // Beyond ASCII the editions of XML disagree on which letters make names; the reader that
    // reads the file back decides, so that a saved file is always read again.
    const QString document = QLatin1Char('<') + text.toString() + QStringLiteral("/>");
    QXmlStreamReader xml(document);
    xml.setNamespaceProcessing(false);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.qualifiedName() != text)
            return false;
    }
    return !xml.hasError();
}

int FirstNonXmlChar(QStringView text) noexcept
{
    int bad = -1;
    AllCodePoints(text, [&bad](char32_t c, bool) {
        if (!IsXmlChar(c))
            bad = int(c);
        return bad < 0;
    });
    return bad;
}

void AppendXmlText(QByteArray& out, QStringView text, bool escaped)
{
    const qsizetype start = out.size();
    out.resize(start + MaxXmlTextBytes(text.size()));
    out.truncate(WriteXmlText(out.data() + start, text, escaped) - out.constData());
}

char* WriteXmlText(char* p, QStringView text, bool escaped) noexcept
{
    // Written by hand rather than through QStringEncoder: settings are short, and making an
    // encoder for each name and value cost more than the encoding itself (a third of a save).
    const char16_t* in = reinterpret_cast<const char16_t*>(text.data());
    const char16_t* end = in + text.size();
    while (in < end) {
        const char16_t c = *in++;
        if (c < 0x80) {
            if (escaped && SavedForm::IsEscaped(c)) {
                const QByteArrayView reference =
                    SavedForm::References[SavedForm::ReferenceIndex[c]].Text;
                std::memcpy(p, reference.data(), size_t(reference.size()));
                p += reference.size();
            } else {
                *p++ = char(c);
            }
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && in < end && QChar::isLowSurrogate(*in)) {
            const char32_t u = QChar::surrogateToUcs4(c, *in++);
            *p++ = char(0xF0 | (u >> 18));
            *p++ = char(0x80 | ((u >> 12) & 0x3F));
            *p++ = char(0x80 | ((u >> 6) & 0x3F));
            *p++ = char(0x80 | (u & 0x3F));
        } else {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    return p;
}

namespace {

// The character a reference's name (between '&' and ';') stands for: one of the five predefined
// entities or a character reference of a character XML allows; 0 for anything else.
char32_t ReferencedCharacter(QByteArrayView name)
{
    static constexpr struct
    {
        QByteArrayView Name;
        char32_t Character;
    } Predefined[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& entity : Predefined)
        if (name == entity.Name)
            return entity.Character;
    if (name.size() < 2 || name[0] != '#')
        return 0;
    const bool hex = name[1] == 'x';
    const QByteArrayView digits = name.sliced(hex ? 2 : 1);
    if (digits.isEmpty() || digits.size() > 8)
        return 0;
    for (char d : digits) {
        const bool ok = hex ? std::isxdigit(static_cast<unsigned char>(d)) : (d >= '0' && d <= '9');
        if (!ok)
            return 0;
    }
    bool ok = false;
    const char32_t code = char32_t(digits.toByteArray().toUInt(&ok, hex ? 16 : 10));
    return ok && IsXmlChar(code) ? code : 0;
}

// Appended unit by unit: QString::fromUcs4 would drop U+FEFF as a byte order mark.
void AppendCharacter(QString& value, char32_t code)
{
    if (QChar::requiresSurrogates(code)) {
        value.append(QChar(QChar::highSurrogate(code)));
        value.append(QChar(QChar::lowSurrogate(code)));
    } else {
        value.append(QChar(char16_t(code)));
    }
}

} // namespace

namespace {

// How many bytes from p on, at most n, are ASCII that reads as it stands in text of this kind.
qsizetype PlainLength(TXmlTextKind kind, const char* p, qsizetype n) noexcept
{
    switch (kind) {
    case TXmlTextKind::CharacterData:
        return XmlChars::PlainAsciiLength(p, n);
    case TXmlTextKind::Saved:
        return XmlChars::WrittenAsciiLength(p, n);
    case TXmlTextKind::Literal:
        break;
    }
    return XmlChars::PrintableAsciiLength(p, n);
}

// The reference at the start of text, as text of this kind may hold one: its length, with the
// character it stands for in code; 0 when there is none.
qsizetype Reference(TXmlTextKind kind, QByteArrayView text, char32_t& code)
{
    if (kind == TXmlTextKind::Saved) {
        for (const SavedForm::TReference& reference : SavedForm::References) {
            if (text.startsWith(reference.Text)) {
                code = char32_t(uchar(reference.Character));
                return reference.Text.size();
            }
        }
        return 0;
    }
    const qsizetype end = text.indexOf(';');
    if (end < 0)
        return 0;
    code = ReferencedCharacter(text.sliced(1, end - 1));
    return code == 0 ? 0 : end + 1;
}

} // namespace

qsizetype ReadXmlTextUpTo(QByteArrayView characters, QString* value, TXmlTextKind kind)
{
    const bool literal = kind == TXmlTextKind::Literal;
    const bool saved = kind == TXmlTextKind::Saved;
    const char* text = characters.data();
    const qsizetype n = characters.size();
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
    qsizetype i = 0;
    while (i < n) {
        i += PlainLength(kind, text + i, n - i);
        if (i == n)
            break;
        const unsigned char c = p[i];
        if (c == '<' && !literal)
            break; // markup ends the text
        if (c == '&' && !literal) {
            char32_t code = 0;
            const qsizetype length = Reference(kind, characters.sliced(i), code);
            if (length == 0)
                return -1;
            flush(i);
            if (value)
                AppendCharacter(*value, code);
            i += length;
            plain = i;
            continue;
        }
        // A save writes no other ASCII character than those it writes as they stand.
        if (saved && c < 0x80) {
            if (!XmlChars::Is(char(c), XmlChars::Written))
                return -1;
            ++i;
            continue;
        }
        if (c == '\r') {
            // End-of-line handling: "\r\n" and a lone '\r' both read as '\n'.
            flush(i);
            if (value)
                value->append(QLatin1Char('\n'));
            i += i + 1 < n && p[i + 1] == '\n' ? 2 : 1;
            plain = i;
            continue;
        }
        if (c == ']' && !literal) {
            if (i + 2 < n && p[i + 1] == ']' && p[i + 2] == '>')
                return -1;
            ++i;
            continue;
        }
        const int length = XmlChars::CharLength(p + i, n - i);
        if (length == 0)
            return -1;
        i += length;
    }
    flush(i);
    return i;
}

bool ReadXmlText(QByteArrayView characters, QString* value, TXmlTextKind kind)
{
    return ReadXmlTextUpTo(characters, value, kind) == characters.size();
}

qsizetype XmlCommentLength(QByteArrayView bytes)
{
    if (!bytes.startsWith("<!--"))
        return -1;
    const qsizetype dashes = bytes.indexOf("--", 4);
    if (dashes < 0 || !bytes.sliced(dashes).startsWith("-->") ||
        !ReadXmlText(bytes.sliced(4, dashes - 4), nullptr, TXmlTextKind::Literal))
        return -1;
    return dashes + 3;
}

qsizetype XmlInstructionLength(QByteArrayView bytes)
{
    if (!bytes.startsWith("<?"))
        return -1;
    qsizetype i = 2;
    while (i < bytes.size() && XmlChars::Is(bytes[i], XmlChars::NameChar))
        ++i;
    const QByteArrayView target = bytes.sliced(2, i - 2);
    // "xml" in any letter case is the declaration's, which only starts a document.
    if (!XmlChars::IsAsciiName(target.data(), target.size()) ||
        target.compare("xml", Qt::CaseInsensitive) == 0)
        return -1;
    const qsizetype end = bytes.indexOf("?>", i);
    // The target ends at white space, or at the "?>" itself.
    if (end < 0 || (end > i && !XmlChars::Is(bytes[i], XmlChars::Space)) ||
        !ReadXmlText(bytes.sliced(i, end - i), nullptr, TXmlTextKind::Literal))
        return -1;
    return end + 2;
}
