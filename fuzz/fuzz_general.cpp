// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the general reader: any input is read or refused, without a crash
// and in time proportional to its size (libFuzzer's -timeout catches the slow ones).

#include "settings/read/TSettingsReader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const TSettingsRead read = ReadSettingsXml(bytes);
    // A refusal always has a reason; a read counts at least one setting per entry.
    if (read.Ok == !read.Error.isEmpty())
        std::abort();
    if (read.Ok && read.Count < read.Items.Count())
        std::abort();
    return 0;
}
