// Feeds arbitrary bytes to both readers of the settings file. The fast scanner may decline any
// input, but whatever it reads must be well-formed and read exactly as the general reader
// reads it.

#include "settings/TSettingsReader.h"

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
    if (fast.Count != expected.Count || fast.Items.Count() != expected.Items.Count())
        std::abort();
    for (int i = 0; i < fast.Items.Count(); ++i) {
        const TSetting& a = fast.Items.At(i);
        const TSetting& b = expected.Items.At(i);
        if (a.Family != b.Family || a.Name != b.Name || a.Value != b.Value)
            std::abort();
    }
    return 0;
}
