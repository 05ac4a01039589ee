// Reads (file, section, key) queries through Windows' own private-profile
// function and prints one answer a line, as ProfileAnswers.cpp does through
// our layer, for profile_oracle.py to compare.
//     ProfileOracle.exe QUERIES FOLDER
#include "platform/Wide_win.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using Platform::Wide;

namespace {

// As the window reads a value: 2047 characters at most.
constexpr DWORD BufferSize = 2048;

std::string Escaped(const wchar_t* value, DWORD length)
{
    std::string line;
    for (DWORD i = 0; i < length; ++i) {
        const unsigned unit = value[i];
        if (unit >= 0x20 && unit < 0x7F && unit != '\\') {
            line += static_cast<char>(unit);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04X", unit);
            line += code;
        }
    }
    return line;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fputs("usage: ProfileOracle QUERIES FOLDER\n", stderr);
        return 2;
    }
    std::ifstream queries(argv[1], std::ios::binary);
    if (!queries) {
        std::fputs("cannot read the queries\n", stderr);
        return 2;
    }
    // One line end, as on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
    const std::wstring folder = argv[2];
    std::string raw;
    std::vector<wchar_t> value(BufferSize);
    while (std::getline(queries, raw)) {
        if (raw.empty() || raw[0] == '#')
            continue;
        const std::size_t first = raw.find('\t');
        const std::size_t second = first == std::string::npos ? first : raw.find('\t', first + 1);
        if (second == std::string::npos) {
            std::fputs("a query needs FILE, SECTION and KEY\n", stderr);
            return 2;
        }
        std::wstring path = folder + L'\\' + Wide(raw.substr(0, first));
        const std::wstring section = Wide(raw.substr(first + 1, second - first - 1));
        const std::wstring key = Wide(raw.substr(second + 1));
        const DWORD length = GetPrivateProfileStringW(section.c_str(), key.c_str(), L"<d\u00e9faut>", value.data(),
                                                      BufferSize, path.c_str());
        std::printf("%s\n", Escaped(value.data(), length).c_str());
    }
    return 0;
}
