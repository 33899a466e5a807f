// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to both readers of the settings file. The fast scanner may decline any
// input, but whatever it reads must be well-formed and read exactly as the general reader
// reads it; a read in part must keep exactly what its scope asks.

#include "TEntries.h"
#include "settings/read/TSettingsReader.h"
#include "settings/read/TSettingsScanner.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const TSettingsRead fast = ReadSettingsFast(bytes);
    if (!fast.Ok)
        return 0;
    const TSettingsRead expected = ReadSettingsXml(bytes);
    if (!expected.Ok)
        std::abort(); // the scanner took a document that is not well-formed
    if (fast.Count != expected.Count || EntriesOf(fast.Items) != EntriesOf(expected.Items))
        std::abort();
    // A read of one family (the first setting's, in any spelling) keeps exactly its settings.
    if (expected.Items.Count() == 0)
        return 0;
    const TReadScope scope{expected.Items.FamilyOf(0).toLower()};
    TEntries wanted;
    for (const QStringList& entry : EntriesOf(expected.Items)) {
        if (SameSettingName(entry[0], *scope.Family))
            wanted.append(entry);
    }
    const TSettingsRead part = ReadSettingsFast(bytes, scope);
    if (!part.Ok || part.Count != fast.Count || EntriesOf(part.Items) != wanted)
        std::abort();
    // A read of the first setting of each family holds each family once, as the whole read's
    // first entry of it spells it, unless it reports a family spelled two ways; it must report
    // every family whose entries the whole read spells two ways.
    const TSettingsRead first = ReadSettingsFast(bytes, TReadScope{{}, true});
    if (!first.Ok || first.Count != fast.Count)
        std::abort();
    if (first.Respelled)
        return 0;
    if (first.Items.Count() != expected.Items.FamilyCount())
        std::abort();
    for (int f = 0; f < expected.Items.FamilyCount(); ++f) {
        const std::vector<int>& entries = expected.Items.FamilyEntries(f);
        const QString& spelled = expected.Items.FamilyOf(entries.front());
        if (first.Items.FamilyOf(f) != spelled)
            std::abort();
        for (int entry : entries) {
            if (expected.Items.FamilyOf(entry) != spelled)
                std::abort();
        }
    }
    return 0;
}
