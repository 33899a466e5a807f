// SPDX-License-Identifier: MIT
#include "command/TSettingsCommand.h"
#include "command/TCommandCompletion.h"
#include "command/TCommandInput.h"
#include "command/TCommandLine.h"
#include "command/TCommandOutput.h"
#include "command/TCommandTable.h"

#include "platform/TError.h"
#include "settings/store/TSettings.h"

#include <QCoreApplication>
#include <QLoggingCategory>

using namespace TExitStatus;

namespace {

// Returns the exit status itself, 64, so a caller can report the problem and leave in one
// statement. A null def stands for a problem found before any command is known.
int UsageError(const TRequest& request, const QString& problem, const TCommandDef* def)
{
    if (request.Json)
        PrintJsonError(QStringLiteral("usage"), problem);
    else
        Print(stderr, QStringLiteral("%1: %2\n%3\nSee %1 --help.\n")
                          .arg(QLatin1String(ProgramName), problem, UsageLine(def)));
    return Usage;
}

// The name of each kind of error that a script may rely on; they stay as they are.
constexpr struct
{
    TErrorKind Kind;
    // Shown only with --json: ReportError leaves it out of the plain text message.
    const char* Code;
} ErrorCodes[] = {
    {TErrorKind::Failed, "failed"},
    {TErrorKind::NoFile, "no-file"},
    {TErrorKind::Unreadable, "unreadable"},
    {TErrorKind::NotWritable, "not-writable"},
    {TErrorKind::InvalidName, "invalid-name"},
    {TErrorKind::InvalidValue, "invalid-value"},
    {TErrorKind::Locked, "locked"},
    {TErrorKind::ChangedMeanwhile, "changed-meanwhile"},
};

// Looks the kind up in ErrorCodes from the front, so a new kind of error needs its own row there.
QString ErrorCode(TErrorKind kind)
{
    for (const auto& entry : ErrorCodes)
        if (entry.Kind == kind)
            return QLatin1String(entry.Code);
    // A kind without a row stops a build with assertions here; in a build without them the script
    // still gets a code from the table.
    Q_ASSERT(!"every kind of error has a code");
    return QStringLiteral("failed");
}

// Only reports; the exit status is left to the caller.
void ReportError(const TRequest& request, TErrorKind kind, const QString& text)
{
    if (request.Json)
        PrintJsonError(ErrorCode(kind), text);
    else
        PrintMessage(text);
}

QString ProgramHelp(bool all)
{
    QString text = UsageLine(nullptr) + QLatin1Char('\n') + ProgramSummary();
    if (all)
        for (const TCommandDef& def : Commands())
            text += QLatin1Char('\n') + CommandHelp(def);
    return text;
}

} // namespace

int RunSettingsCommand(const QStringList& arguments)
{
    // The shell's completion asks what may come next; see trevona-settings.bash.
    if (!arguments.isEmpty() && arguments[0] == QLatin1String("--complete"))
        return CompleteCommandLine(arguments.mid(1));

    // Both calls of ReadOptions fill this one request, so an option given before the command still
    // holds after it. With "--json export", next goes from 0 to 1, where the command is looked up,
    // and then to 2.
    TRequest request;
    qsizetype next = 0;
    if (const QString problem = ReadOptions(arguments, next, nullptr, request); !problem.isEmpty())
        return UsageError(request, problem, nullptr);
    // Answered before a command is asked for, so that --help alone is not a usage error.
    if (request.Help || request.HelpAll) {
        Print(stdout, ProgramHelp(request.HelpAll));
        return Done;
    }
    if (request.Version) {
        Print(stdout, QCoreApplication::applicationName() + QLatin1Char(' ') +
                          QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return Done;
    }
    if (!request.Verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("trevona.tweaker.debug=false"));
    if (!request.File)
        request.File = SettingsFilePath();

    // Must come before arguments[next] is read: with options alone, or no arguments, next is
    // already at the end.
    if (next >= arguments.size())
        return UsageError(request, QStringLiteral("no command given"), nullptr);
    const TCommandDef* def = FindCommand(arguments[next]);
    if (!def)
        return UsageError(request, QStringLiteral("no command \"%1\"").arg(arguments[next]),
                          nullptr);
    ++next;
    if (const QString problem = ReadOptions(arguments, next, def, request); !problem.isEmpty())
        return UsageError(request, problem, def);
    // Comes before the operands are checked, so help for a command can be had without giving what
    // it needs.
    if (request.Help) {
        Print(stdout, CommandHelp(*def));
        return Done;
    }

    QStringList operands = arguments.mid(next);
    const QString command = QLatin1String(def->Name);
    // --json before the command holds for every command; one that prints no JSON says so
    // rather than print what a script would then fail to parse.
    if (request.Json && def->Run && !QByteArrayView(def->Options).contains("json"))
        return UsageError(
            request,
            QStringLiteral("%1 prints no JSON; export prints every setting as JSON").arg(command),
            def);
    // The count is of operands on the command line only; a value from ValueFrom is appended later
    // and is not part of it. The request is passed too, as the options can change what is needed.
    if (!def->Takes(request, operands.size())) {
        const QLatin1String needs(def->OperandsFor(request));
        return UsageError(request,
                          needs.isEmpty() ? QStringLiteral("%1 takes no operands").arg(command)
                                          : QStringLiteral("%1 needs %2").arg(command, needs),
                          def);
    }
    // A command without a Run is answered here: its first operand names the command to explain,
    // and without one the general help is printed.
    if (!def->Run) {
        const TCommandDef* about = operands.isEmpty() ? nullptr : FindCommand(operands[0]);
        if (!operands.isEmpty() && !about)
            return UsageError(request, QStringLiteral("no command \"%1\"").arg(operands[0]),
                              nullptr);
        Print(stdout, about ? CommandHelp(*about) : ProgramHelp(false));
        return Done;
    }

    // The value's file is read inside the try, so that a failure there is reported as one of the
    // command itself is.
    try {
        if (request.ValueFrom)
            operands.append(ValueFromFile(*request.ValueFrom));
        return def->Run(request, operands);
    } catch (const TError& e) {
        ReportError(request, e.Kind(), e.Text());
    } catch (const std::exception& e) {
        // An exception that carries no kind is given the general one, "failed" in JSON.
        ReportError(request, TErrorKind::Failed, TError::TextOf(QString::fromLocal8Bit(e.what())));
    }
    // Reached only after a catch, since the try block returns the command's own status.
    return Failed;
}
