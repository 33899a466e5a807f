// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to both readers of the settings file. The fast scanner may decline any
// input, but whatever it reads must be well-formed and read exactly as the general reader
// reads it; a read of one family must keep exactly that family's settings.

#include "TEntries.h"
#include "settings/TSettingsReader.h"
#include "settings/TSettingsScanner.h"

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
    return 0;
}
