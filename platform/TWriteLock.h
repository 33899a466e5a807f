// SPDX-License-Identifier: MIT
#pragma once

#include "platform/TError.h"

#include <QString>
#include <functional>

// The error of a save whose wait for another save the wait handler cancelled: the user chose
// it, and nothing was written.
class TSaveCancelled : public TError
{
public:
    explicit TSaveCancelled(const QString& message) : TError(message) {}
};

// Held by a writer of the tweaker from the moment it looks at the file before a save to the
// moment the new file is in place, so that two saves of one file, by the window and the
// command or by two commands, never interleave: the second one sees the first one's file.
// On POSIX systems it is a lock on a file beside the settings file (".NAME.trevona-lock"),
// which only users who may write the settings can open, so that a reader cannot hold it; it
// outlives every replacement of the settings file and is never removed. Where the folder
// allows no new file, the settings file itself is locked. On Windows it is always such a lock
// file, which only users who may replace the settings file can take.
// Programs that do not take it, such as the companion, are not held back.
class TWriteLock
{
public:
    // How long a writer waits for another writer's save, on a clock that only moves forward:
    // a save of a large file takes a second or two, so a writer that holds the lock far longer
    // is stuck, and the user is told rather than kept waiting.
    static constexpr int WaitMs = 30000;

    // Waits while another writer holds the lock, WaitMs at most; raises TError, naming the lock
    // and, where the system says it, the process that holds it, when it stays held or cannot be
    // taken.
    explicit TWriteLock(const QString& path);
    ~TWriteLock();

    TWriteLock(const TWriteLock&) = delete;
    TWriteLock& operator=(const TWriteLock&) = delete;

    // Called every few milliseconds while a writer waits for the lock, with the time waited so
    // far; false cancels the wait, and the save fails saying so. A window keeps its event loop
    // going from here and lets the user cancel. One for the process; none by default.
    using TWaitHandler = std::function<bool(int waitedMs)>;
    static void SetWaitHandler(TWaitHandler handler);

private:
    // Asks the wait handler whether to go on waiting; raises TError when it cancels.
    static void Waited(const QString& path, int waitedMs);
    // The error of a wait that ran out: the lock, and its holder where the system says it (0:
    // it does not).
    static TError HeldTooLong(const QString& path, const QString& lock, qint64 holder);

#ifdef Q_OS_WIN
    void* FHandle = nullptr;
#else
    int FHandle = -1;
#endif
};
