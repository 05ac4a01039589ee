#pragma once

#include "text/CodePage1252.h"
#include "text/Utf8.h"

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
    CodePage::AppendUtf8(s, ch);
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

// UTF-8 to UTF-16 and back, for texts the tests write (valid UTF-8): what a
// window's controls hold, independent of the code under test.
inline std::u16string Utf16FromUtf8(std::string_view utf8)
{
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<std::uint8_t>(utf8[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t ch = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            ch = (ch << 6) | (static_cast<std::uint8_t>(utf8[i + k]) & 0x3F);
        out += Utf16(ch);
        i += static_cast<std::size_t>(length);
    }
    return out;
}
inline std::string Utf8FromUtf16(std::u16string_view utf16)
{
    std::string out;
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t ch = utf16[i];
        if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < utf16.size())
            ch = 0x10000 + ((ch - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        out += Utf8(ch);
    }
    return out;
}

// Bytes in hexadecimal, for failure messages.
inline std::string Hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += Digits[b >> 4];
        out += Digits[b & 15];
    }
    return out;
}
inline std::string Hex(std::string_view s) { return Hex(View(s)); }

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

// Ways to cut a text of `size` bytes into pieces, each the list of places
// where a piece ends and the next begins: whole, cut once at every place,
// twice at every place (an empty piece between two), and one byte at a time.
using Cuts = std::vector<std::size_t>;
inline std::vector<Cuts> EveryCut(std::size_t size)
{
    std::vector<Cuts> cuttings{{}};
    for (std::size_t i = 0; i <= size; ++i) {
        cuttings.push_back({i});
        cuttings.push_back({i, i});
    }
    Cuts everyByte;
    for (std::size_t i = 1; i < size; ++i)
        everyByte.push_back(i);
    cuttings.push_back(everyByte);
    return cuttings;
}

// Random places in increasing order, pieces of 0 to `longest` bytes.
inline Cuts RandomCuts(std::mt19937& random, std::size_t size, std::size_t longest)
{
    Cuts cuts;
    for (std::size_t at = 0;;) {
        at += std::uniform_int_distribution<std::size_t>(0, longest)(random);
        if (at >= size)
            return cuts;
        cuts.push_back(at);
    }
}

inline std::string Describe(const Cuts& cuts)
{
    std::string s = "cut at [";
    for (std::size_t i = 0; i < cuts.size(); ++i)
        s += (i ? "," : "") + std::to_string(cuts[i]);
    return s + "]";
}

// Feeds `whole` to `convert(piece)` in the pieces `cuts` make; places past
// its end cut nothing.
template <class Text, class Convert>
void InPieces(const Text& whole, const Cuts& cuts, Convert convert)
{
    const std::basic_string_view<typename Text::value_type> view(whole);
    std::size_t from = 0;
    for (std::size_t end : cuts) {
        end = std::min(end, view.size());
        convert(view.substr(from, end - from));
        from = end;
    }
    convert(view.substr(from));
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
