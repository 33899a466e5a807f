// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to both readers of the settings file. The fast scanner may decline any
// input, but whatever it reads must be well-formed and read exactly as the general reader
// reads it.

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
    return 0;
}
