// SPDX-License-Identifier: MIT
// The floor for the whole-process edit, not part of the tweaker: parses the settings file with
// expat, a general XML parser that builds nothing, finds the setting, and writes the file's
// bytes with the new value in place of the old through a synced temporary file renamed over
// the file. It handles an existing setting in a file as the tweaker writes it, which is what
// the benchmark gives it; the benchmark compares its bytes with the tweaker's.
//
//   expat_edit FILE FAMILY NAME VALUE

#include <expat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

struct TFind
{
    const char* Family;
    const char* Name;
    XML_Parser Parser;
    int Depth = 0;
    bool InFamily = false;
    bool InSetting = false;
    long From = -1; // just past the setting's start tag
    long To = -1;   // where its end tag starts
};

void XMLCALL Start(void* data, const XML_Char* name, const XML_Char**)
{
    auto* find = static_cast<TFind*>(data);
    ++find->Depth;
    if (find->Depth == 2)
        find->InFamily = std::strcmp(name, find->Family) == 0;
    if (find->Depth == 3 && find->InFamily && find->From < 0 &&
        std::strcmp(name, find->Name) == 0) {
        find->InSetting = true;
        find->From = XML_GetCurrentByteIndex(find->Parser) + XML_GetCurrentByteCount(find->Parser);
    }
}

void XMLCALL End(void* data, const XML_Char*)
{
    auto* find = static_cast<TFind*>(data);
    if (find->Depth == 3 && find->InSetting) {
        find->InSetting = false;
        find->To = XML_GetCurrentByteIndex(find->Parser);
    }
    --find->Depth;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: expat_edit FILE FAMILY NAME VALUE\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in)
        return 1;
    std::string bytes;
    char chunk[1 << 16];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        bytes.append(chunk, n);
    std::fclose(in);

    XML_Parser parser = XML_ParserCreate("UTF-8");
    TFind find{argv[2], argv[3], parser};
    XML_SetUserData(parser, &find);
    XML_SetElementHandler(parser, Start, End);
    if (XML_Parse(parser, bytes.data(), int(bytes.size()), 1) != XML_STATUS_OK || find.To < 0)
        return 1;
    XML_ParserFree(parser);

    const std::string temporary = std::string(argv[1]) + ".expat-tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    const size_t value = std::strlen(argv[4]);
    const size_t rest = bytes.size() - size_t(find.To);
    if (!file || std::fwrite(bytes.data(), 1, size_t(find.From), file) != size_t(find.From) ||
        std::fwrite(argv[4], 1, value, file) != value ||
        std::fwrite(bytes.data() + find.To, 1, rest, file) != rest || std::fflush(file) != 0 ||
        ::fsync(fileno(file)) != 0 || std::fclose(file) != 0)
        return 1;
    return std::rename(temporary.c_str(), argv[1]) == 0 ? 0 : 1;
}
