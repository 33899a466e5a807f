// SPDX-License-Identifier: MIT
#include "platform/TPathWalk.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

void TFd::Reset(int fd)
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = fd;
}

TFd OpenAt(int folder, const char* name, int flags, mode_t mode)
{
    int fd;
    do
        fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return TFd(fd);
}

QString Reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString NotRegularReason(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder, not a regular file");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a pipe, not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device, not a regular file");
    return QStringLiteral("it is not a regular file");
}

TFileStamp StampOf(const struct stat& st)
{
    TFileStamp stamp;
    stamp.Exists = true;
    stamp.Device = st.st_dev;
    stamp.Inode = st.st_ino;
    stamp.Size = st.st_size;
    stamp.ModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.ChangedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

namespace {

// As many links as the system itself follows in one path.
constexpr int MaxLinkHops = 40;

// Whether the last component of a path is a name, not "", "." or "..".
bool EndsInName(const QByteArray& path)
{
    const QByteArray last = path.mid(path.lastIndexOf('/') + 1);
    return !last.isEmpty() && last != "." && last != "..";
}

// The owner of a folder can put anything into it. A step from a folder of an ordinary user
// (neither root nor the process's user) to something of another user is therefore one the
// folder's owner may have arranged, to lead a privileged process where that user may not go.
bool UnsafeStep(const struct stat& from, const struct stat& to)
{
    return from.st_uid != 0 && from.st_uid != ::geteuid() && from.st_uid != to.st_uid;
}

QString UnsafeStepReason(const QByteArray& name, const struct stat& from, const struct stat& to)
{
    return QStringLiteral("the path leads from a folder of one user (uid %1) through \"%2\" to "
                          "something of another user (uid %3), which the tweaker does not follow")
        .arg(from.st_uid)
        .arg(QFile::decodeName(name))
        .arg(to.st_uid);
}

// The components of a path, in order; "" and "." are no steps.
QList<QByteArray> Components(const QByteArray& path)
{
    QList<QByteArray> parts;
    for (const QByteArray& part : path.split('/'))
        if (!part.isEmpty() && part != ".")
            parts.append(part);
    return parts;
}

} // namespace

TPathTarget WalkPath(const QString& path)
{
    TPathTarget t;
    auto failed = [&t](int error, const QString& text = QString()) {
        t.Errno = error;
        t.Error = text.isEmpty() ? Reason(error) : text;
        return std::move(t);
    };
    auto refused = [&t](const QString& text) {
        t.Refused = true;
        t.Error = text;
        return std::move(t);
    };
    const QByteArray encoded = QFile::encodeName(path);
    if (!EndsInName(encoded))
        return failed(0, QStringLiteral("the path names no file"));

    auto openRoot = [](bool absolute) {
        return OpenAt(AT_FDCWD, absolute ? "/" : ".", O_PATH | O_DIRECTORY);
    };
    TFd folder = openRoot(encoded.startsWith('/'));
    struct stat folderSt;
    if (!folder.Valid() || ::fstat(folder.Get(), &folderSt) != 0)
        return failed(errno);

    // Steps into the folder name: opened without following, so a link put there since it was
    // looked at fails here, and only where the step is a safe one. 0 when done, an errno, or -1
    // with the refusal's reason.
    QString refusal;
    auto enter = [&](const QByteArray& name, QString& reason) {
        TFd next(OpenAt(folder.Get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW));
        struct stat nextSt;
        if (!next.Valid() || ::fstat(next.Get(), &nextSt) != 0)
            return errno;
        if (UnsafeStep(folderSt, nextSt)) {
            reason = UnsafeStepReason(name, folderSt, nextSt);
            return -1;
        }
        folder = std::move(next);
        folderSt = nextSt;
        return 0;
    };

    QList<QByteArray> todo = Components(encoded);
    int hops = 0;
    // Whether the last component now in hand came from a link that took the path's last place.
    bool lastFromLink = false;
    while (!todo.isEmpty()) {
        const QByteArray part = todo.takeFirst();
        const bool last = todo.isEmpty();
        if (part == "..") {
            if (const int error = enter(part, refusal))
                return error < 0 ? refused(refusal) : failed(error);
            continue;
        }
        struct stat st;
        if (::fstatat(folder.Get(), part.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            if (error == ENOENT && last && !lastFromLink) {
                t.Folder = std::move(folder);
                t.Name = part;
                return t;
            }
            if (error == ENOENT)
                return failed(error, last ? QStringLiteral("it is a symbolic link to a file that "
                                                           "does not exist")
                                          : QStringLiteral("its folder does not exist"));
            return failed(error);
        }
        if (S_ISLNK(st.st_mode)) {
            if (st.st_uid != ::geteuid() && st.st_uid != 0)
                return refused(
                    QStringLiteral("%1 is a symbolic link that belongs to another "
                                   "user (uid %2), and the tweaker follows only links "
                                   "of its own user or of root")
                        .arg(last
                                 ? QStringLiteral("it")
                                 : QStringLiteral("\"%1\" on its way").arg(QFile::decodeName(part)))
                        .arg(st.st_uid));
            if (UnsafeStep(folderSt, st))
                return refused(UnsafeStepReason(part, folderSt, st));
            if (++hops > MaxLinkHops)
                return failed(ELOOP);
            QByteArray target(qsizetype(st.st_size) + 1, Qt::Uninitialized);
            const ssize_t length =
                ::readlinkat(folder.Get(), part.constData(), target.data(), size_t(target.size()));
            if (length < 0)
                return failed(errno);
            if (length >= target.size())
                return failed(0, QStringLiteral("the link changed while it was read"));
            target.truncate(length);
            if (last && !EndsInName(target))
                return failed(0, QStringLiteral("the link names no file"));
            if (target.startsWith('/')) {
                folder = openRoot(true);
                if (!folder.Valid() || ::fstat(folder.Get(), &folderSt) != 0)
                    return failed(errno);
            }
            todo = Components(target) + todo;
            lastFromLink = last;
            continue;
        }
        if (last) {
            // The file itself may belong to someone other than its folder's owner: that owner
            // could put any content of their own there anyway, and a save replaces the name in
            // the folder, never the file elsewhere. Only a file with further names may be
            // another user's file, linked in from elsewhere (where the system allows that).
            if (UnsafeStep(folderSt, st) && st.st_nlink > 1)
                return refused(QStringLiteral("it is a file of another user (uid %1) with further "
                                              "names, in a folder of uid %2, which the tweaker "
                                              "does not follow")
                                   .arg(st.st_uid)
                                   .arg(folderSt.st_uid));
            t.Folder = std::move(folder);
            t.Name = part;
            t.Exists = true;
            t.St = st;
            return t;
        }
        if (!S_ISDIR(st.st_mode))
            return failed(ENOTDIR);
        if (const int error = enter(part, refusal))
            return error < 0 ? refused(refusal) : failed(error);
    }
    return failed(0, QStringLiteral("the path names no file"));
}

TFd OpenFolderForReading(const TPathTarget& target)
{
    return OpenAt(target.Folder.Get(), ".", O_RDONLY | O_DIRECTORY);
}
