#include "platform/TWriteLock.h"

#include "platform/TDebugOutput.h"
#include "platform/TError.h"
#include "platform/TPathWalk.h"
#include "platform/TSafeFile.h"

#include <cerrno>
#include <ctime>
#include <sys/file.h>

namespace {

// A save of a large file takes a second or two; a writer that holds the lock far longer is
// stuck, and the user is told rather than kept waiting.
constexpr int WaitMs = 10000;
constexpr int PollMs = 10;

} // namespace

TWriteLock::TWriteLock(const QString& path)
{
    const TPathTarget target = WalkPath(path);
    if (!target.Folder.Valid())
        return; // the save reports why the path cannot be used
    TFd folder = OpenFolderForReading(target);
    if (!folder.Valid()) {
        OutputDebugLine(QStringLiteral("Saving %1 without the writers' lock: %2")
                            .arg(path, Reason(errno)));
        return;
    }
    for (int waited = 0;; waited += PollMs) {
        if (::flock(folder.Get(), LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            OutputDebugLine(QStringLiteral("Saving %1 without the writers' lock: %2")
                                .arg(path, Reason(errno)));
            return;
        }
        if (waited >= WaitMs)
            throw TError(SaveFailureText(path, QStringLiteral("another save of this file has "
                                                              "not finished for %1 seconds")
                                                   .arg(WaitMs / 1000)));
        const timespec pause = {0, PollMs * 1000000L};
        (void)::nanosleep(&pause, nullptr);
    }
    FHandle = folder.Release();
}

TWriteLock::~TWriteLock()
{
    // Closing the descriptor releases the lock.
    const TFd folder(FHandle);
}
