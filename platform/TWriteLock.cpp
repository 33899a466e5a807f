// SPDX-License-Identifier: MIT
#include "platform/TWriteLock.h"

#include "platform/TError.h"
#include "platform/TSafeFile.h"

namespace {

TWriteLock::TWaitHandler& WaitHandler()
{
    static TWriteLock::TWaitHandler handler;
    return handler;
}

} // namespace

void TWriteLock::SetWaitHandler(TWaitHandler handler)
{
    WaitHandler() = std::move(handler);
}

void TWriteLock::Waited(const QString& path, int waitedMs)
{
    if (WaitHandler() && !WaitHandler()(waitedMs))
        throw TError(SaveFailureText(path, QStringLiteral("the save was cancelled while it "
                                                          "waited for another save of this "
                                                          "file; nothing was written")));
}
