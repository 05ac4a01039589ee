// korvanote-cli's streams, cut into random blocks, against the same stream
// given the whole input at once: encryption and decryption, text and binary
// mode, on any bytes (ciphertexts or not). Failures to convert a text must
// be the same failures, at the same place, and so must the damage found in
// a ciphertext. A ciphertext decrypts back, whatever white space and Unicode
// spaces it picked up.
//
// Input: a byte of options, four bytes that seed the cuts, then the data.
#include "cipher/Cipher.h"
#include "stream/CipherStream.h"

#include "fuzz/Cuts.h"
#include "fuzz/Outcome.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

using Outcome = FuzzOutcome;

void Append(Bytes& out, std::span<const std::uint8_t> made) { out.insert(out.end(), made.begin(), made.end()); }

// Calls take(block) for each block of `input` ending at `cuts`, each its own
// exactly sized buffer.
template <class Take>
void InBlocks(std::span<const std::uint8_t> input, const std::vector<std::size_t>& cuts, Take&& take)
{
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t end = i < cuts.size() ? cuts[i] : input.size();
        take(
            Bytes(input.begin() + static_cast<std::ptrdiff_t>(from), input.begin() + static_cast<std::ptrdiff_t>(end)));
        from = end;
    }
}

// Feeds `input` to a new stream in blocks ending at `cuts`; every block is
// its own exactly sized buffer, or the stream's room where it offers one.
template <class CipherStream>
Outcome Run(std::span<const std::uint8_t> key, Stream::Mode mode, std::span<const std::uint8_t> input,
            const std::vector<std::size_t>& cuts, bool useRoom)
{
    CipherStream stream(key, mode);
    Outcome outcome;
    try {
        InBlocks(input, cuts, [&](const Bytes& block) {
            if constexpr (std::is_same_v<CipherStream, Stream::DecryptStream>) {
                if (useRoom && !stream.Room().empty()) {
                    std::copy(block.begin(), block.end(), stream.Room().begin());
                    Append(outcome.Out, stream.PushRoom(block.size()));
                    return;
                }
            }
            Append(outcome.Out, stream.Push(block));
        });
        Append(outcome.Out, stream.Finish());
        if constexpr (std::is_same_v<CipherStream, Stream::DecryptStream>) {
            outcome.LooksLikeText = mode == Stream::Mode::Binary || stream.LooksLikeText();
            outcome.Damage = stream.Damage();
        }
    } catch (const Stream::TextError& error) {
        outcome.Failure = error.Failure;
    }
    return outcome;
}

// Text-mode decryption as two threads share it: the reading side decrypts
// to Windows-1252 into a buffer of the other's, which converts it. Now and
// then a block is read into the end of that buffer, where it decodes.
Outcome RunInTwoParts(std::span<const std::uint8_t> key, std::span<const std::uint8_t> input,
                      const std::vector<std::size_t>& cuts, std::uint32_t seed)
{
    Stream::DecryptStream stream(key, Stream::Mode::Text, Stream::DecryptStream::Result::CodePage);
    Stream::PlainText plainText(stream.MaxDecrypted());
    Bytes into(stream.MaxDecrypted());
    std::minstd_rand random(seed + 3);
    Outcome outcome;
    const auto take = [&](std::span<const std::uint8_t> bytes) {
        if (!bytes.empty() && bytes.data() != into.data())
            FuzzFail("decryption in two parts wrote elsewhere than into its buffer");
        Append(outcome.Out, plainText.Push(bytes));
    };
    try {
        InBlocks(input, cuts, [&](Bytes block) {
            stream.Into(into.data());
            std::span<const std::uint8_t> read = block;
            if (random() % 2 == 0 && block.size() <= Stream::ChunkSize) {
                const std::size_t at = into.size() - Stream::ChunkSize;
                std::copy(block.begin(), block.end(), into.begin() + static_cast<std::ptrdiff_t>(at));
                read = {into.data() + at, block.size()};
            }
            const std::span<const std::uint8_t> bytes = stream.Push(read);
            // What the stream left of a block read elsewhere, it copied.
            std::fill(block.begin(), block.end(), std::uint8_t{0});
            take(bytes);
        });
        stream.Into(into.data());
        take(stream.Finish());
        outcome.LooksLikeText = stream.LooksLikeText();
        outcome.Damage = stream.Damage();
    } catch (const Stream::TextError& error) {
        outcome.Failure = error.Failure;
    }
    return outcome;
}

// Line breaks, spaces and Unicode spaces put into a ciphertext, as a mail
// program might. Where a line so far holds only '>', which white space after
// it would make a quoting marker, only a line break goes (a lone CR is one
// in a text).
Bytes Wrapped(const Bytes& text, std::uint32_t seed)
{
    static constexpr std::string_view Inserted[] = {" ", "\t", "\r", "\n", "\xC2\xA0", "\xE2\x80\x8B", "\xEF\xBB\xBF"};
    std::minstd_rand random(seed + 7);
    Bytes out;
    bool lineStart = true;
    for (std::uint8_t c : text) {
        out.push_back(c);
        lineStart = lineStart && c == '>';
        if (random() % 13 != 0)
            continue;
        const std::string_view inserted = lineStart ? "\n" : Inserted[random() % std::size(Inserted)];
        out.insert(out.end(), inserted.begin(), inserted.end());
        lineStart = inserted == "\n" || inserted == "\r";
    }
    return out;
}

} // namespace

void CheckFuzzInput(const FuzzInput& in)
{
    const auto [options, seed, input, mode, key] = in;
    const bool useRoom = options & 2;
    const auto cuts = FuzzCuts(seed, input.size());

    const Outcome encrypted = Run<Stream::EncryptStream>(key, mode, input, {}, useRoom);
    if (!SameOutcome(Run<Stream::EncryptStream>(key, mode, input, cuts, useRoom), encrypted))
        FuzzFail("encryption in blocks differs from the whole");

    // Any bytes as a ciphertext.
    const Outcome decrypted = Run<Stream::DecryptStream>(key, mode, input, {}, useRoom);
    if (!SameOutcome(Run<Stream::DecryptStream>(key, mode, input, cuts, useRoom), decrypted))
        FuzzFail("decryption in blocks differs from the whole");
    if (mode == Stream::Mode::Text && !SameOutcome(RunInTwoParts(key, input, cuts, seed), decrypted))
        FuzzFail("decryption in two parts differs from the whole");

    if (encrypted.Failure)
        return;
    // The ciphertext, wrapped and cut, decrypts to what encryption took in:
    // the bytes themselves, or in text mode the text with LF line breaks.
    const Bytes wrapped = Wrapped(encrypted.Out, seed);
    const Outcome back = Run<Stream::DecryptStream>(key, mode, wrapped, FuzzCuts(seed + 1, wrapped.size()), useRoom);
    if (back.Failure)
        FuzzFail("a ciphertext failed to decrypt");
    if (back.Damage)
        FuzzFail("a ciphertext was found damaged");
    if (mode == Stream::Mode::Binary && !std::equal(back.Out.begin(), back.Out.end(), input.begin(), input.end()))
        FuzzFail("binary decryption does not give back the bytes");
    if (mode == Stream::Mode::Text) {
        // Again through the text's own round trip: UTF-8, Windows-1252, UTF-8.
        const Outcome twice = Run<Stream::EncryptStream>(key, mode, back.Out, FuzzCuts(seed + 2, back.Out.size()),
                                                         useRoom);
        if (!SameOutcome(twice, encrypted))
            FuzzFail("text decryption does not give back the text");
    }
}
