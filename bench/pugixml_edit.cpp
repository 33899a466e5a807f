// A yardstick for the whole-process edit, not part of the tweaker: parses the settings file
// with pugixml, sets one value and saves the file.
//
//   pugixml_edit FILE FAMILY NAME VALUE

#include <pugixml.hpp>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: pugixml_edit FILE FAMILY NAME VALUE\n");
        return 2;
    }
    pugi::xml_document document;
    if (!document.load_file(argv[1], pugi::parse_default | pugi::parse_ws_pcdata_single))
        return 1;
    pugi::xml_node root = document.document_element();
    pugi::xml_node family = root.child(argv[2]);
    if (!family)
        family = root.append_child(argv[2]);
    pugi::xml_node setting = family.child(argv[3]);
    if (!setting)
        setting = family.append_child(argv[3]);
    setting.text().set(argv[4]);
    return document.save_file(argv[1], "", pugi::format_raw) ? 0 : 1;
}
