// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>

// What trevona-settings prints: UTF-8 text on standard output and error, as a file, a pipe and
// a Windows console each read it.

// Writes UTF-8 text to stream.
void WriteText(std::FILE* stream, QByteArrayView utf8);
void Print(std::FILE* stream, const QString& text);
// Each text on a line of its own, on standard output.
void PrintLines(const QStringList& lines);
// A message on standard error, after the program's name as every message of it begins, and a
// line feed.
void PrintMessage(const QString& text);
// An error as a script reads it, on standard error: {"error":code,"message":text} and a line
// feed.
void PrintJsonError(const QString& code, const QString& text);
// One JSON value, as QJsonDocument writes it compactly, and a line feed.
void PrintJson(const QJsonValue& value);

// A setting's value as get prints it, or fallback when there is none; returns the exit status:
// NotFound when there is neither.
int PrintValue(const std::optional<QString>& found, const QString& family, const QString& name,
               bool json, const std::optional<QString>& fallback);
// With json, the line {"changed":true} or {"changed":false}.
void PrintChanged(bool json, bool changed);
