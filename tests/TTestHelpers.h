// SPDX-License-Identifier: MIT
#pragma once

#include "TEntries.h"

#include <QDir>
#include <QFile>
#include <QTest>

// A store's entries, for comparing with QCOMPARE.
inline TEntries EntriesOf(const TSettingsObject& store)
{
    return EntriesOf(store.Items());
}

// Writes bytes as the whole content of the file at path.
inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The whole content of the file at path; empty when it cannot be read.
inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files in folder, hidden ones too, but for the lock file that writers leave beside the
// settings file: what a save leaves behind.
inline QStringList FilesLeftIn(const QString& folder)
{
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    files.removeIf(
        [](const QString& name) { return name.endsWith(QLatin1String(".trevona-lock")); });
    return files;
}
