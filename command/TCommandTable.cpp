// SPDX-License-Identifier: MIT
#include "command/TCommandTable.h"
#include "command/TCommandRuns.h"

#include "settings/store/TSettings.h"

#include <algorithm>

// Keeps the program's options and commands in two constant tables and derives lookups, operand
// checks and help text from them. An option row points at the TRequest field it sets, and a
// command row names its options by long name, which OptionList resolves through FindOption. Takes
// and OperandRole read the operand text that the usage line also prints, so its brackets and dots
// are rules as well as help. The help functions lay out their rows through Row and Wrapped.
// Pointers and spans handed out refer to the static tables and stay valid while the program runs.
const char ProgramName[] = "trevona-settings";

namespace {

using enum TOptionPlace;

// Help texts may name the default settings file as %1.
const TOptionDef Options[] = {
    {"file", 0, "PATH", BeforeCommand, true, "Works on the settings file at PATH instead of %1.",
     nullptr, &TRequest::File},
    {"json", 0, nullptr, Both, true, "Prints machine-readable JSON.", &TRequest::Json, nullptr},
    {"verbose", 0, nullptr, BeforeCommand, true,
     "Shows the store's diagnostic lines on standard error.", &TRequest::Verbose, nullptr},
    {"help", 'h', nullptr, Both, false, "Shows this help.", &TRequest::Help, nullptr},
    {"help-all", 0, nullptr, BeforeCommand, false, "Shows this help and every command's.",
     &TRequest::HelpAll, nullptr},
    {"version", 'v', nullptr, BeforeCommand, false, "Shows the version.", &TRequest::Version,
     nullptr},
    {"dry-run", 0, nullptr, AfterCommand, false,
     "Reports whether the file would change, and writes nothing.", &TRequest::DryRun, nullptr},
    {"diff", 0, nullptr, AfterCommand, false,
     "Prints a unified diff of the file before and after the change.", &TRequest::Diff, nullptr},
    {"default", 0, "TEXT", AfterCommand, false,
     "Prints TEXT when there is no such setting, or no file.", nullptr, &TRequest::Default},
    {"value-from", 0, "FILE", AfterCommand, false,
     "Takes the value of one setting from FILE (- standard input), byte for byte; then the "
     "operands are FAMILY NAME.",
     nullptr, &TRequest::ValueFrom},
    {"replace", 0, nullptr, AfterCommand, false, "Removes every setting the JSON does not hold.",
     &TRequest::Replace, nullptr},
    {"allow-empty", 0, nullptr, AfterCommand, false,
     "With --replace, lets an empty listing remove every setting.", &TRequest::AllowEmpty, nullptr},
    {"null", 'z', nullptr, AfterCommand, false,
     "Ends each setting with a NUL and writes its value as it is.", &TRequest::Null, nullptr},
};

// Every command also takes --help after its name.
const TCommandDef CommandTable[] = {
    {"families", "", 0, 0, "json", "the families, one a line", RunFamilies},
    {"names", "FAMILY", 1, 0, "json", "the setting names of a family", RunNames},
    {"get", "FAMILY NAME", 2, 0, "json default", "a setting's value", RunGet},
    {"set", "FAMILY NAME VALUE...", 3, 3, "json dry-run diff value-from",
     "sets one or more settings, then saves once", RunSet, "FAMILY NAME"},
    {"unset", "FAMILY NAME...", 2, 2, "json dry-run diff",
     "removes one or more settings, then saves once", RunUnset},
    {"list", "", 0, 0, "null", "every setting as a line Family.Name=value, to grep", RunList},
    {"export", "", 0, 0, "json", "every setting as JSON", RunExport},
    {"import", "FILE", 1, 0, "json replace allow-empty dry-run diff",
     "sets every setting of such JSON (- reads standard input)", RunImport},
    {"help", "[COMMAND]", 0, 0, "", "what a command does, and its options", nullptr},
};

constexpr qsizetype LineWidth = 79;
// That text is exactly 24 characters, so a longer operand text in the command table would push its
// own help out of the column.
constexpr qsizetype ColumnWidth = 24; // "set FAMILY NAME VALUE..." fits

// text broken at spaces into lines of at most LineWidth, each after indent spaces but the
// first, which starts where the caller's line already is at column start.
QString Wrapped(const QString& text, qsizetype start, qsizetype indent)
{
    QString out;
    qsizetype column = start;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        // The 1 is the space before the word: at column 75 a word of 3 ends at 79 and stays, one
        // of 4 moves down. The first word is placed without this test, and a word wider than the
        // line is kept whole.
        if (!out.isEmpty() && column + 1 + word.size() > LineWidth) {
            out += QLatin1Char('\n') + QString(indent, u' ');
            column = indent;
        } else if (!out.isEmpty()) {
            out += QLatin1Char(' ');
            ++column;
        }
        out += word;
        column += word.size();
    }
    return out + QLatin1Char('\n');
}

