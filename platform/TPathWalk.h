// SPDX-License-Identifier: MIT
#pragma once

// Internal to the platform stand-ins on POSIX systems: how a path is walked to the file it
// names, for reading, saving and locking alike.

#include "platform/TFileStamp.h"

#include <QByteArray>
#include <QString>
#include <sys/stat.h>
#include <utility>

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
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() { Reset(); }
    void Reset(int fd = -1);
    // Gives up the descriptor without closing it.
    int Release() { return std::exchange(FFd, -1); }
    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }

private:
    int FFd = -1;
};

// Opens name under folder (AT_FDCWD: a path as it stands) with O_CLOEXEC added, so that no
// descriptor leaks into a program started meanwhile, and again when a signal interrupts it.
TFd OpenAt(int folder, const char* name, int flags, mode_t mode = 0);

// Where a path leads: an open folder and a name in it. Every component is stepped through
// without following links, so no folder on the way can be swapped underneath; a link on the
// way is followed only when it belongs to the process's user or to root, and no step leads
// from a folder of an ordinary user to something of another user (the owner of a folder can
// put anything there). The file itself is exempt unless it has further names: the folder's
// owner could put any content there anyway, and a save replaces the name, never the file
// elsewhere; a file of another user with further names may be one linked in from a place the
// folder's owner may not read, and is refused. Every later step works on the folder
// descriptor and the name.
struct TPathTarget
{
    // The folder that holds the file; opened for lookups only (O_PATH).
    TFd Folder;
    QByteArray Name;
    // Something is at the name; St describes it, not following a link.
    bool Exists = false;
    struct stat St = {};
    // Why the path cannot be used; empty when it can.
    QString Error;
    // The system's error behind Error, where there is one.
    int Errno = 0;
    // A link or step that the tweaker will not follow.
    bool Refused = false;
};

TPathTarget WalkPath(const QString& path);

// The folder of a target, opened for reading: for syncing, listing and locking it.
TFd OpenFolderForReading(const TPathTarget& target);

TFileStamp StampOf(const struct stat& st);

// The system's text for an error.
QString Reason(int error);

// Why a file of this kind is no settings file.
QString NotRegularReason(mode_t mode);
