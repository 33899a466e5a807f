// SPDX-License-Identifier: MIT
// Writing the settings file:
//
//   <root><Family>\r\n  <Name>value</Name>\r\n  <Other/></Family>\r\n  ...</root>\r\n

#include "settings/TSettingsWriter.h"

#include "settings/TXmlText.h"

#include <cstring>
#include <memory>

namespace {

// Written between elements, so that the file reads well in a text editor.
constexpr QByteArrayView Separator = "\r\n  ";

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

    void Append(QByteArrayView bytes)
    {
        Room(bytes.size());
        std::memcpy(FEnd, bytes.data(), size_t(bytes.size()));
        FEnd += bytes.size();
    }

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
    TPieceWriter out(sink);
    if (items.FamilyCount() == 0) {
        out.Append("<root/>\r\n");
        out.Flush();
        return;
    }
    out.Append("<root>");
    for (int f = 0; f < items.FamilyCount(); ++f) {
        const std::vector<int>& entries = items.FamilyEntries(f);
        // Entries whose families differ only in letter case share the element, named as the
        // first of them writes its family.
        const QString& family = items.FamilyOf(entries.front());
        out.Append("<");
        out.Text(family, false);
        out.Append(">");
        for (int entry : entries) {
            const QString& name = items.NameOf(entry);
            const QString& value = items.ValueOf(entry);
            out.Append(Separator);
            out.Append("<");
            out.Text(name, false);
            if (value.isEmpty()) {
                out.Append("/>");
            } else {
                out.Append(">");
                out.Text(value, true);
                out.Append("</");
                out.Text(name, false);
                out.Append(">");
            }
        }
        out.Append("</");
        out.Text(family, false);
        out.Append(">");
        out.Append(Separator);
    }
    out.Append("</root>\r\n");
    out.Flush();
}
