// Feeds arbitrary bytes to both readers of the settings file. The fast scanner may decline any
// input, but whatever it reads must be well-formed and read exactly as the general reader
// reads it.

#include "settings/TSettingsReader.h"

#include <QBuffer>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    QBuffer scanned(&bytes);
    scanned.open(QIODevice::ReadOnly);
    TSettingsItems fast;
    int fastCount = 0;
    if (ReadSettingsFast(scanned, fast, fastCount) != TFastRead::Done)
        return 0;

    QBuffer general(&bytes);
    general.open(QIODevice::ReadOnly);
    TSettingsItems expected;
    int expectedCount = 0;
    QString error;
    if (!ReadSettingsXml(general, expected, expectedCount, error))
        std::abort(); // the scanner took a document that is not well-formed
    if (fastCount != expectedCount || fast.Count() != expected.Count())
        std::abort();
    for (int i = 0; i < fast.Count(); ++i) {
        const TSetting& a = fast.At(i);
        const TSetting& b = expected.At(i);
        if (a.Family != b.Family || a.Name != b.Name || a.Value != b.Value)
            std::abort();
    }
    return 0;
}
