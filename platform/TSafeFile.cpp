#include "platform/TSafeFile.h"

#include "platform/TDebugOutput.h"
#include "platform/TError.h"
#include "platform/TMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/xattr.h>
#endif
#else
#include <QSaveFile>
#endif

namespace {

QString FailureText(const QString& path, const QString& reason)
{
    return QStringLiteral("Cannot save %1: %2").arg(QDir::toNativeSeparators(path), reason);
}

} // namespace

QString TemporaryFilePrefix(const QString& path)
{
    return QLatin1Char('.') + QFileInfo(path).fileName() + QStringLiteral(".trevona-save-");
}

#ifdef Q_OS_UNIX

namespace {

// The system's text for an error.
QString Reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What to do where a save lacks a permission.
QString OwnerAdvice(int error)
{
    return error == EACCES || error == EPERM
               ? QStringLiteral("; writing the file needs the rights of its owner")
               : QString();
}

// The system's text for an error of a save, with what to do where a permission is missing.
QString SaveReason(int error)
{
    return Reason(error) + OwnerAdvice(error);
}

// A file descriptor that closes itself.
class TFd
{
public:
    TFd() = default;
    explicit TFd(int fd) : FFd(fd) {}
    TFd(TFd&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
    TFd& operator=(TFd&& other) noexcept
    {
        Reset(std::exchange(other.FFd, -1));
        return *this;
    }
    ~TFd() { Reset(); }
    void Reset(int fd = -1)
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = fd;
    }
    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }

private:
    int FFd = -1;
};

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

// Splits an encoded path into its folder and its last component.
std::pair<QByteArray, QByteArray> SplitPath(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {QByteArray("."), path};
    return {slash == 0 ? QByteArray("/") : path.left(slash), path.mid(slash + 1)};
}

// Where a path leads: an open folder and a name in it. Links are followed only when they
// belong to the process's user or to root; every later step works on the folder descriptor and
// the name, so the folder cannot be swapped underneath.
struct TTarget
{
    TFd Folder;
    QByteArray Name;
    bool Exists = false;
    struct stat St = {};
    // Why the path cannot be used; empty when it can.
    QString Error;
    // The system's error behind Error, where there is one.
    int Errno = 0;
    // A link the tweaker will not follow.
    bool Refused = false;
};

