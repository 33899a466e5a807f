// SPDX-License-Identifier: MIT
// Reading and saving the settings file on POSIX systems. A save has three steps: make a
// temporary file beside the old one and write the content to it, give it the old file's owner,
// mode and attributes, and put it in the old one's place. Where the folder allows no new file,
// or the owner cannot be kept, the file is written in place after a copy was put aside.
//
// Every step reports a failure one way: it throws TSaveFailed with the reason, which the public
// functions turn into the one error of the tweaker, naming the file. A step that finds the file
// is no longer the one whose content the caller read throws TNotRead: that is no failure, but
// the caller's turn to read the newer file and save again.

#include "platform/TSafeFile_unix.h"
#include "platform/TSafeFile.h"

#include "platform/TDebugOutput.h"
#include "platform/TError.h"
#include "platform/TMemory.h"
#include "platform/TPathWalk.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/xattr.h>
#endif

namespace SafeFileUnix {

[[noreturn]] void Fail(const QString& reason)
{
    throw TSaveFailed{reason};
}

// Stops the save, having written nothing over the file, when st is not the file as it was read:
// another program wrote or replaced it since. Size and times count, not only the identity: a
// rewrite in place keeps the inode.
void CheckRead(const struct stat& st, const TFileStamp& read)
{
    if (StampOf(st) != read)
        throw TNotRead{};
}

// What to do where a save lacks a permission.
QString OwnerAdvice(int error)
{
    return error == EACCES || error == EPERM
               ? QStringLiteral("; writing the file needs the rights of its owner")
               : QString();
}

[[noreturn]] void FailWith(int error)
{
    Fail(Reason(error) + OwnerAdvice(error));
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Writes all of data at offset; false with errno set when that fails. A write may come up short
// on a full disk without an error: the rest is written again, and that write reports the reason.
bool WriteAll(int fd, QByteArrayView data, qint64 offset)
{
    for (qsizetype done = 0; done < data.size();) {
        const size_t length = size_t(qMin<qsizetype>(data.size() - done, 1 << 30));
        const ssize_t n = ::pwrite(fd, data.constData() + done, length, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// Writes the content from the start of the file.
TWritten WriteContent(int fd, const TContentSource& content)
{
    TWritten written;
    TContentDigest digest;
    content([&](QByteArrayView piece) {
        if (!WriteAll(fd, piece, written.Bytes))
            FailWith(errno);
        written.Bytes += piece.size();
        digest.Add(piece);
    });
    written.Digest = digest.Result();
    return written;
}

// Stops the save when the file open at fd, whose stamp is the one read, does not hold what
// was read: where the stamp cannot tell (TFileStamp::Content), the content decides.
void CheckContent(int fd, const TFileStamp& read)
{
    if (!read.Content)
        return;
    TContentDigest digest;
    QByteArray block(qsizetype(1) << 20, Qt::Uninitialized);
    for (qint64 offset = 0;;) {
        const ssize_t n = ::pread(fd, block.data(), size_t(block.size()), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            FailWith(errno);
        if (n == 0)
            break;
        digest.Add(QByteArrayView(block.constData(), qsizetype(n)));
        offset += n;
    }
    if (digest.Result() != *read.Content)
        throw TNotRead{};
}

// Why the file or folder cannot be written, with what would let it be: the owner's rights help
// only where rights are what is missing.
[[noreturn]] void FailNotWritable(int error, uid_t owner)
{
    if (error == EROFS)
        Fail(QStringLiteral("it is on a read-only file system; mount it writable first"));
    if (error == EPERM)
        Fail(QStringLiteral("the file is immutable; remove its immutable attribute first "
                            "(chattr -i)"));
    if (error == EACCES)
        Fail(QStringLiteral("the file is not writable; writing it needs the rights of its "
                            "owner (uid %1): run it as that user or as root")
                 .arg(owner));
    Fail(Reason(error));
}

// Whether the file may be replaced at all: a regular file its owner has not made read-only.
void CheckReplaceable(const TPathTarget& t)
{
    if (!S_ISREG(t.St.st_mode))
        Fail(NotRegularReason(t.St.st_mode) + QStringLiteral(", so it is not replaced"));
    // Root may write anything, and a folder writable by the user allows replacing any file in
    // it; a file its owner made read-only still stays as it is.
    if ((t.St.st_mode & S_IWUSR) == 0)
        Fail(t.St.st_uid == ::geteuid()
                 ? QStringLiteral("the file is read-only; make it writable first")
                 : QStringLiteral("the file is read-only; its owner must make it writable first"));
    if (::faccessat(t.Folder.Get(), t.Name.constData(), W_OK, AT_EACCESS) != 0)
        FailNotWritable(errno, t.St.st_uid);
}

// --- Writing in place

// A folder for the copy of a file written in place: the one TMPDIR names when nobody but the
// process's user or root can put anything there (or it is sticky and theirs), else /var/tmp,
// which unlike /tmp survives a restart.
TFd OpenBackupBase()
{
    auto safe = [](const char* path) {
        TFd fd(OpenAt(AT_FDCWD, path, O_PATH | O_DIRECTORY));
        struct stat st;
        if (fd.Valid() && ::fstat(fd.Get(), &st) == 0 &&
            (st.st_uid == ::geteuid() || st.st_uid == 0) &&
            ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0))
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
        auto failed = [](int error) {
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
        if (FKept)
            return;
        if (FMade)
            (void)::unlinkat(FFolder.Get(), FName.constData(), 0);
        if (!FFolderName.isEmpty())
            (void)::unlinkat(FBase.Get(), FFolderName.constData(), AT_REMOVEDIR);
    }
    TBackupCopy(const TBackupCopy&) = delete;
    TBackupCopy& operator=(const TBackupCopy&) = delete;

    const QString& Path() const { return FPath; }
    void Keep() { FKept = true; }

private:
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
    OutputNoticeLine(QStringLiteral("Writing %1 in place; a copy of its old content is in %2")
                         .arg(QDir::toNativeSeparators(path), copy.Path()));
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

TSaveResult Replace(const QString& path, const TFileStamp& read, const TContentSource& content)
{
    const TPathTarget t = WalkPath(path);
    if (!t.Error.isEmpty())
        Fail(t.Error + OwnerAdvice(t.Errno));
    if (t.Exists)
        CheckReplaceable(t);
    // Every later look compares with t.St, which must be the file that was read.
    if (t.Exists != read.Exists)
        throw TNotRead{};
    if (t.Exists)
        CheckRead(t.St, read);

    RemoveStrayTemporaries(t);
    TTemporary temporary(t);
    if (const int error = temporary.Make()) {
        if ((error == EACCES || error == EPERM) && t.Exists)
            return WriteInPlace(t, path, read, content);
        FailWith(error);
    }
    const TWritten written = WriteContent(temporary.Fd.Get(), content);
    if (!GiveAttributesOf(t, temporary.Fd.Get())) {
        temporary.Fd.Reset();
        return WriteInPlace(t, path, read, content);
    }
    return PutInPlace(t, temporary, read, written);
}

} // namespace SafeFileUnix

using namespace SafeFileUnix;

QString WriteProblem(const QString& path)
{
    const TPathTarget t = WalkPath(path);
    if (!t.Error.isEmpty())
        return QString();
    try {
        if (!t.Exists) {
            // A save makes the file: the folder must allow a new one.
            if (::faccessat(t.Folder.Get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
                Fail(errno == EROFS
                         ? QStringLiteral("it is on a read-only file system; mount it writable "
                                          "first")
                         : QStringLiteral("the folder does not allow a new file (%1)")
                               .arg(Reason(errno)));
            return QString();
        }
        CheckReplaceable(t);
    } catch (const TSaveFailed& failed) {
        return failed.Reason;
    }
    return QString();
}

TSaveResult ReplaceFileContents(const QString& path, const TFileStamp& read,
                                const TContentSource& content)
{
    try {
        TSaveResult result = Replace(path, read, content);
        if (!result.Warning.isEmpty())
            OutputNoticeLine(QStringLiteral("Saved %1, but %2")
                                 .arg(QDir::toNativeSeparators(path), result.Warning));
        return result;
    } catch (const TNotRead&) {
        return TSaveResult();
    } catch (const TSaveFailed& failed) {
        // A save that fails for want of rights, or on a read-only file or file system, is told
        // apart from one that fails for another reason (a full disk).
        throw TError(SaveFailureText(path, failed.Reason),
                     WriteProblem(path).isEmpty() ? TErrorKind::Failed : TErrorKind::NotWritable);
    }
}
