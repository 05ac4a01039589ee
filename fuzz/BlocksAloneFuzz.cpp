// korvanote-cli's decryption of a ciphertext file as the tool runs it on two
// threads (blocks decrypted alone, each thread every other one, then the
// rest as a stream), against one stream given the whole ciphertext: the same
// bytes, the same verdict of the wrong-key check, the same failure.
//
// Blocks are decrypted alone only in a file of a mebibyte or more, so the
// input only seeds one: a ciphertext of the data repeated, then now and then
// spoilt at one place, as a mail program or a wrong file would spoil it.
//
// Input: a byte of options, four bytes that seed the place, then the data.
#include "CipherStream.h"
#include "Failure.h"
#include "Files.h"
#include "Outcome.h"
#include "Run.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

using Outcome = FuzzOutcome;

void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Blocks alone start at the eighth: the file must hold a mebibyte.
constexpr std::size_t MinimumBlocks = 8;

// A folder for one run, in memory where the system has one (the output is
// synced before it takes its name), removed after it: libFuzzer may end the
// process without running destructors.
struct OwnFolder {
    std::filesystem::path Path;

    OwnFolder()
    {
        const std::filesystem::path shm = "/dev/shm";
        Path = std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
        Path /= "korvanote-blocks-alone-" + std::to_string(std::random_device{}());
        std::filesystem::create_directories(Path);
    }
    ~OwnFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;
};

// What spoils the ciphertext, at one place.
enum class Spoil { None, Space, LineBreak, OutsideAlphabet, NotUtf8, CutShort };

// The buffers of a megabyte or so live from one run to the next: fresh
// ones cost the sanitizer's allocator a mapping, and their pages, each time.
void CipherText(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data, std::size_t blocks,
                Bytes& out)
{
    // Any bytes encrypt as text mode's Windows-1252 bytes do, and as binary
    // mode's do.
    Cli::EncryptStream stream(key, Cli::Mode::Binary);
    // The first half of the data over and over for the blocks, the second
    // for what follows them: the verdict on the whole then depends on both
    // parts of the decryption.
    const std::size_t blocksSize = blocks * Cli::BlockAlone::Plain;
    const std::size_t plainSize = blocksSize + Cli::BlockAlone::Plain / 2 + data.size() % Cli::BlockAlone::Plain;
    static Bytes plain;
    plain.assign(plainSize, std::uint8_t{'a'});
    const auto repeat = [](std::span<const std::uint8_t> pattern, std::span<std::uint8_t> into) {
        if (pattern.empty())
            return;
        std::copy_n(pattern.begin(), std::min(pattern.size(), into.size()), into.begin());
        // Copied in doubling stretches.
        for (std::size_t made = pattern.size(); made < into.size(); made *= 2)
            std::copy_n(into.begin(), std::min(made, into.size() - made), into.begin() + static_cast<std::ptrdiff_t>(made));
    };
    repeat(data.first(data.size() / 2), std::span<std::uint8_t>(plain).first(blocksSize));
    repeat(data.subspan(data.size() / 2), std::span<std::uint8_t>(plain).subspan(blocksSize));
    out.clear();
    for (std::size_t made = 0; made < plainSize; made += Cli::ChunkSize) {
        const auto encrypted =
            stream.Push(std::span<const std::uint8_t>(plain).subspan(made, std::min(Cli::ChunkSize, plainSize - made)));
        out.insert(out.end(), encrypted.begin(), encrypted.end());
    }
    const auto rest = stream.Finish();
    out.insert(out.end(), rest.begin(), rest.end());
}

const Outcome& Whole(std::span<const std::uint8_t> key, Cli::Mode mode, std::span<const std::uint8_t> cipher)
{
    Cli::DecryptStream stream(key, mode);
    static Outcome outcome;
    outcome.Out.clear();
    outcome.Failure.reset();
    outcome.LooksLikeText = true;
    outcome.Damage.reset();
    try {
        for (std::size_t at = 0; at < cipher.size(); at += Cli::ChunkSize) {
            const auto made = stream.Push(cipher.subspan(at, std::min(Cli::ChunkSize, cipher.size() - at)));
            outcome.Out.insert(outcome.Out.end(), made.begin(), made.end());
        }
        const auto made = stream.Finish();
        outcome.Out.insert(outcome.Out.end(), made.begin(), made.end());
        outcome.LooksLikeText = mode == Cli::Mode::Binary || stream.LooksLikeText();
        outcome.Damage = stream.Damage();
    } catch (const Cli::TextError& error) {
        outcome.Failure = error.Failure;
    }
    return outcome;
}

const Outcome& AsTheTool(std::span<const std::uint8_t> key, Cli::Mode mode, std::span<const std::uint8_t> cipher)
{
    const OwnFolder folder;
    const std::string in = (folder.Path / "cipher").string();
    const std::string out = (folder.Path / "plain").string();
    {
        std::ofstream file(in, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(cipher.data()), static_cast<std::streamsize>(cipher.size()));
    }
    static Outcome outcome;
    outcome.Failure.reset();
    outcome.LooksLikeText = true;
    outcome.Damage.reset();
    try {
        Cli::Input input(in);
        Cli::Output output(out);
        const Cli::Decrypted decrypted = Cli::Decrypt(key, mode, true, input, output);
        outcome.LooksLikeText = decrypted.LooksLikeText;
        outcome.Damage = decrypted.Damage;
        output.Commit();
    } catch (const Cli::TextError& error) {
        outcome.Failure = error.Failure;
        return outcome;
    } catch (const Cli::Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        Fail("the tool's decryption failed");
    }
    outcome.Out.resize(std::filesystem::file_size(out));
    std::ifstream file(out, std::ios::binary);
    file.read(reinterpret_cast<char*>(outcome.Out.data()), static_cast<std::streamsize>(outcome.Out.size()));
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    const std::uint8_t options = data[0];
    const std::uint32_t seed = data[1] | data[2] << 8 | data[3] << 16 | std::uint32_t{data[4]} << 24;
    const std::span<const std::uint8_t> input(data + 5, size - 5);
    const Cli::Mode mode = options & 1 ? Cli::Mode::Binary : Cli::Mode::Text;
    const std::size_t blocks = MinimumBlocks + (options >> 1 & 1);
    const auto spoil = static_cast<Spoil>((options >> 2 & 7) % 6);
    const auto key = input.first(std::min<std::size_t>(input.size(), options >> 5));

    static Bytes cipher;
    CipherText(key, input, blocks, cipher);
    const std::size_t at = seed % (cipher.size() + 1);
    switch (spoil) {
    case Spoil::None: break;
    case Spoil::Space: cipher.insert(cipher.begin() + static_cast<std::ptrdiff_t>(at), ' '); break;
    case Spoil::LineBreak: cipher.insert(cipher.begin() + static_cast<std::ptrdiff_t>(at), {'\r', '\n'}); break;
    // A control character, then bytes that are no UTF-8.
    case Spoil::OutsideAlphabet: cipher.insert(cipher.begin() + static_cast<std::ptrdiff_t>(at), '\x01'); break;
    case Spoil::NotUtf8: cipher.insert(cipher.begin() + static_cast<std::ptrdiff_t>(at), 0xFF); break;
    case Spoil::CutShort: cipher.resize(std::max(at, MinimumBlocks * Cli::ChunkSize)); break;
    }
    if (!SameOutcome(AsTheTool(key, mode, cipher), Whole(key, mode, cipher)))
        Fail("decryption on two threads differs from one stream's");
    return 0;
}
