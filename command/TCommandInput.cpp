// SPDX-License-Identifier: MIT
#include "command/TCommandInput.h"

#include "settings/xml/TXmlChars.h"

#include "platform/TError.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 MaxValueBytes = qint64(64) << 20;
constexpr qint64 MaxImportBytes = qint64(1) << 30;

// What one read asks for.
constexpr qsizetype ReadPiece = 64 * 1024;

// Reads the descriptor to its end, up to limit + 1 bytes; false with errno set when a read
// fails. A writer into a pipe may pause between pieces: every read waits for more until the
// writer closes its end, also where it made the pipe non-blocking.

bool ReadToEnd(int fd, QByteArray& bytes, qint64 limit)
{
    for (;;) {
        const qsizetype room = qsizetype(qMin<qint64>(ReadPiece, limit + 1 - bytes.size()));
        if (room <= 0)
            return true;
        const qsizetype start = bytes.size();
        bytes.resize(start + room);
#ifdef Q_OS_WIN
        const int n = ::_read(fd, bytes.data() + start, unsigned(room));
#else
        const ssize_t n = ::read(fd, bytes.data() + start, size_t(room));
#endif
        bytes.resize(start + qMax<qsizetype>(n, 0));
        if (n == 0)
            return true;
        if (n > 0)
            continue;
#ifndef Q_OS_WIN
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{fd, POLLIN, 0};
            (void)::poll(&ready, 1, -1);
            continue;
        }
#endif
        if (errno != EINTR)
            return false;
    }
}

// The whole of a file or standard input, up to limit bytes.
QByteArray ReadInput(const QString& source, qint64 limit)
{
    QFile file;
    const bool fromInput = source == QLatin1String("-");
    if (!fromInput) {
        file.setFileName(source);
        if (!file.open(QIODevice::ReadOnly))
            throw TError(QStringLiteral("Cannot read %1: %2").arg(source, file.errorString()));
    }
    QByteArray bytes;
#ifdef Q_OS_WIN
    // A named file is read whole by one read there; standard input goes byte for byte.
    if (fromInput)
        (void)::_setmode(0, _O_BINARY);
    else
        bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError)
        throw TError(QStringLiteral("Cannot read %1: %2").arg(source, file.errorString()));
    if (fromInput && !ReadToEnd(0, bytes, limit))
#else
    // Room for a regular file at once, and the last read's piece: grown piece by piece, a large
    // input would take up to twice its size.
    if (!fromInput && file.size() > 0)
        bytes.reserve(qsizetype(qMin(file.size(), limit)) + ReadPiece + 1);
    // A path may name a pipe too (a process substitution's /dev/fd/63).
    if (!ReadToEnd(fromInput ? 0 : file.handle(), bytes, limit))
#endif
        throw TError(QStringLiteral("Cannot read %1: %2")
                         .arg(fromInput ? QStringLiteral("standard input") : source,
                              QString::fromLocal8Bit(std::strerror(errno))));
    if (bytes.size() > limit)
        throw TError(QStringLiteral("%1 holds more than %2 MiB, more than the command reads")
                         .arg(source)
                         .arg(limit >> 20));
    return bytes;
}

// Where a JSON parse error lies, counted the way an editor shows it.
QString Position(const QByteArray& text, qsizetype offset)
{
    // Qt gives the offset just past the character it could not take.
    const QByteArray before = text.left(qMax<qsizetype>(offset - 1, 0));
    const qsizetype line = before.count('\n') + 1;
    const qsizetype column = QString::fromUtf8(before.mid(before.lastIndexOf('\n') + 1)).size() + 1;
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

} // namespace

// The JSON of an import as read: editors on Windows start a UTF-8 file with a byte order mark,
// which JSON does not allow.
QByteArray ImportText(const QString& source)
{
    QByteArray text = ReadInput(source, MaxImportBytes);
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    return text;
}

QStringList ListedSettings(const QString& source, const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        throw TError(QStringLiteral("%1 is not valid JSON: %2 (%3)")
                         .arg(source, error.errorString(), Position(text, error.offset)));
    if (!document.isArray())
        throw TError(QStringLiteral("%1 does not hold a JSON array of settings").arg(source));
    QStringList triples;
    const QJsonArray entries = document.array();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonObject entry = entries[i].toObject();
        const QJsonValue family = entry[QLatin1String("family")];
        const QJsonValue name = entry[QLatin1String("name")];
        const QJsonValue value = entry[QLatin1String("value")];
        if (!entries[i].isObject() || !family.isString() || !name.isString() || !value.isString())
            throw TError(QStringLiteral("Entry %1 of %2 is not an object with the texts family, "
                                        "name and value")
                             .arg(i + 1)
                             .arg(source));
        triples << family.toString() << name.toString() << value.toString();
    }
    return triples;
}

QStringList ImportedSettings(const QString& source)
{
    return ListedSettings(source, ImportText(source));
}

namespace {

// Reads JSON in the form an export writes: an array of objects whose members are all texts,
// each of family, name and value once. Each member returns false where the input leaves that
// form, or is not JSON; the caller then has the general parser read it. Texts are read as that
// parser reads them: escapes, UTF-8 (here only characters XML allows; others leave the form),
// surrogate pairs, no raw control characters and no lone surrogates.
class TExportReader
{
public:
    explicit TExportReader(QByteArrayView text) : FData(text.data()), FSize(text.size()) {}

