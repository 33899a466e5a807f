// SPDX-License-Identifier: MIT
// The owner, mode and attributes a save on POSIX systems gives the new file.

#include "platform/TSafeFile_unix.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/xattr.h>
#endif

namespace SafeFileUnix {

// Copies the extended attributes, access control lists among them, of the file open at from
// onto the file open at to. False where the process may not set one of them.
bool CopyAttributes(int from, int to)
{
#ifdef Q_OS_LINUX
    QByteArray names;
    for (;;) {
        const ssize_t size = ::flistxattr(from, nullptr, 0);
        if (size < 0 && (errno == ENOTSUP))
            return true;
        if (size < 0)
            FailWith(errno);
        names.resize(size);
        const ssize_t got = ::flistxattr(from, names.data(), size_t(names.size()));
        if (got >= 0) {
            names.truncate(got);
            break;
        }
        if (errno != ERANGE)
            FailWith(errno);
    }
    for (const QByteArray& name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        QByteArray value;
        ssize_t got = -1;
        do {
            const ssize_t size = ::fgetxattr(from, name.constData(), nullptr, 0);
            if (size < 0 && errno == ENODATA)
                break; // removed since it was listed
            if (size < 0)
                FailWith(errno);
            value.resize(size);
            got = ::fgetxattr(from, name.constData(), value.data(), size_t(value.size()));
            if (got < 0 && errno != ERANGE && errno != ENODATA)
                FailWith(errno);
        } while (got < 0 && errno == ERANGE);
        if (got < 0)
            continue;
        if (::fsetxattr(to, name.constData(), value.constData(), size_t(got), 0) != 0) {
            if (errno == EPERM || errno == EACCES)
                return false;
            FailWith(errno);
        }
    }
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
#endif
    return true;
}

// The process's file mode mask, read without changing it where the system tells it: threads
// of the process (the window's loader, Qt's own) may make files meanwhile, and would make them
// with no mask at all. Elsewhere the mask is swapped for the strictest one for that instant.
mode_t CurrentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line; !(line = status.readLine()).isEmpty();) {
            if (!line.startsWith("Umask:"))
                continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok && mask <= 0777)
                return mode_t(mask);
            break;
        }
    }
    const mode_t mask = ::umask(0777);
    (void)::umask(mask);
    return mask;
}

// Gives the new file exactly the old one's owner, group, mode and extended attributes, taken
// from the old file as it was found, and nothing the folder would pass on to a new file. A new
// settings file gets the mode any new file gets. False where the process may not set the owner
// or an attribute.
bool GiveAttributesOf(const TPathTarget& t, int to)
{
    if (!t.Exists) {
        if (::fchmod(to, 0666 & ~CurrentUmask()) != 0)
            FailWith(errno);
        return true;
    }
    const TFd from(OpenAt(t.Folder.Get(), t.Name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    if (!from.Valid() || ::fstat(from.Get(), &st) != 0)
        FailWith(errno);
    CheckRead(st, StampOf(t.St));
#ifdef Q_OS_LINUX
    // An access list inherited from the folder's default one goes; the old file's own, if any,
    // comes with its other attributes.
    if (::fremovexattr(to, "system.posix_acl_access") != 0 && errno != ENODATA && errno != ENOTSUP)
        FailWith(errno);
#endif
    if (::fchown(to, st.st_uid, st.st_gid) != 0) {
        if (errno == EPERM)
            return false;
        FailWith(errno);
    }
    if (!CopyAttributes(from.Get(), to))
        return false;
    // Last: setting the owner clears the set-id bits, and an access list sets the group bits.
    if (::fchmod(to, st.st_mode & 07777) != 0)
        FailWith(errno);
    return true;
}

} // namespace SafeFileUnix
