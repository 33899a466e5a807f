// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// The exit statuses of trevona-settings.
namespace TExitStatus {
constexpr int Done = 0;
constexpr int NotFound = 1; // no such family or setting
constexpr int Failed = 2;   // an error
constexpr int Usage = 64;   // wrong usage (EX_USAGE)
} // namespace TExitStatus

// The settings from the command line: the same store, matching, file format and safe save as
// the window, for scripts and configuration tools. Reads the arguments (without the program's
// name), writes to standard output and error, and returns the exit status.
int RunSettingsCommand(const QStringList& arguments);
