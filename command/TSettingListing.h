// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// Every setting written to standard output as it comes, in blocks of 64 KiB, so that a large
// file is listed without building the whole listing in memory.

// As an indented JSON array of objects with the texts family, name and value, byte for byte as
// QJsonDocument would write it.
class TJsonList
{
public:
    TJsonList();
    void Add(const QString& family, const QString& name, const QString& value);
    void Finish();

private:
    QByteArray FOut;
    qsizetype FCount = 0;
};

// As lines to grep, "Family.Name=value". In a value a backslash, line feed, carriage return and
// tab are written \\, \n, \r and \t, so that every setting is one line. With null, each setting
// is "Family.Name", a line feed, the value as it is, and a NUL, as git config -z lists.
class TLineList
{
public:
    explicit TLineList(bool null) : FNull(null) {}
    void Add(const QString& family, const QString& name, const QString& value);
    void Finish();

private:
    const bool FNull;
    QByteArray FOut;
};
