// SPDX-License-Identifier: MIT
#pragma once

// The steps of reading and saving the settings file on POSIX systems, for the files that hold
// them: TSafeFile_unix.cpp (the order of a save's steps and the checks they share),
// TSafeFileRead_unix.cpp, TSafeFileTemporary_unix.cpp, TSafeFileAttributes_unix.cpp,
// TSafeFileRename_unix.cpp and TSafeFileInPlace_unix.cpp. Each reports a failure by throwing
// TSaveFailed, and a file that is no longer the one read by throwing TNotRead.

#include "platform/TPathWalk.h"
#include "platform/TSafeFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QRandomGenerator>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFileUnix {

class TTemporary;

struct TSaveFailed
{
    QString Reason;
};

struct TNotRead
{
};

// What a save wrote: how much, and its digest, which the new file's stamp carries.
struct TWritten
{
    qint64 Bytes = 0;
    quint64 Digest = 0;
};

[[noreturn]] void Fail(const QString& reason);
[[noreturn]] void FailWith(int error);
void CheckRead(const struct stat& st, const TFileStamp& read);
bool SameFile(const struct stat& a, const struct stat& b);
bool ReadAll(int fd, QByteArray& bytes, qint64 expected);
bool WriteAll(int fd, QByteArrayView data, qint64 offset);
TWritten WriteContent(int fd, const TContentSource& content);
void CheckContent(int fd, const TFileStamp& read);
bool IsReadButForItsChange(int fd, const struct stat& st, const TFileStamp& read);
QByteArray TemporaryPrefixOf(const QByteArray& name);
void RemoveStrayTemporaries(const TPathTarget& t);
bool GiveAttributesOf(const TPathTarget& t, int to);
TSaveResult PutInPlace(const TPathTarget& t, TTemporary& temporary, const TFileStamp& read,
                       const TWritten& written);
TSaveResult WriteInPlace(const TPathTarget& t, const QString& path, const TFileStamp& read,
                         const TContentSource& content);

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

} // namespace SafeFileUnix
