// SPDX-License-Identifier: MIT
#include "command/TCommandInput.h"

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

// Reads the descriptor to its end, up to limit + 1 bytes; false with errno set when a read
// fails. A writer into a pipe may pause between pieces: every read waits for more until the
// writer closes its end, also where it made the pipe non-blocking.
bool ReadToEnd(int fd, QByteArray& bytes, qint64 limit)
{
    constexpr qsizetype Piece = 64 * 1024;
    for (;;) {
        const qsizetype room = qsizetype(qMin<qint64>(Piece, limit + 1 - bytes.size()));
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

QStringList ImportedSettings(const QString& source)
{
    QByteArray text = ReadInput(source, MaxImportBytes);
    // Editors on Windows start a UTF-8 file with a byte order mark, which JSON does not allow.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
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
