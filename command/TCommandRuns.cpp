// SPDX-License-Identifier: MIT
#include "command/TCommandRuns.h"
#include "command/TCommandInput.h"
#include "command/TCommandOutput.h"
#include "command/TSettingListing.h"
#include "command/TSettingsCommand.h"
#include "command/TUnifiedDiff.h"

#include "platform/TError.h"
#include "settings/TSettingsFile.h"

#include <QJsonArray>

using namespace TExitStatus;

namespace {

// Hands every setting to list, then finishes the list.
template <class TList> int ListSettings(const TRequest& request, TList& list)
{
    EachSetting(*request.File, [&](const QString& family, const QString& name,
                                   const QString& value) { list.Add(family, name, value); });
    list.Finish();
    return Done;
}

void PrintList(const TRequest& request, const QStringList& texts)
{
    if (request.Json)
        PrintJson(QJsonArray::fromStringList(texts));
    else
        PrintLines(texts);
}

// A change shown with --diff before it is written, and only checked with --dry-run.
TChangeWrite ChangeWrite(const TRequest& request)
{
    TChangeWrite write;
    write.DryRun = request.DryRun;
    if (request.Diff)
        write.Preview = [path = *request.File](const QByteArray& before, const QByteArray& after) {
            UnifiedDiff(path, before, after,
                        [](QByteArrayView piece) { WriteText(stdout, piece); });
        };
    return write;
}

// A dry run says what it found, as the JSON line says it; a real run writes quietly.
int ReportChange(const TRequest& request, bool changed, int status)
{
    if (request.DryRun && !request.Json && !request.Diff)
        Print(stdout, changed ? QStringLiteral("%1 would change.\n").arg(*request.File)
                              : QStringLiteral("%1 would not change.\n").arg(*request.File));
    PrintChanged(request.Json, changed);
    return status;
}

} // namespace

int RunFamilies(const TRequest& request, const QStringList&)
{
    PrintList(request, SettingFamilies(*request.File));
    return Done;
}

int RunNames(const TRequest& request, const QStringList& operands)
{
    const QStringList names = SettingNames(*request.File, operands[0]);
    PrintList(request, names);
    if (!names.isEmpty())
        return Done;
    if (!request.Json)
        PrintMessage(QStringLiteral("No family %1.").arg(operands[0]));
    return NotFound;
}

int RunGet(const TRequest& request, const QStringList& operands)
{
    std::optional<QString> value;
    try {
        value = GetSetting(*request.File, operands[0], operands[1]);
    } catch (const TError&) {
        // A file that is not there holds no setting, so a default answers, as a default of git
        // config does; any other file that cannot be read stays an error.
        if (!request.Default || !SettingsFileIsMissing(*request.File))
            throw;
    }
    return PrintValue(value, operands[0], operands[1], request.Json, request.Default);
}

int RunSet(const TRequest& request, const QStringList& operands)
{
    return ReportChange(request, SetSettings(*request.File, operands, ChangeWrite(request)), Done);
}

int RunUnset(const TRequest& request, const QStringList& operands)
{
    const bool any = UnsetSettings(*request.File, operands, ChangeWrite(request));
    return ReportChange(request, any, any ? Done : NotFound);
}

int RunList(const TRequest& request, const QStringList&)
{
    TLineList list(request.Null);
    return ListSettings(request, list);
}

int RunExport(const TRequest& request, const QStringList&)
{
    TJsonList list;
    return ListSettings(request, list);
}

int RunImport(const TRequest& request, const QStringList& operands)
{
    // Read first, so that invalid input touches nothing.
    const TImportedSettings imported(operands[0]);
    if (request.Replace && imported.Count() == 0 && !request.AllowEmpty)
        throw TError(QStringLiteral("%1 holds no settings, and import --replace would remove "
                                    "every setting; add --allow-empty to do that")
                         .arg(operands[0]));
    return ReportChange(request,
                        ImportSettings(
                            *request.File,
                            [&](const TSettingVisit& entry) { imported.Each(entry); },
                            request.Replace, ChangeWrite(request)),
                        Done);
}
