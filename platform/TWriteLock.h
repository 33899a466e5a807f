#pragma once

#include <QString>

// Held by a writer of the tweaker from the moment it looks at the file before a save to the
// moment the new file is in place, so that two saves of one file, by the window and the
// command or by two commands, never interleave: the second one sees the first one's file.
// On POSIX systems it locks the folder that holds the file, which outlives every replacement of
// the file; on Windows it is a mutex named after the file.
// Programs that do not take it, such as the companion, are not held back.
class TWriteLock
{
public:
    // Waits while another writer holds the lock, for a few seconds at most; raises TError when
    // it stays held. Where the folder cannot be locked, the save goes on without it.
    explicit TWriteLock(const QString& path);
    ~TWriteLock();

    TWriteLock(const TWriteLock&) = delete;
    TWriteLock& operator=(const TWriteLock&) = delete;

private:
#ifdef Q_OS_WIN
    void* FHandle = nullptr;
#else
    int FHandle = -1;
#endif
};
