#include "settings/TXmlText.h"

#include <QStringEncoder>
#include <QXmlStreamReader>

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
    if (text.isEmpty() || text.contains(u':'))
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

void AppendUtf8(QByteArray& out, QStringView text)
{
    if (text.isEmpty())
        return;
    QStringEncoder encoder(QStringConverter::Utf8);
    const qsizetype start = out.size();
    out.resize(start + encoder.requiredSpace(text.size()));
    char* end = encoder.appendToBuffer(out.data() + start, text);
    out.truncate(end - out.constData());
}

void AppendXmlContent(QByteArray& out, QStringView text)
{
    qsizetype plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char* entity = nullptr;
        switch (text[i].unicode()) {
        case u'&':
            entity = "&amp;";
            break;
        case u'<':
            entity = "&lt;";
            break;
        case u'>':
            entity = "&gt;";
            break;
        case u'\r':
            entity = "&#13;";
            break;
        default:
            continue;
        }
        AppendUtf8(out, text.mid(plain, i - plain));
        out.append(entity);
        plain = i + 1;
    }
    AppendUtf8(out, text.mid(plain));
}
