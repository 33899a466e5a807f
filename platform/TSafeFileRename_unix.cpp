// SPDX-License-Identifier: MIT
// The rename that puts a save's new file in the old one's place, on POSIX systems.

#include "platform/TSafeFile_unix.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFileUnix {

// The save once the new file is at the path: its stamp, and the folder synced.
static TSaveResult Placed(const TPathTarget& t, TTemporary& temporary, const TWritten& written)
{
    TSaveResult result;
    result.Saved = true;
    struct stat st;
    if (::fstat(temporary.Fd.Get(), &st) == 0) {
        result.Stamp = StampOf(st);
        result.Stamp.Content = written.Digest;
    } else
        result.Warning =
            QStringLiteral("the new file could not be looked at (%1)").arg(Reason(errno));
    const TFd folder = OpenFolderForReading(t);
    if (!folder.Valid() || ::fsync(folder.Get()) != 0) {
        if (!result.Warning.isEmpty())
            result.Warning += QStringLiteral("; ");
        result.Warning += QStringLiteral("the folder could not be synced (%1), so the new "
                                         "content may not survive a power loss")
                              .arg(Reason(errno));
    }
    return result;
}

#ifdef Q_OS_LINUX
// Exchanges, in one step, the names of the file at the path and the temporary.
static bool ExchangeNames(const TPathTarget& t, const TTemporary& temporary)
{
    return ::renameat2(t.Folder.Get(), temporary.Name().constData(), t.Folder.Get(),
                       t.Name.constData(), RENAME_EXCHANGE) == 0;
}

// Whether the temporary's name leads to the file open at fd.
static bool NamedTemporaryIs(const TPathTarget& t, const TTemporary& temporary, int fd)
{
    struct stat open;
    struct stat named;
    return ::fstat(fd, &open) == 0 &&
           ::fstatat(t.Folder.Get(), temporary.Name().constData(), &named, AT_SYMLINK_NOFOLLOW) ==
               0 &&
           SameFile(open, named);
}

// Puts the displaced file back at the path at once, so that the path holds this save's file
// over another program's change only for that instant, and ends the round: with reason, the
// save fails; without, the next round reads the file again and merges. Another program that
// put a new file at the path between the two exchanges finds it under the temporary's name
// instead of this save's file: that one goes to the path too, and the older file it replaced
// goes with the temporary.
[[noreturn]] static void ExchangeBack(const TPathTarget& t, TTemporary& temporary,
                                      const QString& reason = QString())
{
    auto keep = [&](const QString& what) {
        // What could not be put right stays under the temporary's name, for the user to find.
        const QByteArray kept = temporary.Name();
        temporary.Placed();
        Fail(QStringLiteral("%1 (%2); it is kept as %3")
                 .arg(what, Reason(errno), QString::fromLocal8Bit(kept)));
    };
    if (!ExchangeNames(t, temporary))
        keep(reason.isEmpty() ? QStringLiteral("the file another program wrote while it was "
                                               "saved could not be put back")
                              : reason + QStringLiteral(", and it could not be put back"));
    if (!NamedTemporaryIs(t, temporary, temporary.Fd.Get())) {
        if (!ExchangeNames(t, temporary))
            keep(QStringLiteral("another program kept replacing it while it was saved, and "
                                "its newest file could not be put back"));
        throw TNotRead{};
    }
    if (!reason.isEmpty())
        Fail(reason);
    throw TNotRead{};
}

