#pragma once

#include "CodePage1252.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Helpers that every test of bytes, texts and files shares. No Qt: the
// programs that include this also build for Windows.
namespace TestBytes {

using Bytes = std::vector<std::uint8_t>;

inline Bytes FromString(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string ToString(std::span<const std::uint8_t> b) { return std::string(b.begin(), b.end()); }
inline std::span<const std::uint8_t> View(std::string_view s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Random bytes from a generator seeded by the caller, so that every run sees
// the same inputs.
inline Bytes Random(std::mt19937& random, std::size_t size)
{
    Bytes bytes(size);
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(byte(random));
    return bytes;
}

// Every byte value once, in order.
inline Bytes EveryByte()
{
    Bytes bytes(256);
    for (int b = 0; b < 256; ++b)
        bytes[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
    return bytes;
}

// UTF-8 of one character.
inline std::string Utf8(char32_t ch)
{
    std::string s;
    if (ch < 0x80) {
        s += static_cast<char>(ch);
    } else if (ch < 0x800) {
        s += static_cast<char>(0xC0 | (ch >> 6));
        s += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        s += static_cast<char>(0xE0 | (ch >> 12));
        s += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (ch >> 18));
        s += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (ch & 0x3F));
    }
    return s;
}

// UTF-16 of one character.
inline std::u16string Utf16(char32_t ch)
{
    if (ch < 0x10000)
        return std::u16string(1, static_cast<char16_t>(ch));
    ch -= 0x10000;
    return {static_cast<char16_t>(0xD800 + (ch >> 10)), static_cast<char16_t>(0xDC00 + (ch & 0x3FF))};
}

// Every character of the code page but the line-break bytes CR and LF, in
// byte order, as UTF-8 and as UTF-16; the code page's bytes of those texts
// are EveryByte() without 0x0A and 0x0D.
inline std::string EveryCharacterUtf8()
{
    std::string s;
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n')
            s += Utf8(CodePage::ToUnicode(static_cast<std::uint8_t>(b)));
    return s;
}
inline std::u16string EveryCharacterUtf16()
{
    std::u16string s;
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n')
            s += CodePage::ToUnicode(static_cast<std::uint8_t>(b));
    return s;
}
inline Bytes EveryCharacterAnsi()
{
    Bytes bytes;
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n')
            bytes.push_back(static_cast<std::uint8_t>(b));
    return bytes;
}

inline Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The names in a folder, hidden ones included, sorted.
inline std::vector<std::string> FolderEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::random_device seed;
        std::mt19937 random(seed());
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = base / ("korvanote-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(path_))
                break;
        }
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace TestBytes
