// SPDX-License-Identifier: MIT
// Writing the settings file in the form TSavedForm.h lays out.

#include "settings/write/TSettingsWriter.h"

#include "settings/write/TSavedForm.h"
#include "settings/xml/TXmlText.h"

#include <cstring>
#include <memory>

namespace {

// Builds the pieces a save hands to its sink in one buffer allocated once, each text encoded
// in place: appending to a QByteArray resized and truncated it for every text, and that was a
// third of the cost of a save in a profile at 100,000 settings.
class TPieceWriter
{
public:
    explicit TPieceWriter(const TPieceSink& sink)
        : FSink(sink), FBuffer(std::make_unique<char[]>(Capacity)), FEnd(FBuffer.get())
    {
    }

    void Put(QByteArrayView bytes)
    {
        Room(bytes.size());
        std::memcpy(FEnd, bytes.data(), size_t(bytes.size()));
        FEnd += bytes.size();
    }

    void PutName(QStringView name) { Text(name, false); }
    void PutValue(QStringView value) { Text(value, true); }

    void Flush()
    {
        if (FEnd > FBuffer.get())
            FSink(QByteArrayView(FBuffer.get(), FEnd - FBuffer.get()));
        FEnd = FBuffer.get();
    }

private:
    // Pieces of about this size, so that a save touches little memory whatever the size of
    // the file.
    static constexpr qsizetype PieceSize = 256 * 1024;
    static constexpr qsizetype Slice = 16 * 1024;
    static constexpr qsizetype Capacity = PieceSize + MaxXmlTextBytes(Slice);

    // A text of any length goes out in slices, so that a piece stays bounded.
    void Text(QStringView text, bool escaped)
    {
        while (text.size() > Slice) {
            qsizetype cut = Slice;
            if (text[cut - 1].isHighSurrogate())
                --cut; // a surrogate pair stays whole
            Room(MaxXmlTextBytes(cut));
            FEnd = WriteXmlText(FEnd, text.first(cut), escaped);
            text = text.sliced(cut);
        }
        Room(MaxXmlTextBytes(text.size()));
        FEnd = WriteXmlText(FEnd, text, escaped);
    }

    void Room(qsizetype bytes)
    {
        if ((FEnd - FBuffer.get()) + bytes > Capacity)
            Flush();
    }

    const TPieceSink& FSink;
    const std::unique_ptr<char[]> FBuffer;
    char* FEnd;
};

} // namespace

void WriteSettings(const TSettingsItems& items, const TPieceSink& sink)
{
    using namespace SavedForm;
    TPieceWriter out(sink);
    if (items.FamilyCount() == 0) {
        out.Put(EmptyRoot);
        out.Flush();
        return;
    }
    out.Put(RootStart);
    for (int f = 0; f < items.FamilyCount(); ++f) {
        const std::vector<int>& entries = items.FamilyEntries(f);
        // Entries whose families differ only in letter case share the element, named as the
        // first of them writes its family.
        const QString& family = items.FamilyOf(entries.front());
        WriteFamilyStart(out, family);
        for (int entry : entries) {
            const QString& value = items.ValueOf(entry);
            WriteSetting(out, items.NameOf(entry), value, value.isEmpty());
        }
        WriteFamilyEnd(out, family);
    }
    out.Put(RootEnd);
    out.Flush();
}
