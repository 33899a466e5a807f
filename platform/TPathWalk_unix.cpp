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

// One walk along a path, a member per step. A step returns whether the walk goes on; the one
// that ends it has filled the target: found, failed or refused.
class TPathWalker
{
public:
    TPathTarget Walk(const QByteArray& path);

private:
    bool Fail(int error, const QString& text = QString());
    bool Refuse(const QString& text);
    bool OpenRoot(bool absolute);
    bool Step();
    bool Enter(const QByteArray& name);
    bool FollowLink(const QByteArray& name, const struct stat& st, bool last);
    bool Arrive(const QByteArray& name, const struct stat* st);

    TPathTarget FTarget;
    // The folder reached so far.
    TFd FFolder;
    struct stat FFolderSt = {};
    QList<QByteArray> FTodo;
    int FHops = 0;
    // Whether the last component now in hand came from a link that took the path's last place.
    bool FLastFromLink = false;
};

TPathTarget TPathWalker::Walk(const QByteArray& path)
{
    if (!EndsInName(path))
        Fail(0, QStringLiteral("the path names no file"));
    else if (OpenRoot(path.startsWith('/'))) {
        FTodo = Components(path);
        while (Step()) {
        }
    }
    return std::move(FTarget);
}

bool TPathWalker::Fail(int error, const QString& text)
{
    FTarget.Errno = error;
    FTarget.Error = text.isEmpty() ? Reason(error) : text;
    return false;
}

bool TPathWalker::Refuse(const QString& text)
{
    FTarget.Refused = true;
    FTarget.Error = text;
    return false;
}

bool TPathWalker::OpenRoot(bool absolute)
{
    FFolder = OpenAt(AT_FDCWD, absolute ? "/" : ".", O_PATH | O_DIRECTORY);
    if (!FFolder.Valid() || ::fstat(FFolder.Get(), &FFolderSt) != 0)
        return Fail(errno);
    return true;
}

// Takes the next component: a folder to enter, a link to follow, or the file's place.
bool TPathWalker::Step()
{
    if (FTodo.isEmpty())
        return Fail(0, QStringLiteral("the path names no file"));
    const QByteArray part = FTodo.takeFirst();
    const bool last = FTodo.isEmpty();
    if (part == "..")
        return Enter(part);
    struct stat st;
    if (::fstatat(FFolder.Get(), part.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (error == ENOENT && last && !FLastFromLink)
            return Arrive(part, nullptr);
        if (error == ENOENT)
            return Fail(error, last ? QStringLiteral("it is a symbolic link to a file that does "
                                                     "not exist")
                                    : QStringLiteral("its folder does not exist"));
        return Fail(error);
    }
    if (S_ISLNK(st.st_mode))
        return FollowLink(part, st, last);
    if (last)
        return Arrive(part, &st);
    if (!S_ISDIR(st.st_mode))
        return Fail(ENOTDIR);
    return Enter(part);
}

// Steps into the folder name: opened without following, so a link put there since it was
// looked at fails here, and only where the step is a safe one.
bool TPathWalker::Enter(const QByteArray& name)
{
    TFd next(OpenAt(FFolder.Get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW));
    struct stat nextSt;
    if (!next.Valid() || ::fstat(next.Get(), &nextSt) != 0)
        return Fail(errno);
    if (UnsafeStep(FFolderSt, nextSt))
        return Refuse(UnsafeStepReason(name, FFolderSt, nextSt));
    FFolder = std::move(next);
    FFolderSt = nextSt;
    return true;
}

// Puts the link's target in place of the link, where the link is one the walk follows.
bool TPathWalker::FollowLink(const QByteArray& name, const struct stat& st, bool last)
{
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return Refuse(
            QStringLiteral("%1 is a symbolic link that belongs to another user (uid %2), and the "
                           "tweaker follows only links of its own user or of root")
                .arg(last ? QStringLiteral("it")
                          : QStringLiteral("\"%1\" on its way").arg(QFile::decodeName(name)))
                .arg(st.st_uid));
    if (UnsafeStep(FFolderSt, st))
        return Refuse(UnsafeStepReason(name, FFolderSt, st));
    if (++FHops > MaxLinkHops)
        return Fail(ELOOP);
    QByteArray target(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    const ssize_t length =
        ::readlinkat(FFolder.Get(), name.constData(), target.data(), size_t(target.size()));
    if (length < 0)
        return Fail(errno);
    if (length >= target.size())
        return Fail(0, QStringLiteral("the link changed while it was read"));
    target.truncate(length);
    if (last && !EndsInName(target))
        return Fail(0, QStringLiteral("the link names no file"));
    if (target.startsWith('/') && !OpenRoot(true))
        return false;
    FTodo = Components(target) + FTodo;
    FLastFromLink = last;
    return true;
}

// The file's place: the folder reached and the name, with what is there (st null: nothing).
bool TPathWalker::Arrive(const QByteArray& name, const struct stat* st)
{
    // The file itself may belong to someone other than its folder's owner: that owner could
    // put any content of their own there anyway, and a save replaces the name in the folder,
    // never the file elsewhere. Only a file with further names may be another user's file,
    // linked in from elsewhere (where the system allows that).
    if (st && UnsafeStep(FFolderSt, *st) && st->st_nlink > 1)
        return Refuse(QStringLiteral("it is a file of another user (uid %1) with further names, "
                                     "in a folder of uid %2, which the tweaker does not follow")
                          .arg(st->st_uid)
                          .arg(FFolderSt.st_uid));
    FTarget.Folder = std::move(FFolder);
    FTarget.Name = name;
    FTarget.Exists = st != nullptr;
    if (st)
        FTarget.St = *st;
    return false;
}

} // namespace

TPathTarget WalkPath(const QString& path)
{
    return TPathWalker().Walk(QFile::encodeName(path));
}

TFd OpenFolderForReading(const TPathTarget& target)
{
    return OpenAt(target.Folder.Get(), ".", O_RDONLY | O_DIRECTORY);
}
