// SPDX-License-Identifier: MIT
#pragma once

#include "command/TCommandTable.h"

// What each command does. Where the file is as a save writes it, a single get, set or export
// works on its bytes; everything else goes through the store.
int RunFamilies(const TRequest& request, const QStringList& operands);
int RunNames(const TRequest& request, const QStringList& operands);
int RunGet(const TRequest& request, const QStringList& operands);
int RunSet(const TRequest& request, const QStringList& operands);
int RunUnset(const TRequest& request, const QStringList& operands);
int RunList(const TRequest& request, const QStringList& operands);
int RunExport(const TRequest& request, const QStringList& operands);
int RunImport(const TRequest& request, const QStringList& operands);
