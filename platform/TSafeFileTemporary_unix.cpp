// SPDX-License-Identifier: MIT
// The temporary file of a save on POSIX systems, and those that killed saves left behind.

#include "platform/TSafeFile_unix.h"

#include <QFile>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFileUnix {

// Saves older than this that left their temporary file behind are over: they were killed.
constexpr time_t StrayAge = 60;
// How many names of the folder a save looks at, and how many of its own leftovers, at most:
// a folder someone filled with look-alikes costs every save little.
constexpr int MaxFolderEntries = 100000;
constexpr int MaxStrayCandidates = 100;

QByteArray TemporaryPrefixOf(const QByteArray& name)
{
    return QFile::encodeName(TemporaryFilePrefix(QFile::decodeName(name)));
}

// Removes temporary files that earlier saves of this file left behind when they were killed:
// only regular files of the process's user, a minute old and unlocked (a running save holds
// the lock on its own).
void RemoveStrayTemporaries(const TPathTarget& t)
{
    const QByteArray prefix = TemporaryPrefixOf(t.Name);
    TFd list = OpenFolderForReading(t);
    DIR* folder = list.Valid() ? ::fdopendir(list.Get()) : nullptr;
    if (!folder)
        return;
    (void)list.Release(); // the stream owns it now
    const time_t now = ::time(nullptr);
    int entries = 0;
    int candidates = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (++entries > MaxFolderEntries || candidates >= MaxStrayCandidates)
            break;
        if (std::strncmp(entry->d_name, prefix.constData(), size_t(prefix.size())) != 0)
            continue;
        // Only the user's own count towards the bound: look-alikes of another user in a shared
        // folder must not keep this user's leftovers, each a full copy of the file, for ever.
        struct stat st;
        if (::fstatat(t.Folder.Get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        ++candidates;
        if (now - st.st_mtime < StrayAge)
            continue;
        const TFd fd(OpenAt(t.Folder.Get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
        struct stat opened;
        if (fd.Valid() && ::fstat(fd.Get(), &opened) == 0 && SameFile(st, opened) &&
            ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0)
            (void)::unlinkat(t.Folder.Get(), entry->d_name, 0);
    }
    ::closedir(folder);
}

} // namespace SafeFileUnix
