// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// A byte-for-byte picture of a change: a unified diff of the file at path before and after, as
// `diff -u` makes it and Ansible's --diff shows it: hunks with three lines of context around
// each run of changed lines, and "\ No newline at end of file" where a text ends without one.
// Empty when nothing differs.
QString UnifiedDiff(const QString& path, const QByteArray& before, const QByteArray& after);
