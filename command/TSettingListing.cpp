// SPDX-License-Identifier: MIT
#include "command/TSettingListing.h"
#include "command/TCommandOutput.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr qsizetype BlockBytes = 64 * 1024;

// Writes out what out holds once it fills a block, or always with all.
void Flush(QByteArray& out, bool all)
{
    if (!all && out.size() < BlockBytes)
        return;
    WriteText(stdout, out);
    out.resize(0);
}

// Appends text as a JSON string, escaped as QJsonDocument escapes it.
void AppendJsonString(QByteArray& out, const QString& text)
{
    out.append('"');
    qsizetype plain = 0;
    bool ascii = true; // whether the run from plain on is ASCII, which is its own UTF-8
    auto flush = [&](qsizetype upTo) {
        if (upTo <= plain)
            return;
        const QStringView run = QStringView(text).sliced(plain, upTo - plain);
        if (!ascii) {
            out.append(run.toUtf8());
            return;
        }
        // Copied through a buffer of its own: a conversion would allocate for every text.
        char bytes[256];
        for (qsizetype from = 0; from < run.size(); from += qsizetype(sizeof bytes)) {
            const qsizetype n = qMin(run.size() - from, qsizetype(sizeof bytes));
            for (qsizetype k = 0; k < n; ++k)
                bytes[k] = char(run[from + k].unicode());
            out.append(bytes, n);
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\') {
            ascii = ascii && c < 0x80;
            continue;
        }
        flush(i);
        plain = i + 1;
        ascii = true;
        out.append('\\');
        // The short escapes JSON has; any other control character as \u00XX.
        static constexpr struct
        {
            char16_t From;
            char To;
        } Short[] = {{u'"', '"'},  {u'\\', '\\'}, {u'\b', 'b'}, {u'\f', 'f'},
                     {u'\n', 'n'}, {u'\r', 'r'},  {u'\t', 't'}};
        const auto* escape = std::find_if(std::begin(Short), std::end(Short),
                                          [c](const auto& e) { return e.From == c; });
        if (escape != std::end(Short))
            out.append(escape->To);
        else
            out.append("u00").append(QByteArray::number(c, 16).rightJustified(2, '0'));
    }
    flush(text.size());
    out.append('"');
}

} // namespace

TJsonList::TJsonList()
{
    FOut.append("[");
}

void TJsonList::Add(const QString& family, const QString& name, const QString& value)
{
    FOut.append(FCount++ == 0 ? "\n" : ",\n");
    FOut.append("    {\n        \"family\": ");
    AppendJsonString(FOut, family);
    FOut.append(",\n        \"name\": ");
    AppendJsonString(FOut, name);
    FOut.append(",\n        \"value\": ");
    AppendJsonString(FOut, value);
    FOut.append("\n    }");
    Flush(FOut, false);
}

void TJsonList::Finish()
{
    FOut.append("\n]\n");
    Flush(FOut, true);
}

void TLineList::Add(const QString& family, const QString& name, const QString& value)
{
    FOut.append((family + QLatin1Char('.') + name).toUtf8());
    if (FNull) {
        FOut.append('\n').append(value.toUtf8()).append('\0');
    } else {
        FOut.append('=');
        // What a value's line would otherwise break on, and the backslash that escapes it.
        static constexpr struct
        {
            char From;
            const char* To;
        } Escapes[] = {{'\\', "\\\\"}, {'\n', "\\n"}, {'\r', "\\r"}, {'\t', "\\t"}};
        for (const char c : value.toUtf8()) {
            const auto* escape = std::find_if(std::begin(Escapes), std::end(Escapes),
                                              [c](const auto& e) { return e.From == c; });
            if (escape != std::end(Escapes))
                FOut.append(escape->To);
            else
                FOut.append(c);
        }
        FOut.append('\n');
    }
    Flush(FOut, false);
}

void TLineList::Finish()
{
    Flush(FOut, true);
}
