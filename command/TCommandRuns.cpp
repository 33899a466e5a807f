// SPDX-License-Identifier: MIT
#include "command/TCommandRuns.h"
#include "command/TCommandInput.h"
#include "command/TCommandOutput.h"
#include "command/TCommandStore.h"
#include "command/TSettingListing.h"
#include "command/TSettingsCommand.h"

#include "platform/TError.h"

using namespace TExitStatus;

namespace {

// Hands every setting to list, from a saved file's bytes where it can, else through the store,
// which takes the bytes already read; then finishes the list.
template <class TList> int ListSettings(const TRequest& request, TList& list)
{
    // Refers to list without copying it, so it must not outlive this call.
    const TSettingVisit add = [&](const QString& family, const QString& name,
                                  const QString& value) { list.Add(family, name, value); };
    std::optional<TFileContents> read;
    // When the quick way gives up, the store lists from the start, so it must not have handed over
    // any setting by then, or those would appear twice. File is dereferenced unchecked here and in
    // the other commands: it has to be set before any of them runs.
    if (!QuickListSettings(*request.File, add, &read))
        TCommandStore(*request.File, request, std::move(read)).Existing().Each(add);
    list.Finish();
    return Done;
}

} // namespace

int RunFamilies(const TRequest& request, const QStringList&)
{
    return TCommandStore(*request.File, request, std::nullopt, TReadScope{{}, true})
        .Existing()
        .PrintFamilies();
}

int RunNames(const TRequest& request, const QStringList& operands)
{
    // Existing() returns a reference to the temporary store, which lives until the end of this
    // statement; the chain cannot be split without naming the store. The operands are indexed
    // unchecked, so their count must have been verified before.
    return TCommandStore(*request.File, request, std::nullopt, TReadScope{operands[0]})
        .Existing()
        .PrintNames(operands[0]);
}

int RunGet(const TRequest& request, const QStringList& operands)
{
    std::optional<TFileContents> read;
    // An empty result leaves the question to the store, which gets any bytes already read.
    // Otherwise PrintValue answers just as Get does, with the same default and exit status.
    if (const auto found = QuickGetValue(*request.File, operands[0], operands[1], &read))
        return PrintValue(*found, operands[0], operands[1], request.Json, request.Default);
    return TCommandStore(*request.File, request, std::move(read), TReadScope{operands[0]})
        .Existing()
        .Get(operands[0], operands[1]);
}

int RunSet(const TRequest& request, const QStringList& operands)
{
    std::optional<TFileContents> read;
    // Only a single triple goes this way, and neither a dry run nor a diff, which Finish handles
    // in the store.
    if (operands.size() == 3 && !request.DryRun && !request.Diff) {
        if (const std::optional<bool> changed =
                QuickSetValue(*request.File, operands[0], operands[1], operands[2], &read)) {
            // A value that was already there gives false and still Done, as Set does.
            PrintChanged(request.Json, *changed);
            return Done;
        }
    }
    return TCommandStore(*request.File, request, std::move(read)).Set(operands);
}

int RunUnset(const TRequest& request, const QStringList& operands)
{
    // Existing() is not asked, so a missing file is not refused here; with nothing to delete the
    // status is NotFound.
    return TCommandStore(*request.File, request).Unset(operands);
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
    const QStringList triples = ImportedSettings(operands[0]);
    // With --replace, an input of "[]" gives no triples and stops here, before the store is
    // opened. Without --replace it passes and changes nothing.
    if (request.Replace && triples.isEmpty() && !request.AllowEmpty)
        throw TError(QStringLiteral("%1 holds no settings, and import --replace would remove "
                                    "every setting; add --allow-empty to do that")
                         .arg(operands[0]));
    return TCommandStore(*request.File, request).Import(triples);
}
