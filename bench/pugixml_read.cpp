// SPDX-License-Identifier: MIT
// A yardstick for the whole-process reads, not part of the tweaker: parses the settings file
// with pugixml and prints what trevona-settings prints for the same work on the benchmark's
// files (the benchmark compares the outputs). Families and names match in any ASCII letter
// case, as the tweaker's do; a value is an element's first text.
//
//   pugixml_read FILE get FAMILY NAME | families | names FAMILY | export
#include <pugixml.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <unordered_set>

namespace {

// Lowercases only A to Z and leaves other bytes, including those of multi-byte UTF-8 characters,
// as they are. "HugeToo" becomes "hugetoo", the key under which main recognises a repeated name.
std::string Folded(const char* text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

// The program never calls setlocale, so strcasecmp runs in the "C" locale and folds ASCII letters
// only, agreeing with Folded.
bool Same(const char* a, const char* b)
{
    return strcasecmp(a, b) == 0 && std::strlen(a) == std::strlen(b);
}

// A JSON string as QJsonDocument writes it.
void Json(std::string& out, const char* text)
{
    out += '"';
    for (; *text; ++text) {
        // Unsigned, because where char is signed a UTF-8 byte of 0x80 or more would be negative
        // and pass the test for control characters below.
        const unsigned char c = static_cast<unsigned char>(*text);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20) {
                char code[8];
                std::snprintf(code, sizeof code, "\\u%04x", c);
                out += code;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: pugixml_read FILE get FAMILY NAME | families | names FAMILY | "
                             "export\n");
        return 2;
    }
    pugi::xml_document document;
    if (!document.load_file(argv[1]))
        return 1;
    const pugi::xml_node root = document.document_element();
    const std::string work = argv[2];
    std::string out;
    // A repeated family does not end the search: if the first one lacks the setting, the loop goes
    // on to the next of that name. The first match in document order wins, and no match exits with
    // 1 and prints nothing.
    if (work == "get" && argc == 5) {
        for (pugi::xml_node f = root.first_child(); f; f = f.next_sibling()) {
            if (f.type() != pugi::node_element || !Same(f.name(), argv[3]))
                continue;
            for (pugi::xml_node s = f.first_child(); s; s = s.next_sibling()) {
                if (s.type() == pugi::node_element && Same(s.name(), argv[4])) {
                    // An element without text gives an empty string, so a setting that exists but
                    // is empty prints a bare newline and still exits with 0.
                    out = s.child_value();
                    out += '\n';
                    std::fwrite(out.data(), 1, out.size(), stdout);
                    return 0;
                }
            }
        }
        return 1;
    }
    if (work == "families" || (work == "names" && argc == 4)) {
        // Declared outside the loop so that names are merged across repeated families of the same
        // name.
        std::unordered_set<std::string> seen;
        for (pugi::xml_node f = root.first_child(); f; f = f.next_sibling()) {
            if (f.type() != pugi::node_element)
                continue;
            if (work == "families") {
                // insert reports true only for a new key, so the first spelling is the one
                // printed: "Huge" followed by "HUGE" lists only "Huge".
                if (seen.insert(Folded(f.name())).second)
                    out.append(f.name()).append("\n");
                continue;
            }
            if (!Same(f.name(), argv[3]))
                continue;
            for (pugi::xml_node s = f.first_child(); s; s = s.next_sibling()) {
                if (s.type() == pugi::node_element && seen.insert(Folded(s.name())).second)
                    out.append(s.name()).append("\n");
            }
        }
    } else if (work == "export") {
        out += "[\n";
        bool first = true;
        for (pugi::xml_node f = root.first_child(); f; f = f.next_sibling()) {
            if (f.type() != pugi::node_element)
                continue;
            // Nothing is merged here, unlike in the lists: each setting element gets its own
            // object, and a family without settings adds none.
            for (pugi::xml_node s = f.first_child(); s; s = s.next_sibling()) {
                if (s.type() != pugi::node_element)
                    continue;
                // The separator goes before an object, not after it, so no comma trails the last
                // one.
                out += first ? "    {\n        \"family\": " : ",\n    {\n        \"family\": ";
                first = false;
                Json(out, f.name());
                out += ",\n        \"name\": ";
                Json(out, s.name());
                out += ",\n        \"value\": ";
                Json(out, s.child_value());
                out += "\n    }";
            }
        }
        // With no settings the result is "[", a newline and "]"; otherwise the last object's
        // closing brace still needs its newline first.
        out += first ? "]\n" : "\n]\n";
    } else {
        std::fprintf(stderr, "pugixml_read: unknown work %s\n", work.c_str());
        return 2;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