    // Every entry, handed to entry where given; the number of entries, or -1.
    qsizetype Read(const TSettingVisit* entry)
    {
        QString texts[3];
        SkipSpace();
        if (!Take('['))
            return -1;
        SkipSpace();
        qsizetype count = 0;
        if (!Take(']')) {
            for (;;) {
                SkipSpace();
                if (!Object(texts, entry != nullptr))
                    return -1;
                ++count;
                if (entry)
                    (*entry)(texts[0], texts[1], texts[2]);
                SkipSpace();
                if (Take(']'))
                    break;
                if (!Take(','))
                    return -1;
            }
        }
        SkipSpace();
        return FPos == FSize ? count : -1;
    }

private:
    bool Take(char c)
    {
        if (FPos >= FSize || FData[FPos] != c)
            return false;
        ++FPos;
        return true;
    }

    void SkipSpace()
    {
        while (FPos < FSize && (FData[FPos] == ' ' || FData[FPos] == '\n' || FData[FPos] == '\r' ||
                                FData[FPos] == '\t'))
            ++FPos;
    }

    // {"family": "...", "name": "...", "value": "..."} in any order, other texts beside.
    bool Object(QString (&texts)[3], bool decode)
    {
        if (!Take('{'))
            return false;
        static const QByteArrayView Keys[] = {"family", "name", "value"};
        bool seen[3] = {false, false, false};
        QString key, other;
        for (;;) {
            SkipSpace();
            if (!String(&key))
                return false;
            SkipSpace();
            if (!Take(':'))
                return false;
            SkipSpace();
            int which = -1;
            for (int k = 0; k < 3; ++k) {
                if (key == QLatin1StringView(Keys[k]))
                    which = k;
            }
            if (which >= 0) {
                // A member twice: which one the general parser keeps is its own affair.
                if (seen[which])
                    return false;
                seen[which] = true;
            }
            if (!String(decode && which >= 0 ? &texts[which] : nullptr))
                return false;
            SkipSpace();
            if (Take('}'))
                break;
            if (!Take(','))
                return false;
        }
        return seen[0] && seen[1] && seen[2];
    }

    // A JSON text, decoded into text where given.
    bool String(QString* text)
    {
        if (!Take('"'))
            return false;
        if (text)
            text->clear();
        qsizetype plain = FPos; // the start of the run not yet decoded
        auto flush = [&](qsizetype to) {
            if (text && to > plain)
                text->append(QString::fromUtf8(FData + plain, to - plain));
        };
        for (;;) {
            if (FPos >= FSize)
                return false;
            const auto c = static_cast<unsigned char>(FData[FPos]);
            if (c == '"') {
                flush(FPos);
                ++FPos;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                const int length = XmlChars::CharLength(
                    reinterpret_cast<const unsigned char*>(FData + FPos), FSize - FPos);
                if (length == 0)
                    return false;
                FPos += length;
                continue;
            }
            if (c != '\\') {
                ++FPos;
                continue;
            }
            flush(FPos);
            if (++FPos >= FSize)
                return false;
            const char escaped = FData[FPos++];
            char16_t unit = 0;
            switch (escaped) {
            case '"':
            case '\\':
            case '/':
                unit = char16_t(escaped);
                break;
            case 'b':
                unit = u'\b';
                break;
            case 'f':
                unit = u'\f';
                break;
            case 'n':
                unit = u'\n';
                break;
            case 'r':
                unit = u'\r';
                break;
            case 't':
                unit = u'\t';
                break;
            case 'u': {
                if (!Hex(unit))
                    return false;
                if (QChar::isLowSurrogate(unit))
                    return false;
                if (QChar::isHighSurrogate(unit)) {
                    char16_t low = 0;
                    if (!Take('\\') || !Take('u') || !Hex(low) || !QChar::isLowSurrogate(low))
                        return false;
                    if (text)
                        text->append(QChar(unit));
                    unit = low;
                }
                break;
            }
            default:
                return false;
            }
            if (text)
                text->append(QChar(unit));
            plain = FPos;
        }
    }

    // Four hex digits.
    bool Hex(char16_t& unit)
    {
        if (FSize - FPos < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = FData[FPos++];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return false;
            unit = char16_t(unit * 16 + digit);
        }
        return true;
    }

    const char* const FData;
    const qsizetype FSize;
    qsizetype FPos = 0;
};

} // namespace

TImportedSettings::TImportedSettings(const QString& source) : FText(ImportText(source))
{
    FCount = TExportReader(FText).Read(nullptr);
    if (FCount >= 0)
        return;
    FTriples = ListedSettings(source, FText);
    FText = QByteArray();
    FCount = FTriples->size() / 3;
}

void TImportedSettings::Each(const TSettingVisit& entry) const
{
    if (FTriples) {
        for (qsizetype i = 0; i + 2 < FTriples->size(); i += 3)
            entry((*FTriples)[i], (*FTriples)[i + 1], (*FTriples)[i + 2]);
        return;
    }
    // Read whole once already.
    [[maybe_unused]] const qsizetype count = TExportReader(FText).Read(&entry);
    Q_ASSERT(count == FCount);
}

QString ValueFromFile(const QString& source)
{
    const QByteArray bytes = ReadInput(source, MaxValueBytes);
    // Byte for byte: a leading U+FEFF is part of the value.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString value = utf8(bytes);
    if (utf8.hasError())
        throw TError(QStringLiteral("%1 is not valid UTF-8").arg(source));
    return value;
}
