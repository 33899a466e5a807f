#include "platform/TSafeFile.h"

#include "platform/TDebugOutput.h"
#include "platform/TError.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString FailureText(const QString& path, const QString& reason)
{
    return QStringLiteral("Cannot save %1: %2").arg(QDir::toNativeSeparators(path), reason);
}

// The file that is really written: the final target of a symbolic link, else the path itself.
QString WriteTarget(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString resolved = info.canonicalFilePath();
    // A dangling link: create the file it points at.
    return resolved.isEmpty() ? info.symLinkTarget() : resolved;
}

} // namespace

void ReplaceFileContents(const QString& path, const QByteArray& data)
{
    const QString target = WriteTarget(path);

#ifdef Q_OS_UNIX
    struct stat old;
    const bool hadFile = ::stat(QFile::encodeName(target).constData(), &old) == 0;
#endif

    QSaveFile file(target);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw TError(FailureText(path, file.errorString()));

    // A write may come up short (a full disk, a file size limit) without an error being set;
    // committing then would put a truncated file in place of the old one.
    constexpr qint64 ChunkSize = 1 << 20;
    for (qint64 done = 0; done < data.size();) {
        const qint64 length = qMin(ChunkSize, qint64(data.size()) - done);
        const qint64 written = file.write(data.constData() + done, length);
        if (written != length) {
            const QString reason = file.error() != QFileDevice::NoError
                                       ? file.errorString()
                                       : QStringLiteral("the data could not be written in full");
            file.cancelWriting();
            throw TError(FailureText(path, reason));
        }
        done += written;
    }
    if (!file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw TError(FailureText(path, reason));
    }

#ifdef Q_OS_UNIX
    if (hadFile) {
        // Keep the file with the user it belongs to, even when root saves it. Setting the owner
        // may clear the set-id bits, so the mode is set again afterwards. Failures here only
        // mean the process may not set them; the content is still saved.
        if (::fchown(file.handle(), old.st_uid, old.st_gid) != 0 && errno != EPERM)
            OutputDebugLine(QStringLiteral("Could not keep the owner of %1").arg(path));
        if (::fchmod(file.handle(), old.st_mode & 07777) != 0 && errno != EPERM)
            OutputDebugLine(QStringLiteral("Could not keep the permissions of %1").arg(path));
    }
#endif

    if (!file.commit())
        throw TError(FailureText(path, file.errorString()));
}
