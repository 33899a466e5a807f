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

namespace {

struct TSaveFailed
{
    QString Reason;
};

struct TNotRead
{
};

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

// Whether the start of a file reads as the start of an XML document: a byte order mark or
// white space, then "<", in UTF-8 or UTF-16.
bool StartsLikeXml(QByteArrayView start)
{
    if (start.startsWith("\xEF\xBB\xBF"))
        start = start.sliced(3);
    if (start.startsWith("\xFF\xFE") || start.startsWith("\xFE\xFF") ||
        start.startsWith(QByteArrayView("<\0", 2)) || start.startsWith(QByteArrayView("\0<", 2)))
        return true;
    for (char c : start) {
        if (c == '<')
            return true;
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return start.isEmpty();
}

// Reads until the end of the file; false with errno set when a read fails. The pages for the
// rest of the file are mapped at once only when its start reads like XML: a file of anything
// else is refused by the reader, and should not cost its whole size in memory first.
bool ReadAll(int fd, QByteArray& bytes, qint64 expected)
{
    bytes.reserve(qsizetype(expected) + 1);
    bool prefaulted = false;
    for (;;) {
        constexpr qsizetype Start = 4096;
        if (!prefaulted && bytes.size() >= qMin<qsizetype>(Start, qsizetype(expected))) {
            prefaulted = true;
            if (expected > bytes.size() &&
                StartsLikeXml(QByteArrayView(bytes).first(qMin<qsizetype>(bytes.size(), Start))))
                PrefaultMemory(bytes.constData() + bytes.size(), size_t(expected - bytes.size()));
        }
        // A file that grows while it is read stops at the bound, as a larger one would.
        if (bytes.size() > MaxSettingsFileBytes) {
            errno = EFBIG;
            return false;
        }
        if (bytes.size() == bytes.capacity())
            bytes.reserve(bytes.capacity() * 2);
        qsizetype room = bytes.capacity() - bytes.size();
        if (!prefaulted)
            room = qMin<qsizetype>(room, 4096 - bytes.size());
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

// What a save wrote: how much, and its digest, which the new file's stamp carries.
struct TWritten
{
    qint64 Bytes = 0;
    quint64 Digest = 0;
};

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

// --- Temporary files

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

// The new content's file beside the old one, removed again unless it took the old one's place.
class TTemporary
{
public:
    explicit TTemporary(const TPathTarget& target) : FTarget(target) {}
    ~TTemporary()
    {
        if (!FName.isEmpty())
            (void)::unlinkat(FTarget.Folder.Get(), FName.constData(), 0);
    }
    TTemporary(const TTemporary&) = delete;
    TTemporary& operator=(const TTemporary&) = delete;

    // Creates the file, locked: 0 on success, else the system's error.
    int Make()
    {
        const QByteArray name = TemporaryPrefixOf(FTarget.Name) +
                                QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        Fd = OpenAt(FTarget.Folder.Get(), name.constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (!Fd.Valid())
            return errno;
        FName = name;
        // Held until the rename: a save that finds an old leftover unlocked knows its writer is
        // gone. A fresh file is never taken for a leftover, so the moment before the lock is safe.
        if (::flock(Fd.Get(), LOCK_EX | LOCK_NB) != 0)
            return errno;
        return 0;
    }
    const QByteArray& Name() const { return FName; }
    void Placed() { FName.clear(); }

    TFd Fd;

private:
    const TPathTarget& FTarget;
    QByteArray FName;
};

// --- Owner, mode and attributes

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

// --- Putting the new file in place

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
        // What was made of a copy that cannot be finished goes: the message names no copy.
        auto failed = [this](int error) {
            Remove();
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
        if (!FKept)
            Remove();
    }
    TBackupCopy(const TBackupCopy&) = delete;
    TBackupCopy& operator=(const TBackupCopy&) = delete;

    const QString& Path() const { return FPath; }
    void Keep() { FKept = true; }

private:
    void Remove()
    {
        if (FMade)
            (void)::unlinkat(FFolder.Get(), FName.constData(), 0);
        if (!FFolderName.isEmpty())
            (void)::unlinkat(FBase.Get(), FFolderName.constData(), AT_REMOVEDIR);
    }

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
    // Said before the last look: standard error may hold the line up (a terminal that stopped
    // output), and nothing may come between that look and the write.
    OutputNoticeLine(QStringLiteral("Writing %1 in place; a copy of its old content is in %2")
                         .arg(QDir::toNativeSeparators(path), copy.Path()));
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

} // namespace

TFileContents ReadFileContents(const QString& path)
{
    using TKind = TFileContents::TKind;
    TFileContents result;
    const TPathTarget t = WalkPath(path);
    auto found = [&result](TKind kind, const QString& error) {
        result.Kind = kind;
        result.Error = error;
        return std::move(result);
    };
    if (t.Refused)
        return found(TKind::Refused, t.Error);
    if (!t.Error.isEmpty())
        return found(TKind::NotRegular, t.Error);
    if (!t.Exists)
        return found(TKind::Missing, Reason(ENOENT));
    if (!S_ISREG(t.St.st_mode))
        return found(TKind::NotRegular, NotRegularReason(t.St.st_mode));
    // Not blocking: the file may have been swapped for a pipe or a device since it was looked at.
    const TFd fd(OpenAt(t.Folder.Get(), t.Name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    // The clock as the stamp is taken, not once the file is read: a write in the tick of the
    // look leaves the stamp as it is, however long the reading takes.
    const qint64 seen = ClockNowNs();
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0)
        return found(TKind::Regular, Reason(errno));
    if (!S_ISREG(st.st_mode))
        return found(TKind::NotRegular, NotRegularReason(st.st_mode));
    result.Kind = TKind::Regular;
    // Taken before reading: a change made while the file is read then counts as a change.
    result.Stamp = StampOf(st);
    result.Error = FileSizeProblem(st.st_size);
    if (!result.Error.isEmpty())
        return result;
    // Where the system does not know holes, SEEK_HOLE finds the end of the file.
    const off_t hole = ::lseek(fd.Get(), 0, SEEK_HOLE);
    if (hole >= 0 && hole < st.st_size) {
        result.Error = QStringLiteral("it has holes of NUL bytes (a sparse file), which no "
                                      "settings file has; it is not read");
        return result;
    }
    if (hole >= 0)
        (void)::lseek(fd.Get(), 0, SEEK_SET);
    if (!ReadAll(fd.Get(), result.Bytes, st.st_size)) {
        result.Error = Reason(errno);
        result.Bytes.clear();
        return result;
    }
    if (result.Stamp.IsRacy(seen))
        result.Stamp.Content = ContentDigest(result.Bytes);
    return result;
}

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
