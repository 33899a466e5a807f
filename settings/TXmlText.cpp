#include "settings/TXmlText.h"

#include <QStringEncoder>

namespace {

bool IsNameStartChar(char32_t c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) noexcept
{
    return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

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

bool IsXmlElementName(QStringView text) noexcept
{
    if (text.isEmpty())
        return false;
    return AllCodePoints(
        text, [](char32_t c, bool first) { return first ? IsNameStartChar(c) : IsNameChar(c); });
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
