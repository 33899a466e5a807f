// SPDX-License-Identifier: MIT
#include "command/TSettingListing.h"
#include "command/TCommandOutput.h"

#include <algorithm>
#include <iterator>

namespace {

// Formats settings as JSON or as lines into a buffer that goes to standard output whenever it has
// reached a block. Add may be called any number of times; Finish must follow the last one, since
// it writes the rest and, for JSON, closes the array. Neither class writes anything on
// destruction.
constexpr qsizetype BlockBytes = 64 * 1024;

// Writes out what out holds once it fills a block, or always with all.
void Flush(QByteArray& out, bool all)
{
    if (!all && out.size() < BlockBytes)
        return;
    WriteText(stdout, out);
    // resize(0) keeps the allocated memory for the next block, which clear() would give up.
    out.resize(0);
}

// Whether text is all ASCII, which is its own UTF-8.
bool IsAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Appends text in UTF-8. ASCII is copied through a buffer on the stack: a conversion would
// allocate a byte array for each of three million texts at a million settings.
void AppendUtf8(QByteArray& out, QStringView text)
{
    if (!IsAscii(text)) {
        out.append(text.toUtf8());
        return;
    }
    char bytes[256];
    for (qsizetype from = 0; from < text.size(); from += qsizetype(sizeof bytes)) {
        const qsizetype n = qMin(text.size() - from, qsizetype(sizeof bytes));
        for (qsizetype k = 0; k < n; ++k)
            bytes[k] = char(text[from + k].unicode());
        out.append(bytes, n);
    }
}

// Appends text as a JSON string, escaped as QJsonDocument escapes it.
void AppendJsonString(QByteArray& out, const QString& text)
{
    out.append('"');
    qsizetype plain = 0;
    auto flush = [&](qsizetype upTo) {
        if (upTo > plain)
            AppendUtf8(out, QStringView(text).sliced(plain, upTo - plain));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\')
            continue;
        flush(i);
        plain = i + 1;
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
    // The separator comes before an object, so no comma follows the last one; an empty list ends
    // up as "[", a line feed and "]".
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
    AppendUtf8(FOut, family);
    FOut.append('.');
    AppendUtf8(FOut, name);
    if (FNull) {
        FOut.append('\n');
        AppendUtf8(FOut, value);
        FOut.append('\0');
    } else {
        FOut.append('=');
        // What a value's line would otherwise break on, and the backslash that escapes it.
        static constexpr struct
        {
            char From;
            const char* To;
        } Escapes[] = {{'\\', "\\\\"}, {'\n', "\\n"}, {'\r', "\\r"}, {'\t', "\\t"}};
        // Only ASCII is escaped, and no byte of a character beyond it is ASCII.
        QByteArray utf8;
        if (!IsAscii(value))
            utf8 = value.toUtf8();
        const qsizetype n = utf8.isNull() ? value.size() : utf8.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char c = utf8.isNull() ? char(value[i].unicode()) : utf8[i];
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
