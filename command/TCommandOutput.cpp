// SPDX-License-Identifier: MIT
#include "command/TCommandOutput.h"
#include "command/TCommandTable.h"
#include "command/TSettingsCommand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#endif

using namespace TExitStatus;

// To a file or a pipe text goes as UTF-8 on every system, whatever the locale says; a Windows
// console shows it in its own code page, where UTF-8 bytes would read as mojibake ("├ëcran" for
// "Écran"), so there it is written as UTF-16 characters.
void WriteText(std::FILE* stream, QByteArrayView utf8)
{
#ifdef Q_OS_WIN
    const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (console != INVALID_HANDLE_VALUE && ::GetConsoleMode(console, &mode)) {
        std::fflush(stream);
        const QString text = QString::fromUtf8(utf8);
        for (qsizetype done = 0; done < text.size();) {
            DWORD written = 0;
            const DWORD length = DWORD(qMin<qsizetype>(text.size() - done, 16384));
            if (!::WriteConsoleW(console, text.utf16() + done, length, &written, nullptr) ||
                written == 0)
                break;
            done += written;
        }
        return;
    }
#endif
    std::fwrite(utf8.data(), 1, size_t(utf8.size()), stream);
}

void Print(std::FILE* stream, const QString& text)
{
    WriteText(stream, text.toUtf8());
}

void PrintLines(const QStringList& lines)
{
    for (const QString& line : lines)
        Print(stdout, line + QLatin1Char('\n'));
}

void PrintJson(const QJsonValue& value)
{
    // QJsonDocument writes only arrays and objects: a text is written as the one element of an
    // array, which is then taken off.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    WriteText(stdout, array.mid(1, array.size() - 2) + '\n');
}

void PrintMessage(const QString& text)
{
    Print(stderr, QLatin1String(ProgramName) + QStringLiteral(": ") + text + QLatin1Char('\n'));
}

void PrintJsonError(const QString& code, const QString& text)
{
    const QJsonObject error{{QStringLiteral("error"), code}, {QStringLiteral("message"), text}};
    WriteText(stderr, QJsonDocument(error).toJson(QJsonDocument::Compact) + '\n');
}

int PrintValue(const std::optional<QString>& found, const QString& family, const QString& name,
               bool json, const std::optional<QString>& fallback)
{
    if (!found && !fallback) {
        if (json)
            Print(stdout, QStringLiteral("null\n"));
        else
            PrintMessage(QStringLiteral("No setting %1 in family %2.").arg(name, family));
        return NotFound;
    }
    const QString value = found ? *found : *fallback;
    if (json)
        PrintJson(value);
    else
        Print(stdout, value + QLatin1Char('\n'));
    return Done;
}

void PrintChanged(bool json, bool changed)
{
    if (json)
        PrintJson(QJsonObject{{QStringLiteral("changed"), changed}});
}
