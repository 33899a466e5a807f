// SPDX-License-Identifier: MIT
// Writing the file in place, after a copy of its old content was put aside, on POSIX systems.

#include "platform/TSafeFile_unix.h"

#include "platform/TDebugOutput.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFileUnix {

// A folder for the copy of a file written in place: the one TMPDIR names when nobody but the
// process's user or root can put anything there (or it is sticky and theirs) and the process
// may make a folder in it, else /var/tmp, which unlike /tmp survives a restart.
TFd OpenBackupBase()
{
    auto safe = [](const char* path) {
        TFd fd(OpenAt(AT_FDCWD, path, O_PATH | O_DIRECTORY));
        struct stat st;
        if (fd.Valid() && ::fstat(fd.Get(), &st) == 0 &&
            (st.st_uid == ::geteuid() || st.st_uid == 0) &&
            ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0) &&
            ::faccessat(fd.Get(), ".", W_OK | X_OK, AT_EACCESS) == 0)
            return fd;
        return TFd();
    };
    const QByteArray tmpdir = qgetenv("TMPDIR");
    if (!tmpdir.isEmpty())
        if (TFd fd = safe(tmpdir.constData()); fd.Valid())
            return fd;
    return safe("/var/tmp");
}

// A synced copy of the old content in a private folder of its own; it is worked on through the
// folder's descriptor only, so nothing can swap the folder for a link.
class TBackupCopy
{
public:
    TBackupCopy(const QByteArray& name, const QByteArray& old) : FName(name)
    {
        // What was made of a copy that cannot be finished goes: the message names no copy.
        auto failed = [this](int error) {
            Remove();
            Fail(QStringLiteral("no copy of the old file could be made before writing it in "
                                "place (%1)")
                     .arg(error ? Reason(error)
                                : QStringLiteral("no private temporary folder was found")));
        };
        FBase = OpenBackupBase();
        if (!FBase.Valid())
            failed(0);
        for (int tries = 0; FFolderName.isEmpty(); ++tries) {
            const QByteArray candidate =
                "trevona-tweaker-" +
                QByteArray::number(QRandomGenerator::system()->generate64(), 36);
            if (::mkdirat(FBase.Get(), candidate.constData(), 0700) == 0)
                FFolderName = candidate;
            else if (errno != EEXIST || tries > 100)
                failed(errno);
        }
        FFolder = OpenAt(FBase.Get(), FFolderName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        struct stat st;
        if (!FFolder.Valid() || ::fstat(FFolder.Get(), &st) != 0 || st.st_uid != ::geteuid())
            failed(FFolder.Valid() ? EPERM : errno);
        const TFd fd(OpenAt(FFolder.Get(), FName.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
        if (!fd.Valid())
            failed(errno);
        FMade = true;
        if (!WriteAll(fd.Get(), old, 0) || ::fsync(fd.Get()) != 0 || ::fsync(FFolder.Get()) != 0)
            failed(errno);
        FPath = FolderPath() + QLatin1Char('/') + QFile::decodeName(FName);
    }
    // Removed unless kept: a copy is kept when the old content may be needed again.
    ~TBackupCopy()
    {
        if (!FKept)
            Remove();
    }
    TBackupCopy(const TBackupCopy&) = delete;
    TBackupCopy& operator=(const TBackupCopy&) = delete;

    const QString& Path() const { return FPath; }
    void Keep() { FKept = true; }

private:
    void Remove()
    {
        if (FMade)
            (void)::unlinkat(FFolder.Get(), FName.constData(), 0);
        if (!FFolderName.isEmpty())
            (void)::unlinkat(FBase.Get(), FFolderName.constData(), AT_REMOVEDIR);
    }

    // The folder's path as the system sees it now, for the user to find the copy.
    QString FolderPath() const
    {
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(FFolder.Get());
        QByteArray path(4096, Qt::Uninitialized);
        const ssize_t n = ::readlink(link.constData(), path.data(), size_t(path.size()));
        if (n > 0 && n < path.size())
            return QFile::decodeName(path.left(n));
        return QStringLiteral("a folder %1 in the temporary folder")
            .arg(QFile::decodeName(FFolderName));
    }

    QByteArray FName;
    TFd FBase;
    QByteArray FFolderName;
    TFd FFolder;
    QString FPath;
    bool FMade = false;
    bool FKept = false;
};

// For a folder that allows no new file beside the old one, or a file whose owner the process
// cannot give a new file: overwrite the file itself, without a buffer between, so that a failed
// write can be undone. The old content never needs more room than the file already has, so
// putting it back works on a full disk too. Should the process die half-way, the copy made
// first still holds the old content, and its path was printed before the writing began.
TSaveResult WriteInPlace(const TPathTarget& t, const QString& path, const TFileStamp& read,
                         const TContentSource& content)
{
    const TFd fd(OpenAt(t.Folder.Get(), t.Name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0)
        FailWith(errno);
    if (!S_ISREG(st.st_mode))
        Fail(NotRegularReason(st.st_mode));
    CheckRead(st, read);
    QByteArray old;
    if (!ReadAll(fd.Get(), old, st.st_size))
        FailWith(errno);
    if (read.Content && ContentDigest(old) != *read.Content)
        throw TNotRead{};

    TBackupCopy copy(t.Name, old);
    // Said before the last look: standard error may hold the line up (a terminal that stopped
    // output), and nothing may come between that look and the write.
    OutputNoticeLine(QStringLiteral("Writing %1 in place; a copy of its old content is in %2")
                         .arg(QDir::toNativeSeparators(path), copy.Path()));
    // The copy of a large file takes seconds, in which another program may have written the
    // file or put a new one at its name: the last look comes right before the first write, at
    // the file through the descriptor and at the name, which must still lead to it.
    CheckContent(fd.Get(), read);
    struct stat now;
    struct stat named;
    if (::fstat(fd.Get(), &now) != 0)
        FailWith(errno);
    CheckRead(now, read);
    if (::fstatat(t.Folder.Get(), t.Name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(now, named))
        throw TNotRead{};
    QString reason;
    try {
        const TWritten written = WriteContent(fd.Get(), content);
        if (::ftruncate(fd.Get(), off_t(written.Bytes)) != 0 || ::fsync(fd.Get()) != 0)
            FailWith(errno);
        TSaveResult result;
        result.Saved = true;
        struct stat done;
        if (::fstat(fd.Get(), &done) == 0) {
            result.Stamp = StampOf(done);
            result.Stamp.Content = written.Digest;
        } else
            result.Warning =
                QStringLiteral("the new file could not be looked at (%1)").arg(Reason(errno));
        return result;
    } catch (const TSaveFailed& failed) {
        reason = failed.Reason;
    } catch (const std::exception& e) {
        reason = QString::fromLocal8Bit(e.what());
    } catch (...) {
        reason = QStringLiteral("the writing was interrupted");
    }
    copy.Keep();
    const bool restored = WriteAll(fd.Get(), old, 0) &&
                          ::ftruncate(fd.Get(), off_t(old.size())) == 0 && ::fsync(fd.Get()) == 0;
    Fail(restored ? QStringLiteral("%1; the old content was put back, and a copy of it is kept "
                                   "in %2")
                        .arg(reason, copy.Path())
                  : QStringLiteral("%1; the old content could not be put back, but a copy of it "
                                   "is kept in %2")
                        .arg(reason, copy.Path()));
}

} // namespace SafeFileUnix
