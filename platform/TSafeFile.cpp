// SPDX-License-Identifier: MIT
#include "platform/TSafeFile.h"

#include <QDir>
#include <QFileInfo>

// Holds the platform-neutral parts of reading and saving: the message texts, the temporary name
// prefix, and the overload that wraps ready bytes as a content source.
QString SaveFailureText(const QString& path, const QString& reason)
{
    return QStringLiteral("Cannot save %1: %2").arg(QDir::toNativeSeparators(path), reason);
}

QString TemporaryFilePrefix(const QString& path)
{
    return QLatin1Char('.') + QFileInfo(path).fileName() + QStringLiteral(".trevona-save-");
}

TSaveResult ReplaceFileContents(const QString& path, const TFileStamp& read, const QByteArray& data)
{
    // Capturing by reference suffices: the source runs, even a second time, only before this call
    // returns.
    return ReplaceFileContents(path, read, [&data](const TContentSink& sink) { sink(data); });
}

QString FileSizeProblem(qint64 size)
{
    if (size <= MaxSettingsFileBytes)
        return QString();
    // Shifting back by 20 bits turns the byte limit into MiB, here 512.
    return QStringLiteral("it is larger than %1 MiB, more than any settings file; it is not read")
        .arg(MaxSettingsFileBytes >> 20);
}
