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
    if (WaitHandler() && !WaitHandler()(waitedMs))
        throw TSaveCancelled(SaveFailureText(path, QStringLiteral("the save was cancelled while it "
                                                                  "waited for another save of this "
                                                                  "file; nothing was written")));
}

TError TWriteLock::HeldTooLong(const QString& path, const QString& lock, qint64 holder)
{
    // Others may have held it in turn, and the process that took it last may have handed it to
    // a child and gone: what is known is how long it stayed held, and who took it last.
    const QString taken =
        holder > 0 ? QStringLiteral("; it was last taken by process %1").arg(holder) : QString();
    return TError(SaveFailureText(path, QStringLiteral("the writers' lock %1 was held by other "
                                                       "saves of this file for %2 seconds%3; try "
                                                       "again when they are done")
                                            .arg(lock)
                                            .arg(WaitMs / 1000)
                                            .arg(taken)),
                  TErrorKind::Locked);
}