// After the exchange the new file is at the path, and the one it displaced under the
// temporary's name, where no other program writes. That is the file read, unless another
// program wrote or replaced it after the last look: then it goes back, and the next round
// reads it and merges.
static TSaveResult Exchanged(const TPathTarget& t, TTemporary& temporary, const TFileStamp& read,
                             const TWritten& written)
{
    struct stat seen;
    if (::fstatat(t.Folder.Get(), temporary.Name().constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
        ExchangeBack(t, temporary, Reason(errno));
    if (S_ISLNK(seen.st_mode))
        ExchangeBack(t, temporary,
                     QStringLiteral("it was replaced by a symbolic link while it was written"));
    if (!S_ISREG(seen.st_mode))
        ExchangeBack(t, temporary, NotRegularReason(seen.st_mode));
    const TFd displaced(
        OpenAt(t.Folder.Get(), temporary.Name().constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    if (!displaced.Valid() || ::fstat(displaced.Get(), &st) != 0)
        ExchangeBack(t, temporary, Reason(errno));
    if (!SameFile(st, seen) || !IsReadButForItsChange(displaced.Get(), st, read))
        ExchangeBack(t, temporary);
    const QByteArray name = temporary.Name();
    temporary.Placed();
    if (::unlinkat(t.Folder.Get(), name.constData(), 0) != 0 && errno != ENOENT)
        Fail(QStringLiteral("the file it replaced could not be removed (%1); it is kept as %2")
                 .arg(Reason(errno), QString::fromLocal8Bit(name)));
    return Placed(t, temporary, written);
}
#endif

// The new file takes the old one's place, provided the old one is still exactly the file that
// was read: this last look comes after the new content is written and synced, as late as it
// can. Once the rename is done the save has happened; a failure after it is a warning.
TSaveResult PutInPlace(const TPathTarget& t, TTemporary& temporary, const TFileStamp& read,
                       const TWritten& written)
{
    if (::fsync(temporary.Fd.Get()) != 0)
        FailWith(errno);
    // The rename replaces the name and never follows it; still, only the file whose attributes
    // the new one carries may be replaced, never a link or device put there meanwhile.
    struct stat now;
    if (::fstatat(t.Folder.Get(), t.Name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(now.st_mode))
            Fail(QStringLiteral("it was replaced by a symbolic link while it was written"));
        if (!S_ISREG(now.st_mode))
            Fail(NotRegularReason(now.st_mode));
        if (!t.Exists)
            throw TNotRead{};
        CheckRead(now, read);
        if (read.Content) {
            const TFd file(
                OpenAt(t.Folder.Get(), t.Name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
            struct stat opened;
            if (!file.Valid() || ::fstat(file.Get(), &opened) != 0 || !SameFile(now, opened))
                throw TNotRead{};
            CheckContent(file.Get(), read);
            // Reading takes time in which the file may have been replaced: the name is looked
            // at once more, as close to the rename as it can be.
            if (::fstatat(t.Folder.Get(), t.Name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
                !SameFile(now, opened))
                throw TNotRead{};
            CheckRead(now, read);
        }
    } else if (errno != ENOENT) {
        Fail(Reason(errno));
    } else if (t.Exists) {
        throw TNotRead{};
    }
    int renamed = -1;
#ifdef Q_OS_LINUX
    if (!t.Exists) {
        // Where there was no file, one that another program makes meanwhile is not replaced.
        renamed = ::renameat2(t.Folder.Get(), temporary.Name().constData(), t.Folder.Get(),
                              t.Name.constData(), RENAME_NOREPLACE);
        if (renamed != 0 && errno == EEXIST)
            throw TNotRead{};
        if (renamed != 0 && errno != EINVAL) // EINVAL: a file system without it
            FailWith(errno);
    } else {
        // The exchange leaves the file it displaced where it can still be looked at: a write
        // by another program after the last look is not lost.
        if (ExchangeNames(t, temporary))
            return Exchanged(t, temporary, read, written);
        if (errno == ENOENT) // removed since the last look
            throw TNotRead{};
        // A file system without it is renamed over, as the last look allowed.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            FailWith(errno);
    }
#endif
    if (renamed != 0 && ::renameat(t.Folder.Get(), temporary.Name().constData(), t.Folder.Get(),
                                   t.Name.constData()) != 0)
        FailWith(errno);
    temporary.Placed();
    return Placed(t, temporary, written);
}

} // namespace SafeFileUnix
