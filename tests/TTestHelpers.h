#pragma once

#include "settings/TSettings.h"

#include <QFile>
#include <QTest>

// A store's entries as {family, name, value} rows, for comparing with QCOMPARE.
using TEntries = QList<QStringList>;

inline TEntries EntriesOf(const TSettingsObject& store)
{
    TEntries entries;
    for (const TSetting& s : store.Items())
        entries.append({s.Family, s.Name, s.Value});
    return entries;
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
