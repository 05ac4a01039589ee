// How well the wrong-key warning tells texts from what a wrong key gives.
//
//   wrong_key_rates FILE...
//
// Each file is a UTF-8 text (a corpus of real French texts). Samples of
// several lengths are cut from each at line starts and converted to the code
// page as the window converts them. For every sample the report counts:
// - real texts the rule takes for no text (false warnings);
// - the sample encrypted with one key, decrypted with random other keys,
//   that the rule lets pass (missed warnings);
// - the sample, never encrypted, "decrypted" with random keys, let pass.
// A report, not a test: it prints rates and exits 0.
#include "app/TextCheck.h"
#include "cipher/Cipher.h"
#include "text/CodePage1252.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// UTF-8 to the code page with CR LF line breaks; characters the code page
// lacks become "?" (the corpus is for counting, not for encrypting).
Bytes ToAnsi(const std::string& utf8)
{
    Bytes out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<std::uint8_t>(utf8[i]);
        char32_t ch = b;
        std::size_t len = 1;
        if (b >= 0xF0) {
            len = 4;
            ch = b & 0x07;
        } else if (b >= 0xE0) {
            len = 3;
            ch = b & 0x0F;
        } else if (b >= 0xC0) {
            len = 2;
            ch = b & 0x1F;
        }
        for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k)
            ch = (ch << 6) | (static_cast<std::uint8_t>(utf8[i + k]) & 0x3F);
        i += len;
        if (ch == '\n') {
            out.push_back('\r');
            out.push_back('\n');
        } else if (const auto byte = CodePage::FromUnicode(ch)) {
            out.push_back(*byte);
        } else {
            out.push_back('?');
        }
    }
    return out;
}

Bytes RandomKey(std::mt19937& random)
{
    std::uniform_int_distribution<int> length(6, 24);
    std::uniform_int_distribution<int> byte(0x20, 0xFF);
    Bytes key(static_cast<std::size_t>(length(random)));
    for (auto& b : key)
        b = static_cast<std::uint8_t>(byte(random));
    return key;
}

Bytes Decrypt(const Bytes& cipherText, const Bytes& key)
{
    Cipher::KeyText.Assign(key);
    Bytes text;
    for (const auto b : cipherText)
        if (b != ' ' && b != '\t' && b != '\r' && b != '\n')
            text.push_back(b);
    Cipher::WorkText.Assign(text);
    Cipher::Decrypt();
    const auto bytes = Cipher::WorkText.Bytes();
    return Bytes(bytes.begin(), bytes.end());
}

Bytes Encrypt(const Bytes& text, const Bytes& key)
{
    Cipher::KeyText.Assign(key);
    Cipher::WorkText.Assign(text);
    Cipher::Encrypt();
    const auto bytes = Cipher::WorkText.Bytes();
    return Bytes(bytes.begin(), bytes.end());
}

struct Counts {
    std::size_t Samples = 0;
    std::size_t FalseWarnings = 0;
    std::size_t Trials = 0;
    std::size_t MissedWrongKey = 0;
    std::size_t MissedNeverEncrypted = 0;
};

} // namespace

int main(int argc, char** argv)
{
    constexpr std::size_t Lengths[] = {8, 16, 32, 64, 128, 512, 4096, 0}; // 0: the whole file
    constexpr int KeysPerSample = 20;
    std::vector<Counts> counts(std::size(Lengths));
    std::mt19937 random(2026);
    const Bytes key = ToAnsi("une clé de test");
    for (int f = 1; f < argc; ++f) {
        std::ifstream in(argv[f], std::ios::binary);
        const std::string utf8((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const Bytes text = ToAnsi(utf8);
        if (text.empty())
            continue;
        for (std::size_t l = 0; l < std::size(Lengths); ++l) {
            const std::size_t length = Lengths[l] == 0 ? text.size() : Lengths[l];
            if (length > text.size())
                continue;
            // Samples start at line starts, every few lines.
            std::size_t taken = 0;
            for (std::size_t start = 0; start + length <= text.size() && taken < 8;) {
                const Bytes sample(text.begin() + static_cast<std::ptrdiff_t>(start),
                                   text.begin() + static_cast<std::ptrdiff_t>(start + length));
                Counts& c = counts[l];
                ++c.Samples;
                ++taken;
                c.FalseWarnings += App::LooksLikeText(sample) ? 0 : 1;
                const Bytes cipherText = Encrypt(sample, key);
                for (int k = 0; k < KeysPerSample; ++k) {
                    const Bytes other = RandomKey(random);
                    ++c.Trials;
                    c.MissedWrongKey += App::LooksLikeText(Decrypt(cipherText, other)) ? 1 : 0;
                    c.MissedNeverEncrypted += App::LooksLikeText(Decrypt(sample, other)) ? 1 : 0;
                }
                if (Lengths[l] == 0)
                    break;
                std::size_t next = start + std::max<std::size_t>(length, text.size() / 8);
                while (next < text.size() && text[next - 1] != '\n')
                    ++next;
                start = next;
            }
        }
    }
    std::printf("%-8s %8s %14s %8s %16s %20s\n", "length", "samples", "false warnings", "trials", "missed wrong key",
                "missed never encr.");
    for (std::size_t l = 0; l < std::size(Lengths); ++l) {
        const Counts& c = counts[l];
        if (c.Samples == 0)
            continue;
        const auto rate = [](std::size_t n, std::size_t of) { return of ? 100.0 * double(n) / double(of) : 0.0; };
        const std::string name = Lengths[l] == 0 ? "whole" : std::to_string(Lengths[l]);
        std::printf("%-8s %8zu %13.3f%% %8zu %15.3f%% %19.3f%%\n", name.c_str(), c.Samples,
                    rate(c.FalseWarnings, c.Samples), c.Trials, rate(c.MissedWrongKey, c.Trials),
                    rate(c.MissedNeverEncrypted, c.Trials));
    }
    return 0;
}
