// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// What may stand at the end of a command line, for the shell's completion: words are the
// command line after the program's name as the shell reads it (quotes taken off), the last one
// the word being completed. Prints one line saying what to complete, "words", "files" or
// "files json" (file names, or those ending in .json), then for words every candidate, one a
// line: options, commands, and the families and names of the settings file in use. Whether a
// candidate begins with the word typed is the shell's to judge. Returns the exit status.
int CompleteCommandLine(const QStringList& words);
