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

// Writes all of data; false when that fails. A write may come up short (a full disk, a file
// size limit) without an error being set, and committing then would put a truncated file in
// place of the old one: the rest is written again, and that write reports the system's reason.
bool WriteAll(QFileDevice& file, const QByteArray& data, QString& reason)
{
    constexpr qint64 ChunkSize = 1 << 20;
    for (qint64 done = 0; done < data.size();) {
        const qint64 length = qMin(ChunkSize, qint64(data.size()) - done);
        const qint64 written = file.write(data.constData() + done, length);
        if (written <= 0 || file.error() != QFileDevice::NoError) {
            reason = file.error() != QFileDevice::NoError
                         ? file.errorString()
                         : QStringLiteral("the data could not be written in full");
            return false;
        }
        done += written;
    }
    if (!file.flush()) {
        reason = file.errorString();
        return false;
    }
    return true;
}

// For a folder that allows no new file beside the old one: overwrite the file itself. Should
// that fail, the old content is written back over the part already changed.
void WriteInPlace(const QString& path, const QString& target, const QByteArray& data)
{
    QFile file(target);
    if (!file.open(QIODevice::ReadWrite))
        throw TError(FailureText(path, file.errorString()));
    const QByteArray old = file.readAll();
    QString reason;
    if (file.seek(0) && WriteAll(file, data, reason) && file.resize(data.size()))
        return;
    if (reason.isEmpty())
        reason = file.errorString();
    QString restoreReason;
    if (!file.seek(0) || !WriteAll(file, old, restoreReason) || !file.resize(old.size()))
        reason += QStringLiteral("; the old content could not be put back");
    throw TError(FailureText(path, reason));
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
    if (!file.open(QIODevice::WriteOnly)) {
        const QFileInfo info(target);
        if (info.isFile() && info.isWritable() && !QFileInfo(info.absolutePath()).isWritable()) {
            WriteInPlace(path, target, data);
            return;
        }
        throw TError(FailureText(path, file.errorString()));
    }
    QString reason;
    if (!WriteAll(file, data, reason)) {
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
