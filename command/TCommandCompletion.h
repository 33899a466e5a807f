// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// What may stand at the end of a command line, for the shell's completion: words are the
// command line after the program's name as the shell reads it (quotes taken off), the last one
// the word being completed. Prints one line saying what to complete, "words", "files" or
// "files json" (file names, or those ending in .json), then for words every candidate, one a
// line: options, commands, and the families and names of the settings file in use, those only
// that begin with the last word, letter case aside (beyond ASCII too, as bash lowers letters in
// a UTF-8 locale), so that the shell takes them as they are. Returns the exit status.
int CompleteCommandLine(const QStringList& words);
