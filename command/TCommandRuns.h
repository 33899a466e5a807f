// SPDX-License-Identifier: MIT
#pragma once

#include "command/TCommandTable.h"

// What each command does: the settings file's entries do the work (and choose between the
// file's bytes and the store), the command reads its input and prints what they found.
int RunFamilies(const TRequest& request, const QStringList& operands);
int RunNames(const TRequest& request, const QStringList& operands);
int RunGet(const TRequest& request, const QStringList& operands);
int RunSet(const TRequest& request, const QStringList& operands);
int RunUnset(const TRequest& request, const QStringList& operands);
int RunList(const TRequest& request, const QStringList& operands);
int RunExport(const TRequest& request, const QStringList& operands);
int RunImport(const TRequest& request, const QStringList& operands);
