// SPDX-License-Identifier: MIT
// Writing the settings file:
//
//   <root><Family>\r\n  <Name>value</Name>\r\n  <Other/></Family>\r\n  ...</root>\r\n

#include "settings/TSettingsWriter.h"

#include "settings/TXmlText.h"

namespace {

// Written between elements, so that the file reads well in a text editor.
constexpr char Separator[] = "\r\n  ";

} // namespace

void WriteSettings(const TSettingsItems& items, const TContentSink& sink)
{
    // Written in pieces of about this size, so that a save touches little memory whatever the
    // size of the file.
    constexpr qsizetype PieceSize = 256 * 1024;
    QByteArray out;
    out.reserve(PieceSize + 1024);
    auto flush = [&](qsizetype above) {
        if (out.size() > above) {
            sink(out);
            out.resize(0);
        }
    };
    // A value of any length goes out in slices, so that the piece stays bounded.
    auto appendText = [&](QStringView text, bool escaped) {
        constexpr qsizetype Slice = 64 * 1024;
        while (text.size() > Slice) {
            qsizetype cut = Slice;
            if (text[cut - 1].isHighSurrogate())
                --cut; // a surrogate pair stays whole
            AppendXmlText(out, text.first(cut), escaped);
            text = text.sliced(cut);
            flush(PieceSize);
        }
        AppendXmlText(out, text, escaped);
    };

    if (items.FamilyCount() == 0) {
        out.append("<root/>\r\n");
        sink(out);
        return;
    }
    out.append("<root>");
    for (int f = 0; f < items.FamilyCount(); ++f) {
        const std::vector<int>& entries = items.FamilyEntries(f);
        // Entries whose families differ only in letter case share the element, named as the
        // first of them writes its family.
        const QString& family = items.FamilyOf(entries.front());
        out.append('<');
        appendText(family, false);
        out.append('>');
        for (int entry : entries) {
            const QString& name = items.NameOf(entry);
            const QString& value = items.ValueOf(entry);
            out.append(Separator);
            out.append('<');
            appendText(name, false);
            if (value.isEmpty()) {
                out.append("/>");
            } else {
                out.append('>');
                appendText(value, true);
                out.append("</");
                appendText(name, false);
                out.append('>');
            }
            flush(PieceSize);
        }
        out.append("</");
        appendText(family, false);
        out.append('>');
        out.append(Separator);
    }
    out.append("</root>\r\n");
    flush(0);
}
