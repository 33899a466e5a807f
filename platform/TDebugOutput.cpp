// SPDX-License-Identifier: MIT
#include "platform/TDebugOutput.h"

Q_LOGGING_CATEGORY(lcTweaker, "trevona.tweaker")

void OutputDebugLine(const QString& line)
{
    qCDebug(lcTweaker).noquote() << line;
}

void OutputNoticeLine(const QString& line)
{
    // Warning level, so a filter rule that turns off trevona.tweaker.debug still lets this line
    // through.
    qCWarning(lcTweaker).noquote() << line;
}
