// SPDX-License-Identifier: MIT
// A yardstick for the whole-process edit, not part of the tweaker: parses the settings file
// with pugixml, sets one value, and writes exactly the bytes the tweaker's save writes (the
// benchmark compares them), through a temporary file that is synced and renamed over the file,
// as a careful program saves.
//
//   pugixml_edit FILE FAMILY NAME VALUE

#include <pugixml.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void Escaped(std::string& out, const char* text)
{
    for (; *text; ++text) {
        switch (*text) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out += *text;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: pugixml_edit FILE FAMILY NAME VALUE\n");
        return 2;
    }
    pugi::xml_document document;
    if (!document.load_file(argv[1]))
        return 1;
    pugi::xml_node root = document.document_element();
    pugi::xml_node family = root.child(argv[2]);
    if (!family)
        family = root.append_child(argv[2]);
    pugi::xml_node setting = family.child(argv[3]);
    if (!setting)
        setting = family.append_child(argv[3]);
    setting.text().set(argv[4]);

    std::string out;
    out.reserve(64 * 1024 * 1024);
    out += "<root>";
    for (pugi::xml_node f = root.first_child(); f; f = f.next_sibling()) {
        if (f.type() != pugi::node_element)
            continue;
        out += '<';
        out += f.name();
        out += '>';
        for (pugi::xml_node s = f.first_child(); s; s = s.next_sibling()) {
            if (s.type() != pugi::node_element)
                continue;
            out += "\r\n  <";
            out += s.name();
            const char* value = s.child_value();
            if (!*value) {
                out += "/>";
                continue;
            }
            out += '>';
            Escaped(out, value);
            out += "</";
            out += s.name();
            out += '>';
        }
        out += "</";
        out += f.name();
        out += ">\r\n  ";
    }
    out += "</root>\r\n";

    const std::string temporary = std::string(argv[1]) + ".pugixml-tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() ||
        std::fflush(file) != 0 || ::fsync(fileno(file)) != 0 || std::fclose(file) != 0)
        return 1;
    return std::rename(temporary.c_str(), argv[1]) == 0 ? 0 : 1;
}
