// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// A byte-for-byte picture of a change: a unified diff of the file at path before and after, as
// `diff -u` makes it and Ansible's --diff shows it: hunks with three lines of context around
// each run of changed lines, and "\ No newline at end of file" where a text ends without one;
// the lines are the files' own bytes. Handed to write in pieces of whole lines, so that a diff
// of a large file rewritten from end to end is never held whole; nothing when nothing differs.
void UnifiedDiff(const QString& path, const QByteArray& before, const QByteArray& after,
                 const std::function<void(QByteArrayView)>& write);
