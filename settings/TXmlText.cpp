#include "settings/TXmlText.h"

#include <QXmlStreamReader>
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
    auto asciiStart = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
    };
    auto asciiChar = [&](char16_t c) {
        return asciiStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
    };
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!(i == 0 ? asciiStart(text[i].unicode()) : asciiChar(text[i].unicode())))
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
    // Written by hand rather than through QStringEncoder: settings are short, and making an
    // encoder for each name and value cost more than the encoding itself (a third of a save).
    const qsizetype start = out.size();
    out.resize(start + text.size() * 5); // "&#13;" is the longest form of one UTF-16 unit
    char* p = out.data() + start;
    const char16_t* in = reinterpret_cast<const char16_t*>(text.data());
    const char16_t* end = in + text.size();
    while (in < end) {
        const char16_t c = *in++;
        if (c < 0x80) {
            if (escaped && (c == u'&' || c == u'<' || c == u'>' || c == u'\r')) {
                const char* entity = c == u'&'   ? "&amp;"
                                     : c == u'<' ? "&lt;"
                                     : c == u'>' ? "&gt;"
                                                 : "&#13;";
                const size_t length = std::strlen(entity);
                std::memcpy(p, entity, length);
                p += length;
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
    out.truncate(p - out.constData());
}