// Two columns: what is typed, padded to width, and what it does.
QString Row(const QString& typed, const QString& help, qsizetype width)
{
    // With a width of 24, help starts at column 27: two spaces, the padded text and one space.
    // Padding never cuts, so a longer typed text moves its help right, and the wrapped lines
    // follow because they indent by the real length.
    const QString left = QStringLiteral("  ") + typed.leftJustified(width) + QLatin1Char(' ');
    return left + Wrapped(help, left.size(), left.size());
}

// Gives "-h, --help" or "--file PATH"; the usage lines and the help rows share this form.
QString Typed(const TOptionDef& option)
{
    QString typed =
        option.Short ? QStringLiteral("-%1, ").arg(QLatin1Char(option.Short)) : QString();
    typed += option.LongName();
    if (option.Value)
        typed += QLatin1Char(' ') + QLatin1String(option.Value);
    return typed;
}

} // namespace

QStringList TOptionDef::Spellings() const
{
    QStringList spellings{LongName()};
    if (Short)
        spellings << QStringLiteral("-%1").arg(QLatin1Char(Short));
    return spellings;
}

bool TOptionDef::IsFile() const
{
    // The placeholder shown in help decides this, so rewording it in the table changes the answer:
    // --file and --value-from name files, --default with TEXT does not.
    return Value && (qstrcmp(Value, "FILE") == 0 || qstrcmp(Value, "PATH") == 0);
}

QList<const TOptionDef*> TCommandDef::OptionList() const
{
    QList<const TOptionDef*> list;
    // Each name must have a row in the option table: FindOption gives null for any other, and the
    // help functions dereference every entry.
    for (const QString& name : QString::fromLatin1(Options).split(u' ', Qt::SkipEmptyParts))
        list << FindOption(name);
    return list;
}

namespace {

// The bare operand names, optional ones included: "FAMILY NAME VALUE..." gives three, "[COMMAND]"
// gives one.
QStringList Roles(const char* operands)
{
    return QString::fromLatin1(operands)
        .remove(u'[')
        .remove(u']')
        .remove(QStringLiteral("..."))
        .split(u' ', Qt::SkipEmptyParts);
}

bool Repeats(const char* operands)
{
    return QByteArrayView(operands).endsWith("...");
}

} // namespace

const char* TCommandDef::OperandsFor(const TRequest& request) const
{
    // Takes compares the returned pointer with Operands to learn which form applies, so this must
    // return the member itself, not a copy.
    return request.ValueFrom && ValueFromOperands ? ValueFromOperands : Operands;
}

bool TCommandDef::Takes(const TRequest& request, qsizetype count) const
{
    const char* operands = OperandsFor(request);
    const qsizetype named = Roles(operands).size();
    // MinOperands describes Operands only; the --value-from form needs every operand it names. So
    // help takes 0 or 1 operands, and set with --value-from exactly 2.
    if (count < (operands == Operands ? MinOperands : named))
        return false;
    // For set, 6 operands leave (6 - 3) % 3 = 0 and pass, while 5 leave 2 and fail. A row ending
    // in "..." needs a Group above zero, as it is the divisor.
    return Repeats(operands) ? (count - named) % Group == 0 : count <= named;
}

