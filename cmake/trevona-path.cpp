// SPDX-License-Identifier: MIT
// Adds a folder to the machine's PATH, or takes it off again, for the Windows installer. NSIS
// reads registry values into strings of at most 1,024 characters, and CPack's PATH functions
// then wrote a longer PATH back as the install folder alone; this reads and writes the value
// whole, whatever its length, and leaves it exactly as it was when the folder is taken off.
//
//   trevona-path add FOLDER      appends FOLDER unless PATH holds it already
//   trevona-path remove FOLDER   takes FOLDER off, with the separator added with it

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

const wchar_t EnvironmentKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

bool SameFolder(const std::wstring& a, const std::wstring& b)
{
    auto trimmed = [](std::wstring s) {
        while (!s.empty() && (s.back() == L'\\' || s.back() == L' '))
            s.pop_back();
        return s;
    };
    const std::wstring x = trimmed(a), y = trimmed(b);
    return ::CompareStringOrdinal(x.c_str(), int(x.size()), y.c_str(), int(y.size()), TRUE) ==
           CSTR_EQUAL;
}

int Fail(const wchar_t* what, LSTATUS error)
{
    std::fwprintf(stderr, L"trevona-path: %ls (error %ld)\n", what, long(error));
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3 || (std::wcscmp(argv[1], L"add") != 0 && std::wcscmp(argv[1], L"remove") != 0)) {
        std::fwprintf(stderr, L"Usage: trevona-path add|remove FOLDER\n");
        return 64;
    }
    const bool add = std::wcscmp(argv[1], L"add") == 0;
    const std::wstring folder = argv[2];
    HKEY key = nullptr;
    LSTATUS status = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, EnvironmentKey, 0,
                                     KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
    if (status != ERROR_SUCCESS)
        return Fail(L"the machine's environment cannot be opened", status);
    DWORD type = REG_EXPAND_SZ;
    DWORD bytes = 0;
    std::wstring path;
    status = ::RegQueryValueExW(key, L"Path", nullptr, &type, nullptr, &bytes);
    if (status == ERROR_SUCCESS) {
        std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
        status = ::RegQueryValueExW(key, L"Path", nullptr, &type,
                                    reinterpret_cast<BYTE*>(buffer.data()), &bytes);
        if (status != ERROR_SUCCESS) {
            ::RegCloseKey(key);
            return Fail(L"PATH cannot be read", status);
        }
        path.assign(buffer.data());
    } else if (status != ERROR_FILE_NOT_FOUND) {
        ::RegCloseKey(key);
        return Fail(L"PATH cannot be read", status);
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        type = REG_EXPAND_SZ;

    // The entries with where each begins and ends.
    struct TEntry
    {
        size_t Begin, End;
    };
    std::vector<TEntry> entries;
    for (size_t begin = 0; begin <= path.size();) {
        size_t end = path.find(L';', begin);
        if (end == std::wstring::npos)
            end = path.size();
        entries.push_back({begin, end});
        begin = end + 1;
    }
    bool held = false;
    for (const TEntry& e : entries)
        held = held || SameFolder(path.substr(e.Begin, e.End - e.Begin), folder);

    std::wstring changed = path;
    if (add && !held) {
        // After a trailing separator the folder comes with one of its own, so that taking it
        // off again gives back exactly the old value.
        if (changed.empty())
            changed = folder;
        else if (changed.back() == L';')
            changed += folder + L";";
        else
            changed += L";" + folder;
    } else if (!add && held) {
        for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
            if (!SameFolder(changed.substr(e->Begin, e->End - e->Begin), folder))
                continue;
            // With the separator before it, or after it when it comes first.
            if (e->Begin > 0)
                changed.erase(e->Begin - 1, e->End - e->Begin + 1);
            else
                changed.erase(0, e->End < changed.size() ? e->End + 1 : e->End);
        }
    }
    if (changed != path) {
        status =
            ::RegSetValueExW(key, L"Path", 0, type, reinterpret_cast<const BYTE*>(changed.c_str()),
                             DWORD((changed.size() + 1) * sizeof(wchar_t)));
        if (status != ERROR_SUCCESS) {
            ::RegCloseKey(key);
            return Fail(L"PATH cannot be written", status);
        }
        // Programs started afterwards see the new PATH.
        DWORD_PTR result = 0;
        (void)::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                                    reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG,
                                    5000, &result);
    }
    ::RegCloseKey(key);
    return 0;
}
