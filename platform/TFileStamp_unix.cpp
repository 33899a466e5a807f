// SPDX-License-Identifier: MIT
#include "platform/TFileStamp.h"

#include "platform/TPathWalk.h"

TFileStamp TFileStamp::Of(const QString& path)
{
    // Reached by the same walk as a save, so that the stamp is of the file a save would write.
    const TPathTarget t = WalkPath(path);
    if (!t.Exists || !S_ISREG(t.St.st_mode))
        return TFileStamp();
    return StampOf(t.St);
}
