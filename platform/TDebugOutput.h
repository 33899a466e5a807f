// SPDX-License-Identifier: MIT
#pragma once

#include <QLoggingCategory>
#include <QString>

// Diagnostic lines of the tweaker: one message per line, no level or time stamp of our own.
Q_DECLARE_LOGGING_CATEGORY(lcTweaker)

void OutputDebugLine(const QString& line);
// A line the user must see even where diagnostics are off: where to find what a save put aside.
void OutputNoticeLine(const QString& line);
