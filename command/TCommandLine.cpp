// SPDX-License-Identifier: MIT
#include "command/TCommandLine.h"

namespace {

// The list is searched by address, so a command's OptionList has to point into the table that
// CommandOptions() returns.
bool TakenAt(const TOptionDef& option, const TCommandDef* def)
{
    if (!def)
        return option.Place != TOptionPlace::AfterCommand;
    // Every command takes --help.
    return option.Switch == &TRequest::Help || def->OptionList().contains(&option);
}

} // namespace

// Cuts the word at its first "=" before comparing, so "--name=a=b" is looked up as "--name". The
// first option in table order that is taken at this place wins.
const TOptionDef* OptionNamed(const QString& word, const TCommandDef* def)
{
    const QString spelling = word.section(u'=', 0, 0);
    for (const TOptionDef& option : CommandOptions())
        if (option.Spellings().contains(spelling) && TakenAt(option, def))
            return &option;
    return nullptr;
}

// On an error next stays at or past the word at fault, and request keeps the options read before
// it.
QString ReadOptions(const QStringList& args, qsizetype& next, const TCommandDef* def,
                    TRequest& request)
{
    for (; next < args.size(); ++next) {
        const QString& word = args[next];
        // Tested before the lookup, which would otherwise refuse "--" as an unknown option. With
        // "--" and "--x", next ends on "--x", left as an operand.
        if (word == QLatin1String("--")) {
            ++next;
            break;
        }
        const TOptionDef* option = OptionNamed(word, def);
        // A lone "-" before the command ends the options instead of being refused.
        const bool isOption = def ? word.startsWith(QLatin1String("--")) || option
                                  : word.startsWith(u'-') && word != QLatin1String("-");
        if (!isOption)
            break;
        const QString spelling = word.section(u'=', 0, 0);
        if (!option)
            return def ? QStringLiteral("%1 has no option %2")
                             .arg(QLatin1String(def->Name), spelling)
                       : QStringLiteral("no option %1").arg(spelling);
        const bool inline_ = word.contains(u'=');
        if (option->Switch) {
            if (inline_)
                return QStringLiteral("%1 takes no value").arg(spelling);
            request.*(option->Switch) = true;
        } else if (inline_) {
            request.*(option->Text) = word.section(u'=', 1);
        } else if (++next < args.size()) {
            // The next argument is the value even when it begins with "-".
            request.*(option->Text) = args[next];
        } else {
            return QStringLiteral("%1 needs a value").arg(spelling);
        }
        // Help is shown as soon as it is asked, whatever follows.
        if (request.Help)
            break;
    }
    return {};
}
