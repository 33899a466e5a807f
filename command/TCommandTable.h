// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <span>

// The options and commands of trevona-settings, each stated once: the parsing, the usage lines,
// the help, the shell completion and the man page's check all come from these tables.

// What a command line asks for beyond the command and its operands. Every option sets one field.
struct TRequest
{
    bool Help = false;
    bool HelpAll = false;
    bool Version = false;
    std::optional<QString> File;
    bool Json = false;
    bool Verbose = false;
    bool DryRun = false;
    bool Diff = false;
    bool Replace = false;
    bool AllowEmpty = false;
    bool Null = false;
    std::optional<QString> Default;
    std::optional<QString> ValueFrom;
};

// Where an option may stand: before the command, after a command's name, or both.
enum class TOptionPlace { BeforeCommand, AfterCommand, Both };

struct TOptionDef
{
    const char* Name;  // the long name, without "--"
    char Short;        // its one-letter form, or 0
    const char* Value; // the name of the value it takes, or nullptr for a switch
    TOptionPlace Place;
    bool InUsage; // named in every usage line (the options that change what a command does)
    const char* Help;
    // The field it sets: a switch sets Switch, an option with a value sets Text.
    bool TRequest::*Switch;
    std::optional<QString> TRequest::*Text;

    QString LongName() const { return QStringLiteral("--") + QLatin1String(Name); }
    // The names a command line may use: "--name", and "-x" where it has one.
    QStringList Spellings() const;
    bool IsFile() const; // its value names a file
};

// What each command does, given the request and its operands (with a value read by
// --value-from appended).
using TCommandRun = int (*)(const TRequest& request, const QStringList& operands);

struct TCommandDef
{
    const char* Name;
    // As the usage line names them: "[X]" may be left out; after "..." the last Group operands
    // may come again, any number of times.
    const char* Operands;
    qsizetype MinOperands;
    qsizetype Group;
    // The options it takes after its name, space-separated long names.
    const char* Options;
    const char* Help;
    TCommandRun Run; // none for help, which needs no file
    // Its operands with --value-from, which gives the value from a file; none: as Operands.
    const char* ValueFromOperands = nullptr;

    QList<const TOptionDef*> OptionList() const;
    // The operands the request leaves it, as the usage line names them.
    const char* OperandsFor(const TRequest& request) const;
    // Whether count operands are what it takes.
    bool Takes(const TRequest& request, qsizetype count) const;
    // What the operand at index holds ("FAMILY", "NAME", "FILE", ...), or nothing where it
    // takes no such operand.
    QString OperandRole(const TRequest& request, qsizetype index) const;
};

std::span<const TOptionDef> CommandOptions();
std::span<const TCommandDef> Commands();
const TCommandDef* FindCommand(const QString& name);
const TOptionDef* FindOption(const QString& longName);

// "Usage: trevona-settings ..." for def, or for any command without it.
QString UsageLine(const TCommandDef* def);
// A command's usage line, what it does and its options.
QString CommandHelp(const TCommandDef& def);
// What the program does, and its commands, as the start of --help.
QString ProgramSummary();
// The lines --help lists for an option, as "  -x, --name VALUE    help".
QString OptionHelpLine(const TOptionDef& option);

extern const char ProgramName[];