QString TCommandDef::OperandRole(const TRequest& request, qsizetype index) const
{
    const char* operands = OperandsFor(request);
    const QStringList roles = Roles(operands);
    if (index < roles.size())
        return roles[index];
    if (!Repeats(operands))
        return {};
    // Past the named operands the last Group roles cycle: for set, index 4 gives 3 - 3 + (4 - 3) %
    // 3 = 1, NAME again.
    return roles[roles.size() - Group + (index - roles.size()) % Group];
}

std::span<const TOptionDef> CommandOptions()
{
    return Options;
}

std::span<const TCommandDef> Commands()
{
    return CommandTable;
}

// Matches the exact spelling, case included, and returns null for an unknown name. The help row is
// found too, and its Run is null.
const TCommandDef* FindCommand(const QString& name)
{
    for (const TCommandDef& def : CommandTable)
        if (name == QLatin1String(def.Name))
            return &def;
    return nullptr;
}

const TOptionDef* FindOption(const QString& longName)
{
    for (const TOptionDef& option : Options)
        if (longName == QLatin1String(option.Name))
            return &option;
    return nullptr;
}

QString UsageLine(const TCommandDef* def)
{
    QString line = QStringLiteral("Usage: %1").arg(QLatin1String(ProgramName));
    for (const TOptionDef& option : Options)
        if (option.InUsage)
            line += QStringLiteral(" [%1]").arg(Typed(option));
    if (!def)
        return line + QStringLiteral(" COMMAND [OPTIONS] [--] OPERANDS...");
    line += QLatin1Char(' ') + QLatin1String(def->Name);
    for (const TOptionDef* option : def->OptionList())
        line += QStringLiteral(" [%1]").arg(Typed(*option));
    // Shows the plain operands, as no request is at hand to choose the --value-from form.
    if (*def->Operands)
        line += QStringLiteral(" [--] ") + QLatin1String(def->Operands);
    return line;
}

QString OptionHelpLine(const TOptionDef& option)
{
    QString help = QString::fromLatin1(option.Help);
    // Only a text with a place marker gets the path, since QString::arg warns when there is none
    // to replace.
    if (help.contains(QLatin1String("%1")))
        help = help.arg(SettingsFilePath());
    return Row(Typed(option), help, ColumnWidth);
}

QString CommandHelp(const TCommandDef& def)
{
    // A sentence of its own here, where the list of commands has it after a name.
    QString what = QLatin1String(def.Help);
    // Needs a help text that is not empty. The full stop is added below, so the table's texts end
    // without one.
    what[0] = what[0].toUpper();
    QString text = UsageLine(&def) + QStringLiteral("\n\n%1.\n").arg(what);
    const QList<const TOptionDef*> options = def.OptionList();
    if (!options.isEmpty()) {
        text += QStringLiteral("\nOptions:\n");
        for (const TOptionDef* option : options)
            text += OptionHelpLine(*option);
    }
    return text;
}

QString ProgramSummary()
{
    QString text = QStringLiteral("Reads and changes the settings of Zemplar 5.\n\nOptions:\n");
    // Options allowed in both places, such as --json, are listed here and so stay out of the list
    // of commands' own options below.
    for (const TOptionDef& option : Options)
        if (option.Place != AfterCommand)
            text += OptionHelpLine(option);
    text += QStringLiteral("\nCommands:\n");
    for (const TCommandDef& def : CommandTable)
        text +=
            Row(QStringLiteral("%1 %2").arg(QLatin1String(def.Name), QLatin1String(def.Operands)),
                QLatin1String(def.Help), ColumnWidth);
    QStringList own;
    for (const TOptionDef& option : Options)
        if (option.Place == AfterCommand)
            own << option.LongName();
    text += QLatin1Char('\n') +
            Wrapped(QStringLiteral("A command's own options (%1) come right after its name; "
                                   "after them, or after --, every argument is an operand. help "
                                   "COMMAND explains them.")
                        .arg(own.join(QStringLiteral(", "))),
                    0, 0);
    // The statuses are plain text here, not taken from TExitStatus, so a change there must be
    // repeated here.
    return text +
           QStringLiteral(
               "\nExit status: 0 done, 1 no such family or setting, 2 error, 64 wrong usage.\n");
}
