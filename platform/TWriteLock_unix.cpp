// SPDX-License-Identifier: MIT
#include "platform/TWriteLock.h"

#include "platform/TDebugOutput.h"
#include "platform/TError.h"
#include "platform/TPathWalk.h"
#include "platform/TSafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The lock is taken on a file that only writers can open: anybody who could open it could also
// hold it, and a lock on the folder or on the settings file itself can be held by anybody who
// may read them, stopping every save.
QByteArray LockNameOf(const QByteArray& name)
{
    return '.' + name + ".trevona-lock";
}

qint64 MonotonicMs()
{
    timespec now{};
    (void)::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The process that holds a lock on the file open at fd, as /proc/locks names it; 0 when the
// system does not say.
qint64 LockHolder(int fd)
{
    struct stat st;
    QFile locks(QStringLiteral("/proc/locks"));
    if (::fstat(fd, &st) != 0 || !locks.open(QIODevice::ReadOnly))
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
    const QByteArray id = QByteArray::number(uint(major(st.st_dev)), 16).rightJustified(2, '0') +
                          ':' +
                          QByteArray::number(uint(minor(st.st_dev)), 16).rightJustified(2, '0') +
                          ':' + QByteArray::number(quint64(st.st_ino));
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 5 && fields[1] != "->" && fields[5] == id)
            return fields[4].toLongLong();
    }
    return 0;
}

// Why the lock file open at fd may not serve as the lock; empty when it may. Only a file as a
// save makes it is taken: a regular, empty file with no other name, of the process's user,
// root or the settings file's owner (or its group, where the group writes the settings), that
// nobody else may open. Anything else at the name is what someone who may write the folder put
// there: a file of theirs would let them hold every save up, and a file linked or renamed there
// from elsewhere is not the tweaker's to use.
QString LockFileProblem(const TPathTarget& t, const struct stat& st, bool groupWrites)
{
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("is a folder");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("is a pipe");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("is not a regular file");
    if (st.st_nlink != 1)
        return QStringLiteral("has other names (hard links)");
    if (st.st_size != 0)
        return QStringLiteral("is not empty, as no lock file of the tweaker is");
    const uid_t me = ::geteuid();
    const uid_t owner = t.Exists ? t.St.st_uid : me;
    const bool trusted = st.st_uid == me || st.st_uid == 0 || st.st_uid == owner ||
                         (groupWrites && st.st_gid == t.St.st_gid && (st.st_mode & S_IWGRP));
    if (!trusted)
        return QStringLiteral("belongs to another user (uid %1)").arg(st.st_uid);
    if ((st.st_mode & S_IRWXO) != 0 || ((st.st_mode & S_IRWXG) != 0 && !groupWrites))
        return QStringLiteral("may be opened by users who cannot write the settings");
    return QString();
}

