// SPDX-License-Identifier: MIT
// Reading and saving the settings file on POSIX systems. A save has three steps: make a
// temporary file beside the old one and write the content to it, give it the old file's owner,
// mode and attributes, and put it in the old one's place. Where the folder allows no new file,
// or the owner cannot be kept, the file is written in place after a copy was put aside.
//
// The steps live in files of their own (TSafeFile_unix.h): the read, the temporary file and
// the leftovers of killed saves, the attributes, the rename, the write in place; here are the
// checks they share and the order of the steps.
//
// Every step reports a failure one way: it throws TSaveFailed with the reason, which the public
// functions turn into the one error of the tweaker, naming the file. A step that finds the file
// is no longer the one whose content the caller read throws TNotRead: that is no failure, but
// the caller's turn to read the newer file and save again.

#include "platform/TSafeFile_unix.h"
#include "platform/TSafeFile.h"

#include "platform/TDebugOutput.h"
#include "platform/TError.h"
#include "platform/TPathWalk.h"

#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Whether the file open at fd, whose stamp is the one read, holds what was read: where the
// stamp cannot tell (TFileStamp::Content), the content decides.
static bool HoldsContent(int fd, const TFileStamp& read)
{
    if (!read.Content)
        return true;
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
    return digest.Result() == *read.Content;
}

// Stops the save when the file open at fd, whose stamp is the one read, does not hold what
// was read.
void CheckContent(int fd, const TFileStamp& read)
{
    if (!HoldsContent(fd, read))
        throw TNotRead{};
}

// Whether the file open at fd, with the status st, is the one read, though its status-change
// time moved: the same file, size and modification time, and where the stamp cannot tell, the
// same content. An exchange of names moves the status-change time of both files by itself.
bool IsReadButForItsChange(int fd, const struct stat& st, const TFileStamp& read)
{
    const TFileStamp now = StampOf(st);
    return read.Exists && now.Device == read.Device && now.Inode == read.Inode &&
           now.Size == read.Size && now.ModifiedNs == read.ModifiedNs && HoldsContent(fd, read);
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
