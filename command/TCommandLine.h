// SPDX-License-Identifier: MIT
#pragma once

#include "command/TCommandTable.h"

// Reads the options of a command line into request, from args[next] on, and moves next past
// them: up to the first operand, or past "--". Before the command (def null) every argument
// that begins with "-" is an option; after a command's name one that begins with "--", or a
// short form the command takes (a value such as "-5" is an operand). Returns what is wrong,
// or an empty text.
QString ReadOptions(const QStringList& args, qsizetype& next, const TCommandDef* def,
                    TRequest& request);

// The option a word names where def (null: before the command) takes options: "--name",
// "--name=value" or "-x"; null when there is none.
const TOptionDef* OptionNamed(const QString& word, const TCommandDef* def);