// Opens the lock file beside the settings file, making it where it is missing. Owner and mode
// are given only to a file this process has just made: the one at the name may be any file
// that someone who may write the folder renamed there, root's own among them. A lock file the
// process made belongs to the settings file's owner and group, so that they can take it when
// they save; others have no rights, and the group only when it may write the settings file.
// An invalid descriptor, with errno set, when there is no lock file and the folder allows no
// new one.
TFd OpenLockFile(const TPathTarget& t, const QString& path, const QString& lockPath)
{
    const bool groupWrites = t.Exists && (t.St.st_mode & S_IWGRP) != 0;
    const mode_t mode = groupWrites ? 0660 : 0600;
    const QByteArray name = LockNameOf(t.Name);
    auto refuse = [&](const QString& why) {
        throw TError(SaveFailureText(path, QStringLiteral("the writers' lock %1 %2; remove it")
                                               .arg(QDir::toNativeSeparators(lockPath), why)),
                     TErrorKind::Locked);
    };
    // A lock file made while another user owned the settings file (root, before a chown) stays
    // theirs: only its maker may give it away, and the save never changes an existing one. Its
    // new owner, who may remove it, is told exactly that; a new one is then made for them.
    auto refuseForeign = [&](int error) {
        struct stat st;
        const uid_t me = ::geteuid();
        if (t.Exists && t.St.st_uid == me &&
            ::fstatat(t.Folder.Get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid != me &&
            ::faccessat(t.Folder.Get(), ".", W_OK | X_OK, AT_EACCESS) == 0)
            throw TError(
                SaveFailureText(
                    path, QStringLiteral("the writers' lock %1 belongs to uid %2, not to the "
                                         "settings file's owner (uid %3), and cannot be opened "
                                         "(%4), as one made before the settings file changed "
                                         "owner does. When no other save is running, remove it "
                                         "and save again: the save then makes one of your own")
                              .arg(QDir::toNativeSeparators(lockPath))
                              .arg(st.st_uid)
                              .arg(me)
                              .arg(Reason(error))),
                TErrorKind::Locked);
        refuse(QStringLiteral("cannot be opened (%1)").arg(Reason(error)));
    };
    // A lock file removed between the two opens is made again; a folder where that keeps
    // happening is refused.
    for (int tries = 0; tries < 10; ++tries) {
        TFd fd(OpenAt(t.Folder.Get(), name.constData(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, mode));
        if (fd.Valid()) {
            struct stat made;
            if (::fstat(fd.Get(), &made) != 0)
                throw TError(SaveFailureText(path, Reason(errno)));
            if (t.Exists && ::geteuid() == 0 &&
                (made.st_uid != t.St.st_uid || made.st_gid != t.St.st_gid))
                (void)::fchown(fd.Get(), t.St.st_uid, t.St.st_gid);
            if ((made.st_mode & 07777) != mode) // the mask may have taken the group's bits away
                (void)::fchmod(fd.Get(), mode);
            return fd;
        }
        if (errno != EEXIST)
            return fd;
        fd = OpenAt(t.Folder.Get(), name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK);
        if (!fd.Valid()) {
            if (errno == ENOENT)
                continue;
            if (errno == EROFS)
                return fd; // nothing can be saved there, and the save says why
            if (errno == ELOOP)
                refuse(QStringLiteral("is a symbolic link"));
            if (errno == EISDIR)
                refuse(QStringLiteral("is a folder"));
            if (errno == ENXIO)
                refuse(QStringLiteral("is a device or socket"));
            if (errno == EACCES || errno == EPERM)
                refuseForeign(errno);
            refuse(QStringLiteral("cannot be opened (%1)").arg(Reason(errno)));
        }
        struct stat st;
        if (::fstat(fd.Get(), &st) != 0)
            throw TError(SaveFailureText(path, Reason(errno)));
        if (const QString problem = LockFileProblem(t, st, groupWrites); !problem.isEmpty())
            refuse(problem);
        return fd;
    }
    refuse(QStringLiteral("keeps disappearing"));
    return TFd();
}

} // namespace

TWriteLock::TWriteLock(const QString& path)
{
    const TPathTarget target = WalkPath(path);
    if (!target.Folder.Valid())
        return; // the save reports why the path cannot be used
    const QString lockPath =
        QFileInfo(path).dir().filePath(QFile::decodeName(LockNameOf(target.Name)));
    TFd lock = OpenLockFile(target, path, lockPath);
    QString locked = lockPath;
    if (!lock.Valid()) {
        const int error = errno;
        // A folder that allows no new file, and holds no lock file, is written in place, by a
        // user who may write the settings file: that file is then what writers lock. Whoever
        // can write neither cannot save at all, and the save says why.
        lock = OpenAt(target.Folder.Get(), target.Name.constData(),
                      O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
        locked = path;
        if (!lock.Valid()) {
            if (error == EACCES || error == EPERM || error == EROFS)
                return;
            throw TError(
                SaveFailureText(path, QStringLiteral("the writers' lock %1 could not be made (%2)")
                                          .arg(QDir::toNativeSeparators(lockPath), Reason(error))));
        }
    }
    // Measured on a clock that only moves forward, whatever the pauses cost: a burst of writers
    // each get their turn as long as each save is short.
    const qint64 deadline = MonotonicMs() + WaitMs;
    long pauseUs = 500;
    for (;;) {
        if (::flock(lock.Get(), LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno != EWOULDBLOCK && errno != EINTR)
            throw TError(
                SaveFailureText(path, QStringLiteral("the writers' lock %1 could not be "
                                                     "taken (%2)")
                                          .arg(QDir::toNativeSeparators(locked), Reason(errno))));
        if (MonotonicMs() >= deadline)
            throw HeldTooLong(path, locked, LockHolder(lock.Get()));
        Waited(path, int(MonotonicMs() - (deadline - WaitMs)));
        const timespec pause = {0, pauseUs * 1000};
        (void)::nanosleep(&pause, nullptr);
        pauseUs = qMin(pauseUs * 2, 20000L);
    }
    FHandle = lock.Release();
}

TWriteLock::~TWriteLock()
{
    // Closing the descriptor releases the lock.
    const TFd lock(FHandle);
}
