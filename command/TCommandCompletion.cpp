// SPDX-License-Identifier: MIT
#include "command/TCommandCompletion.h"
#include "command/TCommandLine.h"
#include "command/TCommandOutput.h"
#include "command/TSettingsCommand.h"

#include "platform/TError.h"
#include "settings/TSettingsFile.h"
#include "settings/store/TSettings.h"

#include <QLoggingCategory>

using namespace TExitStatus;

namespace {

// Where the words before the last one leave the command line.
struct TPlace
{
    // Filled through the same member pointers that ReadOptions uses, so that an option typed
    // earlier, such as one that sets File, decides what is offered later.
    TRequest Request;
    const TCommandDef* Command = nullptr;
    QStringList Operands;
    bool OptionsEnded = false;
    const TOptionDef* Awaiting = nullptr; // an option whose value is the last word
    bool Unknown = false;                 // no such command: nothing to offer after it
};

// Walks the words much as ReadOptions does, but reports no errors, since a half-typed line is
// normal here. After a command, a word that names no option counts as an operand, even one such as
// "--bogus", and from then on no word is taken as an option.
TPlace PlaceAfter(const QStringList& before)
{
    TPlace place;
    for (qsizetype i = 0; i < before.size(); ++i) {
        const QString& word = before[i];
        const bool optionsOpen = !place.OptionsEnded && place.Operands.isEmpty();
        if (optionsOpen && place.Command && word == QLatin1String("--")) {
            place.OptionsEnded = true;
            continue;
        }
        const TOptionDef* option = optionsOpen ? OptionNamed(word, place.Command) : nullptr;
        if (option) {
            // The text begins after the first "=", so "--x=a=b" gives "a=b". Without "=", the next
            // word is the value whatever it looks like; only when no word is left does the option
            // wait for the one being completed. A switch leaves Request as it was.
            if (option->Text && word.contains(u'='))
                place.Request.*(option->Text) = word.section(u'=', 1);
            else if (option->Text && i + 1 < before.size())
                place.Request.*(option->Text) = before[++i];
            else if (option->Text)
                place.Awaiting = option;
            continue;
        }
        if (!place.Command) {
            place.Command = FindCommand(word);
            place.Unknown = !place.Command;
            // Which options and operands may follow depends on the command, so the remaining words
            // cannot be placed.
            if (place.Unknown)
                return place;
        } else {
            place.Operands << word;
        }
    }
    return place;
}

QStringList OptionWords(const TCommandDef* def)
{
    QStringList words;
    for (const TOptionDef& option : CommandOptions()) {
        // Leaves the rule of which option is taken where to OptionNamed. It returns an address, so
        // CommandOptions() has to give the same objects on each call. Where two options share a
        // long name, just the one that would be read here is offered.
        if (OptionNamed(option.LongName(), def) != &option)
            continue;
        words << option.Spellings();
        if (option.Text && !def)
            words << option.LongName() + QLatin1Char('=');
    }
    return words;
}

// The candidates for the operand the last word (current) is, as the command's operands name
// it; a family's names only those that begin with it.
QStringList OperandWords(const TPlace& place, const QString& current, QString* kind)
{
    const qsizetype index = place.Operands.size();
    const QString role = place.Command->OperandRole(place.Request, index);
    if (role == QLatin1String("FILE")) {
        *kind = QStringLiteral("files json");
        return {};
    }
    if (role == QLatin1String("COMMAND")) {
        QStringList names;
        for (const TCommandDef& def : Commands())
            if (def.Run)
                names << QLatin1String(def.Name);
        return names;
    }
    if (role != QLatin1String("FAMILY") && role != QLatin1String("NAME"))
        return {};
    // The file's own names; a file that cannot be read offers none.
    QLoggingCategory::setFilterRules(QStringLiteral("trevona.tweaker.debug=false"));
    const QString path = place.Request.File.value_or(SettingsFilePath());
    try {
        return role == QLatin1String("FAMILY") ? SettingFamilies(path)
                                               : SettingNames(path, place.Operands.last(), current);
    } catch (const TError&) {
        return {};
    }
}

} // namespace

int CompleteCommandLine(const QStringList& words)
{
    if (words.isEmpty())
        return Usage;
    const QString& current = words.last();
    const TPlace place = PlaceAfter(words.first(words.size() - 1));
    QString kind = QStringLiteral("words");
    QStringList candidates;
    const bool optionsOpen = !place.OptionsEnded && place.Operands.isEmpty();
    const TOptionDef* inlineOption =
        optionsOpen && current.startsWith(QLatin1String("--")) && current.contains(u'=')
            ? OptionNamed(current, place.Command)
            : nullptr;
    const TOptionDef* valueOf = place.Awaiting ? place.Awaiting : inlineOption;
    if (valueOf && valueOf->IsFile()) {
        kind = QStringLiteral("files");
    } else if (valueOf || place.Unknown) {
        // an option's text, or whatever follows a command there is not: nothing to offer
    } else if (optionsOpen && current.startsWith(u'-')) {
        candidates = OptionWords(place.Command);
    } else if (!place.Command) {
        for (const TCommandDef& def : Commands())
            candidates << QLatin1String(def.Name);
    } else {
        candidates = OperandWords(place, current, &kind);
    }
    // Only the words that may stand where the last one is: the shell need not sift them.
    if (kind == QLatin1String("words"))
        candidates.removeIf([&](const QString& candidate) {
            return candidate.isEmpty() || !NameBeginsWith(candidate, current);
        });
    Print(stdout, kind + QLatin1Char('\n'));
    PrintLines(candidates);
    return Done;
}
