// SPDX-License-Identifier: MIT
#include "command/TSettingsCommand.h"
#include "command/TCommandCompletion.h"
#include "command/TCommandInput.h"
#include "command/TCommandLine.h"
#include "command/TCommandOutput.h"
#include "command/TCommandTable.h"

#include "platform/TError.h"
#include "settings/TSettings.h"

#include <QCoreApplication>
#include <QLoggingCategory>

using namespace TExitStatus;

namespace {

int UsageError(const QString& problem, const TCommandDef* def)
{
    Print(stderr, QStringLiteral("%1: %2\n%3\nSee %1 --help.\n")
                      .arg(QLatin1String(ProgramName), problem, UsageLine(def)));
    return Usage;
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

    TRequest request;
    qsizetype next = 0;
    if (const QString problem = ReadOptions(arguments, next, nullptr, request); !problem.isEmpty())
        return UsageError(problem, nullptr);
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

    if (next >= arguments.size())
        return UsageError(QStringLiteral("no command given"), nullptr);
    const TCommandDef* def = FindCommand(arguments[next]);
    if (!def)
        return UsageError(QStringLiteral("no command \"%1\"").arg(arguments[next]), nullptr);
    ++next;
    if (const QString problem = ReadOptions(arguments, next, def, request); !problem.isEmpty())
        return UsageError(problem, def);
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
            QStringLiteral("%1 prints no JSON; export prints every setting as JSON").arg(command),
            def);
    if (!def->Takes(request, operands.size())) {
        const QLatin1String needs(def->OperandsFor(request));
        return UsageError(needs.isEmpty() ? QStringLiteral("%1 takes no operands").arg(command)
                                          : QStringLiteral("%1 needs %2").arg(command, needs),
                          def);
    }
    if (!def->Run) {
        const TCommandDef* about = operands.isEmpty() ? nullptr : FindCommand(operands[0]);
        if (!operands.isEmpty() && !about)
            return UsageError(QStringLiteral("no command \"%1\"").arg(operands[0]), nullptr);
        Print(stdout, about ? CommandHelp(*about) : ProgramHelp(false));
        return Done;
    }

    try {
        if (request.ValueFrom)
            operands.append(ValueFromFile(*request.ValueFrom));
        return def->Run(request, operands);
    } catch (const TError& e) {
        PrintMessage(e.Text());
    } catch (const std::exception& e) {
        PrintMessage(TError::TextOf(QString::fromLocal8Bit(e.what())));
    }
    return Failed;
}
