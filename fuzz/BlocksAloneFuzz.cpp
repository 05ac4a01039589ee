// Decryption on two threads of a ciphertext that can be read at any place,
// as a file can (blocks decrypted alone, each thread every other one, then
// the rest decrypted on one and converted on the other), against
// one stream given the whole ciphertext: the same bytes, the same verdict of
// the wrong-key check, the same failure.
//
// Blocks are decrypted alone only in a ciphertext of several, so the input
// only seeds one: a ciphertext of the data repeated, then now and then
// spoilt at one place, as a mail program or a wrong file would spoil it.
//
// Input: a byte of options, four bytes that seed the place, then the data.
#include "fuzz/Outcome.h"
#include "stream/CipherStream.h"
#include "stream/Pipeline.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

using Outcome = FuzzOutcome;

// Blocks are decrypted alone from two on; the rest, decrypted on one thread
// and converted on the other, needs at least one more.
constexpr std::size_t MinimumBlocks = 3;

// The ciphertext, readable at any place as a file is.
class Readable final : public Stream::Source {
public:
    explicit Readable(std::span<const std::uint8_t> bytes)
        : bytes_(bytes)
    {}
    std::span<const std::uint8_t> Next(std::span<std::uint8_t> room) override
    {
        const std::size_t size = ReadAt(at_, room);
        at_ += size;
        return room.first(size);
    }
    std::uint64_t ReadableAt() const override { return at_ == 0 ? bytes_.size() : 0; }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> room) const override
    {
        const std::size_t size = std::min(room.size(), bytes_.size() - static_cast<std::size_t>(offset));
        if (size != 0)
            std::memcpy(room.data(), bytes_.data() + offset, size);
        return size;
    }
    void SkipTo(std::uint64_t offset) override { at_ = static_cast<std::size_t>(offset); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

class Collected final : public Stream::Sink {
public:
    explicit Collected(Bytes& into)
        : into_(into)
    {}
    void Write(std::span<const std::uint8_t> bytes) override { into_.insert(into_.end(), bytes.begin(), bytes.end()); }

private:
    Bytes& into_;
};

// What spoils the ciphertext, at one place.
enum class Spoil { None, Space, LineBreak, OutsideAlphabet, NotUtf8, CutShort };

// The buffers of a megabyte or so live from one run to the next: fresh
// ones cost the sanitizer's allocator a mapping, and their pages, each time.
void CipherText(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data, std::size_t blocks, Bytes& out)
{
    // Any bytes encrypt as text mode's Windows-1252 bytes do, and as binary
    // mode's do.
    Stream::EncryptStream stream(key, Stream::Mode::Binary);
    // The first half of the data over and over for the blocks, the second
    // for what follows them: the verdict on the whole then depends on both
    // parts of the decryption.
    const std::size_t blocksSize = blocks * Stream::BlockAlone::Plain;
    const std::size_t plainSize = blocksSize + Stream::BlockAlone::Plain / 2 + data.size() % Stream::BlockAlone::Plain;
    static Bytes plain;
    plain.assign(plainSize, std::uint8_t{'a'});
    const auto repeat = [](std::span<const std::uint8_t> pattern, std::span<std::uint8_t> into) {
        if (pattern.empty())
            return;
        std::copy_n(pattern.begin(), std::min(pattern.size(), into.size()), into.begin());
        // Copied in doubling stretches.
        for (std::size_t made = pattern.size(); made < into.size(); made *= 2)
            std::copy_n(into.begin(), std::min(made, into.size() - made),
                        into.begin() + static_cast<std::ptrdiff_t>(made));
    };
    repeat(data.first(data.size() / 2), std::span<std::uint8_t>(plain).first(blocksSize));
    repeat(data.subspan(data.size() / 2), std::span<std::uint8_t>(plain).subspan(blocksSize));
    out.clear();
    for (std::size_t made = 0; made < plainSize; made += Stream::ChunkSize) {
        const auto encrypted = stream.Push(
            std::span<const std::uint8_t>(plain).subspan(made, std::min(Stream::ChunkSize, plainSize - made)));
        out.insert(out.end(), encrypted.begin(), encrypted.end());
    }
    const auto rest = stream.Finish();
    out.insert(out.end(), rest.begin(), rest.end());
}

const Outcome& Whole(std::span<const std::uint8_t> key, Stream::Mode mode, std::span<const std::uint8_t> cipher)
{
    Stream::DecryptStream stream(key, mode);
    static Outcome outcome;
    Clear(outcome);
    try {
        for (std::size_t at = 0; at < cipher.size(); at += Stream::ChunkSize) {
            const auto made = stream.Push(cipher.subspan(at, std::min(Stream::ChunkSize, cipher.size() - at)));
            outcome.Out.insert(outcome.Out.end(), made.begin(), made.end());
        }
        const auto made = stream.Finish();
        outcome.Out.insert(outcome.Out.end(), made.begin(), made.end());
        outcome.LooksLikeText = mode == Stream::Mode::Binary || stream.LooksLikeText();
        outcome.Damage = stream.Damage();
    } catch (const Stream::TextError& error) {
        outcome.Failure = error.Failure;
    }
    return outcome;
}

const Outcome& OnTwoThreads(std::span<const std::uint8_t> key, Stream::Mode mode, std::span<const std::uint8_t> cipher)
{
    static Outcome outcome;
    Clear(outcome);
    Readable source(cipher);
    Collected sink(outcome.Out);
    try {
        const Stream::Decrypted decrypted = Stream::Decrypt(key, mode, Stream::Threads::Two, source, sink);
        outcome.LooksLikeText = decrypted.LooksLikeText;
        outcome.Damage = decrypted.Damage;
    } catch (const Stream::TextError& error) {
        outcome.Failure = error.Failure;
    }
    return outcome;
}

} // namespace

void CheckFuzzInput(const FuzzInput& in)
{
    const auto [options, seed, input, mode, key] = in;
    const std::size_t blocks = MinimumBlocks + (options >> 1 & 1);
    const auto spoil = static_cast<Spoil>((options >> 2 & 7) % 6);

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
    case Spoil::CutShort: cipher.resize(std::max(at, MinimumBlocks * Stream::ChunkSize)); break;
    }
    if (!SameOutcome(OnTwoThreads(key, mode, cipher), Whole(key, mode, cipher)))
        FuzzFail("decryption on two threads differs from one stream's");
}
