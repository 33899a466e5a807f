// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// The settings from the command line: the same store, matching, file format and safe save as
// the window, for scripts and configuration tools. Reads the arguments (without the program's
// name), writes to standard output and error, and returns the exit status: 0 done, 1 no such
// family or setting, 2 an error, 64 wrong usage.
int RunSettingsCommand(const QStringList& arguments);
