// SPDX-License-Identifier: MIT
#include "platform/TWriteLock.h"

#include "platform/TError.h"
#include "platform/TSafeFile.h"

namespace {

// Keeps the process's one wait handler and words the errors of a failed wait; the platform
// constructors call Waited between tries for the lock.
TWriteLock::TWaitHandler& WaitHandler()
{
    static TWriteLock::TWaitHandler handler;
    return handler;
}

} // namespace

// An empty handler turns cancelling off again.
void TWriteLock::SetWaitHandler(TWaitHandler handler)
{
    WaitHandler() = std::move(handler);
}

void TWriteLock::Waited(const QString& path, int waitedMs)
{
    // The throw leaves the constructor, so ~TWriteLock never runs: the caller must close any
    // handle it has opened.
    if (WaitHandler() && !WaitHandler()(waitedMs))
        throw TError(SaveFailureText(path, QStringLiteral("the save was cancelled while it "
                                                          "waited for another save of this "
                                                          "file; nothing was written")));
}

TError TWriteLock::HeldTooLong(const QString& path, const QString& lock, qint64 holder)
{
    // WaitMs of 30000 reads as 30 seconds; holder 1234 adds " (process 1234)", and 0 adds nothing.
    return TError(SaveFailureText(
        path, QStringLiteral("another save of this file has held the writers' lock %1 for %2 "
                             "seconds%3; try again when it is done")
                  .arg(lock)
                  .arg(WaitMs / 1000)
                  .arg(holder > 0 ? QStringLiteral(" (process %1)").arg(holder) : QString())));
}
