// SPDX-License-Identifier: MIT
#include "settings/xml/TXmlEncoding.h"

#include "settings/xml/TXmlChars.h"

#include "platform/TLegacyText.h"

#include <QStringDecoder>
#include <algorithm>
#include <cctype>

namespace {

// The line and column of the character at an index of a document's text, counted from 1: as XML
// reads line ends, a carriage return, a line feed, or the two together end a line.
QString TextPosition(QStringView text, qsizetype at)
{
    qsizetype line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < at; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        if (c == u'\r' || i == 0 || text[i - 1] != u'\r')
            ++line;
        lineStart = i + 1;
    }
    return QStringLiteral("(line %1, column %2)").arg(line).arg(at - lineStart + 1);
}

} // namespace

std::optional<TXmlDeclaration> ReadXmlDeclaration(QByteArrayView bytes)
{
    auto isSpace = [](char c) { return XmlChars::Is(c, XmlChars::Space); };
    TXmlDeclaration declaration;
    if (bytes.size() < 6 || !bytes.startsWith("<?xml") || !isSpace(bytes[5]))
        return declaration;
    qsizetype i = 5;
    auto spaces = [&] {
        const qsizetype from = i;
        while (i < bytes.size() && isSpace(bytes[i]))
            ++i;
        return i > from;
    };
    // Whether the pseudo-attribute at i is the one named: its whole name.
    auto named = [&](QByteArrayView name) {
        const qsizetype end = i + name.size();
        return bytes.sliced(i).startsWith(name) && end < bytes.size() &&
               (bytes[end] == '=' || isSpace(bytes[end]));
    };
    // name = "value" or 'value', at i.
    auto pseudoAttribute = [&](QByteArrayView name, QByteArray& value) {
        if (!named(name))
            return false;
        i += name.size();
        spaces();
        if (i >= bytes.size() || bytes[i] != '=')
            return false;
        ++i;
        spaces();
        if (i >= bytes.size() || (bytes[i] != '"' && bytes[i] != '\''))
            return false;
        const qsizetype close = bytes.indexOf(bytes[i], i + 1);
        if (close < 0)
            return false;
        value = bytes.sliced(i + 1, close - i - 1).toByteArray();
        i = close + 1;
        return true;
    };
    // [A-Za-z] ([A-Za-z0-9._] | '-')*
    auto encodingName = [](QByteArrayView name) {
        return !name.isEmpty() && XmlChars::Is(name[0], XmlChars::NameStart) && name[0] != '_' &&
               std::all_of(name.begin(), name.end(),
                           [](char c) { return XmlChars::Is(c, XmlChars::NameChar); });
    };
    QByteArray version;
    spaces();
    if (!pseudoAttribute("version", version) || version != "1.0")
        return std::nullopt;
    bool separated = spaces();
    if (separated && named("encoding")) {
        if (!pseudoAttribute("encoding", declaration.Encoding) ||
            !encodingName(declaration.Encoding))
            return std::nullopt;
        separated = spaces();
    }
    if (separated && named("standalone")) {
        if (!pseudoAttribute("standalone", declaration.Standalone) ||
            (declaration.Standalone != "yes" && declaration.Standalone != "no"))
            return std::nullopt;
        spaces();
    }
    if (!bytes.sliced(i).startsWith("?>"))
        return std::nullopt;
    declaration.Length = i + 2;
    return declaration;
}

namespace {

// The encoding the XML declaration at the start of bytes names; empty when there is none, or
// the declaration is one the readers refuse.
QByteArray DeclaredEncoding(QByteArrayView bytes)
{
    const std::optional<TXmlDeclaration> declaration = ReadXmlDeclaration(bytes);
    return declaration ? declaration->Encoding : QByteArray();
}

} // namespace

QByteArray DocumentEncoding(QByteArrayView bytes)
{
    const std::optional<QStringConverter::Encoding> detected =
        QStringDecoder::encodingForData(bytes, u'<');
    if (!detected || *detected == QStringConverter::Utf8)
        return DeclaredEncoding(bytes);
    // UTF-16 or UTF-32, by its byte order mark or its first character: the declaration is read
    // in that encoding.
    const QByteArray encoding = QStringConverter::nameForEncoding(*detected);
    QStringDecoder head(encoding.constData());
    const QByteArray declared =
        DeclaredEncoding(QString(head(bytes.first(qMin<qsizetype>(bytes.size(), 2048))))
                             .remove(QChar(0xFEFF))
                             .toLatin1());
    return declared.isEmpty() ? encoding : declared;
}

