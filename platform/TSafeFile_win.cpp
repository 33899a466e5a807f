// Reading and saving the settings file on Windows: the platform's own safe save, QSaveFile,
// which writes a temporary file and then replaces the old one.

#include "platform/TSafeFile.h"

#include "platform/TError.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

TFileStamp TFileStamp::Of(const QString& path)
{
    TFileStamp stamp;
    const QFileInfo info(path);
    if (!info.isFile())
        return stamp;
    stamp.Exists = true;
    stamp.Size = info.size();
    stamp.ModifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    stamp.ChangedNs = info.metadataChangeTime().toMSecsSinceEpoch() * 1000000;
    return stamp;
}

TFileContents ReadFileContents(const QString& path)
{
    TFileContents result;
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile()) {
        result.Exists = info.isSymLink();
        result.Missing = !info.exists() && !info.isSymLink();
        result.Error = info.isSymLink() ? QStringLiteral("it is a link, which is not followed")
                                        : QStringLiteral("No such file");
        return result;
    }
    result.Exists = true;
    result.Stamp = TFileStamp::Of(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        result.Error = file.errorString();
    else
        result.Bytes = file.readAll();
    return result;
}

QString WriteProblem(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isWritable() ? QStringLiteral("the file is read-only")
                                               : QString();
}

TFileStamp ReplaceFileContents(const QString& path, const TContentSource& content)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        throw TError(SaveFailureText(path, QStringLiteral("it is a link, which is not followed")));
    if (info.exists() && !info.isWritable())
        throw TError(SaveFailureText(path, QStringLiteral("the file is read-only")));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw TError(SaveFailureText(path, file.errorString()));
    content([&](QByteArrayView piece) {
        if (file.write(piece.data(), piece.size()) != piece.size())
            throw TError(SaveFailureText(path, file.errorString()));
    });
    if (!file.commit())
        throw TError(SaveFailureText(path, file.errorString()));
    return TFileStamp::Of(path);
}