TTarget Resolve(const QString& path)
{
    TTarget t;
    auto failed = [&t](int error) {
        t.Error = Reason(error);
        t.Errno = error;
    };
    auto [folder, name] = SplitPath(QFile::encodeName(path));
    if (name.isEmpty() || name == "." || name == "..") {
        t.Error = QStringLiteral("the path names no file");
        return t;
    }
    t.Folder = TFd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!t.Folder.Valid()) {
        failed(errno);
        if (t.Errno == ENOENT)
            t.Error = QStringLiteral("its folder does not exist");
        return t;
    }
    t.Name = name;
    for (int hops = 0;; ++hops) {
        if (::fstatat(t.Folder.Get(), t.Name.constData(), &t.St, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            if (error == ENOENT && hops == 0)
                return t;
            failed(error);
            if (error == ENOENT)
                t.Error = QStringLiteral("it is a symbolic link to a file that does not exist");
            return t;
        }
        if (!S_ISLNK(t.St.st_mode)) {
            t.Exists = true;
            return t;
        }
        if (t.St.st_uid != ::geteuid() && t.St.st_uid != 0) {
            t.Error = QStringLiteral("it is a symbolic link that belongs to another user "
                                     "(uid %1), and the tweaker follows only links of its own "
                                     "user or of root")
                          .arg(t.St.st_uid);
            t.Refused = true;
            return t;
        }
        if (hops >= 40) {
            failed(ELOOP);
            return t;
        }
        QByteArray target(qsizetype(t.St.st_size) + 1, Qt::Uninitialized);
        const ssize_t length =
            ::readlinkat(t.Folder.Get(), t.Name.constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size()) {
            if (length < 0)
                failed(errno);
            else
                t.Error = QStringLiteral("the link changed while read");
            return t;
        }
        target.truncate(length);
        auto [nextFolder, nextName] = SplitPath(target);
        TFd next(
            ::openat(t.Folder.Get(), nextFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!next.Valid() || nextName.isEmpty()) {
            if (next.Valid())
                t.Error = QStringLiteral("the link names no file");
            else
                failed(errno);
            return t;
        }
        t.Folder = std::move(next);
        t.Name = nextName;
    }
}

// A write that failed, with its errno; it unwinds through the content source.
struct TWriteFailed
{
    int Error;
};

// Reads until the end of the file; false with errno set when a read fails.
bool ReadAll(int fd, QByteArray& bytes, qint64 expected)
{
    bytes.reserve(qsizetype(expected) + 1);
    PrefaultMemory(bytes.constData(), size_t(expected));
    for (;;) {
        if (bytes.size() == bytes.capacity())
            bytes.reserve(bytes.capacity() * 2);
        const qsizetype room = bytes.capacity() - bytes.size();
        const qsizetype start = bytes.size();
        bytes.resize(start + room);
        const ssize_t n = ::read(fd, bytes.data() + start, size_t(room));
        bytes.resize(start + qMax<ssize_t>(n, 0));
        if (n == 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// Writes all of data at offset (or at the file position when offset is -1); false with errno
// set when that fails. A write may come up short on a full disk without an error: the rest is
// written again, and that write reports the system's reason.
bool WriteAll(int fd, QByteArrayView data, qint64 offset = -1)
{
    for (qsizetype done = 0; done < data.size();) {
        const size_t length = size_t(qMin<qsizetype>(data.size() - done, 1 << 30));
        const ssize_t n = offset < 0
                              ? ::write(fd, data.constData() + done, length)
                              : ::pwrite(fd, data.constData() + done, length, off_t(offset + done));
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

// Copies the extended attributes of the file open at from onto the file open at to; access
// control lists are the attribute system.posix_acl_access. What cannot be copied is logged.
void CopyAttributes(int from, int to, const QString& path)
{
#ifdef Q_OS_LINUX
    const ssize_t listSize = ::flistxattr(from, nullptr, 0);
    if (listSize <= 0)
        return; // none, or attributes not supported here
    QByteArray names(listSize, Qt::Uninitialized);
    const ssize_t got = ::flistxattr(from, names.data(), size_t(names.size()));
    if (got < 0) {
        OutputDebugLine(QStringLiteral("Could not keep the extended attributes of %1: %2")
                            .arg(path, Reason(errno)));
        return;
    }
    names.truncate(got);
    for (const QByteArray& name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        const ssize_t size = ::fgetxattr(from, name.constData(), nullptr, 0);
        QByteArray value(qMax<ssize_t>(size, 0), Qt::Uninitialized);
        const ssize_t read =
            size < 0 ? -1 : ::fgetxattr(from, name.constData(), value.data(), size_t(size));
        if (read < 0 || ::fsetxattr(to, name.constData(), value.constData(), size_t(read), 0) != 0)
            OutputDebugLine(QStringLiteral("Could not keep the extended attribute %1 of %2: %3")
                                .arg(QString::fromUtf8(name), path, Reason(errno)));
    }
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
    Q_UNUSED(path);
#endif
}

// Removes temporary files that earlier saves of this file left behind when they were killed.
// A running save holds a lock on its temporary file, so only abandoned ones are removed.
void RemoveStrayTemporaries(const TTarget& t, const QString& path)
{
    const QByteArray prefix = QFile::encodeName(TemporaryFilePrefix(path));
    const int listFd = ::openat(t.Folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR* folder = ::fdopendir(listFd);
    if (!folder) {
        ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(folder)) {
        if (std::strncmp(entry->d_name, prefix.constData(), size_t(prefix.size())) != 0)
            continue;
        const TFd fd(::openat(t.Folder.Get(), entry->d_name,
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st;
        if (fd.Valid() && ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(t.Folder.Get(), entry->d_name, 0);
    }
    ::closedir(folder);
}

// A private folder for the copy of a file written in place: the one TMPDIR names, else
// /var/tmp, which unlike /tmp survives a restart.
QString BackupBase()
{
    return qEnvironmentVariableIsSet("TMPDIR") ? QDir::tempPath() : QStringLiteral("/var/tmp");
}

// Puts a synced copy of old into a new private folder; returns the copy's path.
QString MakeBackupCopy(const QString& path, const QByteArray& old)
{
    QByteArray folder = QFile::encodeName(BackupBase() + QStringLiteral("/trevona-tweaker-XXXXXX"));
    if (!::mkdtemp(folder.data()))
        throw TError(FailureText(path, QStringLiteral("no copy of the old file could be made "
                                                      "before writing it in place (%1)")
                                           .arg(Reason(errno))));
    const QByteArray copy = folder + '/' + SplitPath(QFile::encodeName(path)).second;
    const TFd fd(::open(copy.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    const TFd folderFd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid() || !WriteAll(fd.Get(), old) || ::fsync(fd.Get()) != 0 || !folderFd.Valid() ||
        ::fsync(folderFd.Get()) != 0) {
        const int error = errno;
        ::unlink(copy.constData());
        ::rmdir(folder.constData());
        throw TError(FailureText(path, QStringLiteral("no copy of the old file could be made "
                                                      "before writing it in place (%1)")
                                           .arg(Reason(error))));
    }
    return QFile::decodeName(copy);
}

// For a folder that allows no new file beside the old one: overwrite the file itself, without
// a buffer between, so that a failed write can be undone. The old content never needs more
// room than the file already has, so putting it back works on a full disk too. Should the
// process die half-way, the copy made first still holds the old content.
void WriteInPlace(const QString& path, const TTarget& t, const TContentSource& content)
{
    const TFd fd(
        ::openat(t.Folder.Get(), t.Name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0)
        throw TError(FailureText(path, SaveReason(errno)));
    if (!S_ISREG(st.st_mode))
        throw TError(FailureText(path, NotRegularReason(st.st_mode)));
    QByteArray old;
    if (!ReadAll(fd.Get(), old, st.st_size))
        throw TError(FailureText(path, SaveReason(errno)));

    const QString copy = MakeBackupCopy(path, old);
    OutputDebugLine(QStringLiteral("Writing %1 in place; a copy of its old content is in %2")
                        .arg(QDir::toNativeSeparators(path), copy));
    qint64 written = 0;
    int error = 0;
    try {
        content([&](QByteArrayView piece) {
            if (!WriteAll(fd.Get(), piece, written))
                throw TWriteFailed{errno};
            written += piece.size();
        });
        if ((written < old.size() && ::ftruncate(fd.Get(), off_t(written)) != 0) ||
            ::fsync(fd.Get()) != 0)
            error = errno;
    } catch (const TWriteFailed& failed) {
        error = failed.Error;
    }
    if (error == 0) {
        const QByteArray encoded = QFile::encodeName(copy);
        ::unlink(encoded.constData());
        ::rmdir(SplitPath(encoded).first.constData());
        return;
    }
    const QString reason = SaveReason(error);
    const bool restored = WriteAll(fd.Get(), old, 0) &&
                          ::ftruncate(fd.Get(), off_t(old.size())) == 0 && ::fsync(fd.Get()) == 0;
    throw TError(FailureText(
        path, restored ? QStringLiteral("%1; the old content was put back, and a copy of it is "
                                        "kept in %2")
                             .arg(reason, copy)
                       : QStringLiteral("%1; the old content could not be put back, but a copy "
                                        "of it is kept in %2")
                             .arg(reason, copy)));
}

} // namespace

TFileStamp TFileStamp::Of(const QString& path)
{
    const TTarget t = Resolve(path);
    if (!t.Exists || !S_ISREG(t.St.st_mode))
        return TFileStamp();
    return StampOf(t.St);
}

TFileContents ReadFileContents(const QString& path)
{
    TFileContents result;
    const TTarget t = Resolve(path);
    if (t.Refused) {
        result.Exists = true;
        result.Error = t.Error;
        return result;
    }
    if (!t.Error.isEmpty() || !t.Exists) {
        result.Missing = t.Error.isEmpty();
        result.Error = t.Error.isEmpty() ? Reason(ENOENT) : t.Error;
        return result;
    }
    if (!S_ISREG(t.St.st_mode)) {
        result.Error = NotRegularReason(t.St.st_mode);
        return result;
    }
    // Not blocking: the file may have been swapped for a pipe or a device since it was looked at.
    const TFd fd(::openat(t.Folder.Get(), t.Name.constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    result.Exists = true;
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
        result.Error = Reason(errno);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.Exists = false;
        result.Error = NotRegularReason(st.st_mode);
        return result;
    }
    // Taken before reading: a change made while the file is read then counts as a change.
    result.Stamp = StampOf(st);
    if (!ReadAll(fd.Get(), result.Bytes, st.st_size)) {
        result.Error = Reason(errno);
        result.Bytes.clear();
    }
    return result;
}

void ReplaceFileContents(const QString& path, const TContentSource& content)
{
    const TTarget t = Resolve(path);
    if (!t.Error.isEmpty())
        throw TError(FailureText(path, t.Error + OwnerAdvice(t.Errno)));
    if (t.Exists && !S_ISREG(t.St.st_mode))
        throw TError(FailureText(path, NotRegularReason(t.St.st_mode) +
                                           QStringLiteral(", so it is not replaced")));
    // A file its owner made read-only stays as it is, even where the folder would allow
    // replacing it.
    if (t.Exists && ::faccessat(t.Folder.Get(), t.Name.constData(), W_OK, AT_EACCESS) != 0)
        throw TError(FailureText(path, QStringLiteral("the file is not writable; writing it needs "
                                                      "the rights of its owner")));

    RemoveStrayTemporaries(t, path);
    const QByteArray temporary = QFile::encodeName(TemporaryFilePrefix(QFile::decodeName(t.Name))) +
                                 QByteArray::number(QRandomGenerator::system()->generate64(), 36);
    TFd fd(::openat(t.Folder.Get(), temporary.constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Valid()) {
        const int error = errno;
        if ((error == EACCES || error == EPERM) && t.Exists) {
            WriteInPlace(path, t, content);
            return;
        }
        throw TError(FailureText(path, SaveReason(error)));
    }
    // Held until the rename: a save that finds the file unlocked knows its writer is gone.
    ::flock(fd.Get(), LOCK_EX);

    auto fail = [&](const QString& reason) {
        ::unlinkat(t.Folder.Get(), temporary.constData(), 0);
        throw TError(FailureText(path, reason));
    };
    try {
        content([&](QByteArrayView piece) {
            if (!WriteAll(fd.Get(), piece))
                throw TWriteFailed{errno};
        });
    } catch (const TWriteFailed& failed) {
        fail(SaveReason(failed.Error));
    } catch (...) {
        ::unlinkat(t.Folder.Get(), temporary.constData(), 0);
        throw;
    }

    if (t.Exists) {
        // Keep the file with the user it belongs to, even when root saves it. Setting the owner
        // may clear the set-id bits, so the mode is set again afterwards. Failures here only
        // mean the process may not set them; the content is still saved.
        if (::fchown(fd.Get(), t.St.st_uid, t.St.st_gid) != 0 && errno != EPERM)
            OutputDebugLine(QStringLiteral("Could not keep the owner of %1").arg(path));
        if (::fchmod(fd.Get(), t.St.st_mode & 07777) != 0 && errno != EPERM)
            OutputDebugLine(QStringLiteral("Could not keep the permissions of %1").arg(path));
        const TFd old(::openat(t.Folder.Get(), t.Name.constData(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (old.Valid())
            CopyAttributes(old.Get(), fd.Get(), path);
        else
            OutputDebugLine(QStringLiteral("Could not keep the extended attributes of %1: %2")
                                .arg(path, Reason(errno)));
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd.Get(), 0666 & ~mask);
    }
    if (::fsync(fd.Get()) != 0)
        fail(SaveReason(errno));

    // The name is replaced, never followed, by the rename; still, whatever took the file's
    // place while it was written must be a regular file, or a save would replace a link or a
    // device that was put there meanwhile.
    struct stat now;
    if (::fstatat(t.Folder.Get(), t.Name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(now.st_mode))
        fail(S_ISLNK(now.st_mode) ? QStringLiteral("it was replaced by a symbolic link while "
                                                   "it was written")
                                  : NotRegularReason(now.st_mode));
    if (::renameat(t.Folder.Get(), temporary.constData(), t.Folder.Get(), t.Name.constData()) != 0)
        fail(SaveReason(errno));
    fd.Reset();
    if (::fsync(t.Folder.Get()) != 0)
        throw TError(FailureText(path, QStringLiteral("the folder could not be synced (%1), so "
                                                      "the new content may not survive a power "
                                                      "loss")
                                           .arg(SaveReason(errno))));
}

#else // not Q_OS_UNIX: the platform's own safe save, QSaveFile.

TFileStamp TFileStamp::Of(const QString& path)
{
    TFileStamp stamp;
    const QFileInfo info(path);
    if (!info.isFile())
        return stamp;
    stamp.Exists = true;
    stamp.Size = info.size();
    stamp.ModifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    stamp.ChangedNs = info.metadataChangeTime().toMSecsSinceEpoch() * 1000000;
    return stamp;
}

TFileContents ReadFileContents(const QString& path)
{
    TFileContents result;
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile()) {
        result.Exists = info.isSymLink();
        result.Missing = !info.exists() && !info.isSymLink();
        result.Error = info.isSymLink() ? QStringLiteral("it is a link, which is not followed")
                                        : QStringLiteral("No such file");
        return result;
    }
    result.Exists = true;
    result.Stamp = TFileStamp::Of(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        result.Error = file.errorString();
    else
        result.Bytes = file.readAll();
    return result;
}

void ReplaceFileContents(const QString& path, const TContentSource& content)
{
    if (QFileInfo(path).isSymLink())
        throw TError(FailureText(path, QStringLiteral("it is a link, which is not followed")));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw TError(FailureText(path, file.errorString()));
    content([&](QByteArrayView piece) {
        if (file.write(piece.data(), piece.size()) != piece.size())
            throw TError(FailureText(path, file.errorString()));
    });
    if (!file.commit())
        throw TError(FailureText(path, file.errorString()));
}

#endif

void ReplaceFileContents(const QString& path, const QByteArray& data)
{
    ReplaceFileContents(path, [&data](const TContentSink& sink) { sink(data); });
}