std::optional<QString> DecodedWhole(QByteArrayView bytes, const QByteArray& encoding)
{
    // Told that the bytes are all there, the decoder reads a character they end inside as an
    // error, as it reads a byte the encoding does not define; or, for UTF-16 in Qt 6.4, as one
    // more character: the code units are counted.
    QStringDecoder decoder(encoding.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    const std::optional<QStringConverter::Encoding> known =
        QStringConverter::encodingForName(encoding.constData());
    qsizetype unit = 1;
    if (known == QStringConverter::Utf16 || known == QStringConverter::Utf16LE ||
        known == QStringConverter::Utf16BE)
        unit = 2;
    else if (known == QStringConverter::Utf32 || known == QStringConverter::Utf32LE ||
             known == QStringConverter::Utf32BE)
        unit = 4;
    if (bytes.size() % unit != 0)
        return std::nullopt;
    // An encoding of one byte a character is held to its own table of the bytes it defines.
    if (!known) {
        if (const std::optional<std::bitset<256>> defined = LegacyDefinedBytes(encoding)) {
            if (!std::all_of(bytes.begin(), bytes.end(),
                             [&](char c) { return defined->test(uchar(c)); }))
                return std::nullopt;
        }
    }
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> DecodedBySystem(const QByteArray& bytes)
{
    const QByteArray encoding = DeclaredEncoding(bytes);
    if (encoding.isEmpty() || QStringDecoder(encoding.constData()).isValid())
        return std::nullopt;
    return DecodeLegacyText(bytes, encoding);
}

// Empty also where the encoding is one Qt's reader checks itself (UTF-8, UTF-16, UTF-32) or
// defines every byte in (ISO-8859-1).
QString UndefinedByteError(const QByteArray& bytes)
{
    const QByteArray encoding = DeclaredEncoding(bytes);
    if (encoding.isEmpty() || QStringConverter::encodingForName(encoding.constData()))
        return QString();
    QStringDecoder decoder(encoding.constData());
    if (!decoder.isValid())
        return QString(); // the system decodes it, or the reader says it does not know it
    auto error = [&](QStringView before) {
        return QStringLiteral("The file holds a byte that its encoding, %1, does not define. %2")
            .arg(QString::fromLatin1(encoding), TextPosition(before, before.size()));
    };
    // An encoding of one byte a character is held to its own table of the bytes it defines.
    if (const std::optional<std::bitset<256>> defined = LegacyDefinedBytes(encoding)) {
        const qsizetype at = std::find_if(bytes.begin(), bytes.end(),
                                          [&](char c) { return !defined->test(uchar(c)); }) -
                             bytes.begin();
        if (at < bytes.size())
            return error(QString(decoder(QByteArrayView(bytes).first(at))));
    }
    // Any other, or a byte the table defines but Qt's decoder does not: the decoder marks what
    // it could not read with U+FFFD.
    const QString text = decoder(bytes);
    if (!decoder.hasError())
        return QString();
    return error(QStringView(text).left(text.indexOf(QChar::ReplacementCharacter)));
}

QString CutCharacterError(const QByteArray& bytes)
{
    QByteArray encoding = DocumentEncoding(bytes);
    if (encoding.isEmpty())
        encoding = "UTF-8";
    QStringDecoder decoder(encoding.constData());
    if (!decoder.isValid())
        return QString(); // the system decodes it, or the reader says it does not know it
    // UTF-8 finds the start of a character from any byte: the last character is enough.
    QByteArrayView checked = bytes;
    if (QStringConverter::encodingForName(encoding.constData()) == QStringConverter::Utf8) {
        qsizetype from = qMax<qsizetype>(0, bytes.size() - 4);
        while (from < bytes.size() && (uchar(bytes[from]) & 0xC0) == 0x80)
            ++from;
        checked = checked.sliced(from);
    }
    // A decoder keeps an unfinished character back for bytes to come; one told that the bytes
    // are all there reads it as an error (or, for UTF-16 in Qt 6.4, as one more character).
    QStringDecoder ended(encoding.constData(), QStringConverter::Flag::Stateless);
    const QString text = decoder(checked);
    const QString endedText = ended(checked);
    if (endedText.size() == text.size() && ended.hasError() == decoder.hasError())
        return QString();
    const QString whole =
        checked.size() == bytes.size() ? text : QStringDecoder(encoding.constData())(bytes);
    return QStringLiteral("The file ends inside a character of its encoding, %1. %2")
        .arg(QString::fromLatin1(encoding), TextPosition(whole, whole.size()));
}
