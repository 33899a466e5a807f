// SPDX-License-Identifier: MIT
// The rename that puts a save's new file in the old one's place, on POSIX systems.

#include "platform/TSafeFile_unix.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFileUnix {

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
    // Where there was no file, one that another program makes meanwhile is not replaced.
    if (!t.Exists) {
        renamed = ::renameat2(t.Folder.Get(), temporary.Name().constData(), t.Folder.Get(),
                              t.Name.constData(), RENAME_NOREPLACE);
        if (renamed != 0 && errno == EEXIST)
            throw TNotRead{};
        if (renamed != 0 && errno != EINVAL) // EINVAL: a file system without it
            FailWith(errno);
    }
#endif
    if (renamed != 0 && ::renameat(t.Folder.Get(), temporary.Name().constData(), t.Folder.Get(),
                                   t.Name.constData()) != 0)
        FailWith(errno);
    temporary.Placed();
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

} // namespace SafeFileUnix
