// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// A value as an announcement tells it: the value itself when it is one short line; otherwise
// its first line, cut after a line's length, and how many lines it has (or, one long line, how
// many characters). A screen reader reads the rest from the value's box on request; the whole
// of a long value, read out at each pick, would hold the user for minutes.
QString SpokenValue(const QString& value);
