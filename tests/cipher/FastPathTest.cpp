// Every version of the byte loops against the reference: the same bytes and
// the same RandState after every operation, for many lengths and seeds.
#include "cipher/Kernels.h"
#include "cipher/Stream.h"
#include "cipher/WhiteSpace.h"
#include "tests/cipher/CipherTestSupport.h"
#include "tests/support/EveryImplementation.h"

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace CipherTestSupport;

namespace {

// Lengths 0 to 300 cover every tail after the vector blocks; the longer ones
// run many blocks, and straddle their sizes by one.
std::vector<std::size_t> Lengths()
{
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    for (std::size_t n : {383, 384, 385, 1023, 1024, 1025, 4097, 65536 + 2, (1 << 20) + 3})
        lengths.push_back(n);
    return lengths;
}

Bytes RandomKey(std::mt19937& random)
{
    return TestBytes::Random(random, std::uniform_int_distribution<std::size_t>(0, 40)(random));
}

// Runs `check` once with each version of the loops this processor runs,
// then frees what the cipher's texts held.
template <class Check>
void WithEveryImplementation(Check check)
{
    EveryImplementation::WithEveryImplementation(check);
    Cipher::Release();
}

// A buffer with `size` bytes at an odd place between guard bytes, which no
// loop may touch.
class Guarded {
public:
    static constexpr std::size_t Margin = 64;
    static constexpr std::uint8_t Guard = 0xA5;

    Guarded(std::size_t offset, std::size_t size)
        : offset_(offset)
        , size_(size)
        , bytes_(Margin + offset + size + Margin, Guard)
    {}
    Guarded(std::size_t offset, const Bytes& content)
        : Guarded(offset, content.size())
    {
        std::copy(content.begin(), content.end(), Data());
    }

    std::uint8_t* Data() { return bytes_.data() + Margin + offset_; }
    Bytes Content(std::size_t size) const
    {
        const auto start = bytes_.begin() + static_cast<std::ptrdiff_t>(Margin + offset_);
        return {start, start + static_cast<std::ptrdiff_t>(size)};
    }
    // Whether every byte outside the `size_` bytes still holds the guard.
    bool GuardsKept() const
    {
        for (std::size_t i = 0; i < bytes_.size(); ++i)
            if ((i < Margin + offset_ || i >= Margin + offset_ + size_) && bytes_[i] != Guard)
                return false;
        return true;
    }

private:
    std::size_t offset_;
    std::size_t size_;
    Bytes bytes_;
};

} // namespace

// Each version's loops straight against the portable ones, for every number
// of generators they combine: lengths across a few blocks of every width
// (the widest block is 64 characters, 48 bytes), at odd places, decoding in
// place and not, and nothing written outside the output.
TEST_CASE("each version's loops give the portable loops' bytes")
{
    namespace Kernels = Cipher::Kernels;
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 400; ++n)
        lengths.push_back(n);
    for (std::size_t n : {1023, 1024, 1025, 4099})
        lengths.push_back(n);
    constexpr std::array<std::size_t, 5> Offsets = {0, 1, 3, 7, 33};

    WithEveryImplementation([&] {
        const Kernels::Table& loops = Kernels::Active();
        std::mt19937 random(5);
        for (std::size_t count = 0; count <= Kernels::MaxStates; ++count) {
            CAPTURE(count);
            std::uint32_t states[Kernels::MaxStates];
            for (auto& s : states)
                s = static_cast<std::uint32_t>(random());
            for (std::size_t n : lengths) {
                CAPTURE(n);
                const std::size_t offset = Offsets[n % Offsets.size()];
                const Bytes in = TestBytes::Random(random, n);

                Guarded data(offset, in);
                loops.xorStreams(states, count, data.Data(), n);
                Bytes expected = in;
                Kernels::PortableXor(states, count, expected.data(), n);
                CHECK(data.Content(n) == expected);
                CHECK(data.GuardsKept());

                const std::size_t encoded = Cipher::EncodedLength(n);
                Guarded out(offset, encoded);
                loops.encode(states, count, in.data(), n, out.Data());
                expected.assign(encoded, 0);
                Kernels::PortableEncode(states, count, in.data(), n, expected.data());
                CHECK(out.Content(encoded) == expected);
                CHECK(out.GuardsKept());

                // The decoder on any bytes, not only encodings.
                const std::size_t decoded = Cipher::DecodedLength(n);
                Guarded apart(offset, decoded);
                loops.decode(states, count, in.data(), n, apart.Data());
                expected.assign(decoded, 0);
                Kernels::PortableDecode(states, count, in.data(), n, expected.data());
                CHECK(apart.Content(decoded) == expected);
                CHECK(apart.GuardsKept());

                Guarded inPlace(offset, in);
                loops.decode(states, count, inPlace.Data(), n, inPlace.Data());
                CHECK(inPlace.Content(decoded) == expected);
                CHECK(inPlace.GuardsKept());

                // From further on in the same buffer, to its start.
                for (const std::size_t ahead : {std::size_t{1}, std::size_t{5}, n / 3 + 2}) {
                    CAPTURE(ahead);
                    Bytes shifted(ahead, 0);
                    shifted.insert(shifted.end(), in.begin(), in.end());
                    Guarded before(offset, shifted);
                    loops.decode(states, count, before.Data() + ahead, n, before.Data());
                    CHECK(before.Content(decoded) == expected);
                    CHECK(before.GuardsKept());
                }
            }
        }
    });
}

// Decoding up to the white space, as binary decryption does with most of a
// ciphertext: every version takes a run that holds none and that ends
// less than 64 bytes before it (or before the end), and decodes it as the
// portable loop would, writing nothing past it.
TEST_CASE("each version decodes up to a byte outside the alphabet as the portable loop decodes")
{
    namespace Kernels = Cipher::Kernels;
    std::mt19937 random(6);
    std::uint32_t states[Kernels::MaxStates];
    for (auto& s : states)
        s = static_cast<std::uint32_t>(random());
    WithEveryImplementation([&] {
        const Kernels::Table& loops = Kernels::Active();
        for (const std::size_t n : {0, 3, 63, 64, 65, 200, 1000}) {
            Bytes text(n);
            for (auto& b : text)
                b = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(';', 'z')(random));
            // None, then white space, a control byte or another character
            // foreign to the alphabet at each place.
            for (std::size_t at = 0; at <= n; at += 1 + at / 16) {
                Bytes with = text;
                if (at < n)
                    with[at] = static_cast<std::uint8_t>(" \t\n\x01!{\xA0:"[at % 8]);
                CAPTURE(n);
                CAPTURE(at);
                for (const bool inPlace : {false, true}) {
                    CAPTURE(inPlace);
                    Guarded out(at % 5, with);
                    const std::uint8_t* in = inPlace ? out.Data() : with.data();
                    const std::size_t run = loops.decodeInAlphabet(states, 4, in, n, out.Data());
                    CHECK(run % 4 == 0);
                    CHECK(run <= at);
                    CHECK(run + 64 > at);
                    const std::size_t decoded = Cipher::DecodedLength(run);
                    Bytes expected(decoded);
                    Kernels::PortableDecode(states, 4, with.data(), run, expected.data());
                    CHECK(out.Content(decoded) == expected);
                    // Past the decoded bytes: the input itself, or the guard.
                    if (!inPlace)
                        CHECK(out.Content(n) == [&] {
                            Bytes kept = with;
                            std::copy(expected.begin(), expected.end(), kept.begin());
                            return kept;
                        }());
                    CHECK(out.GuardsKept());
                }
            }
        }
    });
}

// XorWithRandom, SixBitEncode and SixBitDecode one at a time, from random
// states and on random bytes (the decoder on any bytes, not only ciphertexts).
TEST_CASE("operations one at a time match the reference")
{
    WithEveryImplementation([] {
        std::mt19937 random(1);
        ReferenceCipher reference;
        for (std::size_t n : Lengths()) {
            CAPTURE(n);
            const Bytes bytes = TestBytes::Random(random, n);
            SetBoth(reference, bytes, {}, static_cast<std::uint32_t>(random()));

            Cipher::XorWithRandom();
            reference.XorWithRandom();
            CheckMatchesReference(reference);

            Cipher::SixBitEncode();
            reference.SixBitEncode();
            CheckMatchesReference(reference);

            SetBoth(reference, bytes, {}, Cipher::RandState);
            Cipher::SixBitDecode();
            reference.SixBitDecode();
            CheckMatchesReference(reference);
        }
    });
}

// Encrypt and Decrypt with random keys; Decrypt also on random bytes.
TEST_CASE("sequences match the reference")
{
    WithEveryImplementation([] {
        std::mt19937 random(2);
        ReferenceCipher reference;
        // Also a text large enough for storage of the other kind.
        std::vector<std::size_t> lengths = Lengths();
        lengths.push_back((2 << 20) + 1);
        for (std::size_t n : lengths) {
            CAPTURE(n);
            const Bytes key = RandomKey(random);
            SetBoth(reference, TestBytes::Random(random, n), key, static_cast<std::uint32_t>(random()));
            Cipher::Encrypt();
            reference.Encrypt();
            CheckMatchesReference(reference);

            Cipher::Decrypt();
            reference.Decrypt();
            CheckMatchesReference(reference);

            // Again, now that WorkText's storage already has room.
            Cipher::Encrypt();
            reference.Encrypt();
            CheckMatchesReference(reference);

            SetBoth(reference, TestBytes::Random(random, n), key, 0);
            Cipher::Decrypt();
            reference.Decrypt();
            CheckMatchesReference(reference);
        }
    });
}

// The block functions for streaming: any number of generators at once, and
// a key's stream applied, encoded or decoded in pieces, equal the passes one
// after the other over the whole.
TEST_CASE("streams in pieces match the reference over the whole")
{
    WithEveryImplementation([] {
        std::mt19937 random(3);
        std::uniform_int_distribution<std::size_t> groups(0, 50);
        for (std::size_t n : Lengths()) {
            CAPTURE(n);
            const Bytes in = TestBytes::Random(random, n);

            // XorStreams with 1 to 9 generators: one pass each, in turn.
            const std::size_t count = 1 + n % 9;
            std::vector<std::uint32_t> states(count);
            for (auto& s : states)
                s = static_cast<std::uint32_t>(random());
            ReferenceCipher reference;
            reference.WorkText = in;
            std::vector<std::uint32_t> statesAfter;
            for (std::uint32_t s : states) {
                reference.RandState = s;
                reference.XorWithRandom();
                statesAfter.push_back(reference.RandState);
            }
            Bytes data = in;
            Cipher::XorStreams(states, data);
            CHECK(data == reference.WorkText);
            CHECK(states == statesAfter);

            // A key's four passes then the encoding, in pieces of whole groups.
            const Bytes key = RandomKey(random);
            reference.WorkText = in;
            reference.KeyText = key;
            reference.Encrypt();
            Cipher::KeyStream encrypting(key);
            Bytes encrypted(Cipher::EncodedLength(n));
            for (std::size_t done = 0, out = 0; done < n;) {
                const std::size_t take = std::min(3 * groups(random), n - done);
                encrypting.ApplyThenEncode(std::span(in).subspan(done, take), encrypted.data() + out);
                done += take;
                out += Cipher::EncodedLength(take);
            }
            CHECK(encrypted == reference.WorkText);
            CHECK(encrypting.State(3) == reference.RandState);

            // And back, decoding in place piece by piece, then with Apply alone.
            reference.Decrypt();
            Cipher::KeyStream decrypting(key);
            Bytes decrypted(encrypted.size());
            for (std::size_t done = 0, out = 0; done < encrypted.size();) {
                const std::size_t take = std::min(4 * groups(random), encrypted.size() - done);
                std::uint8_t* piece = encrypted.data() + done;
                decrypting.DecodeThenApply({piece, take}, piece);
                std::copy_n(piece, Cipher::DecodedLength(take), decrypted.data() + out);
                done += take;
                out += Cipher::DecodedLength(take);
            }
            decrypted.resize(n);
            CHECK(decrypted == reference.WorkText);
            CHECK(decrypting.State(0) == reference.RandState);

            Cipher::KeyStream applying(key);
            Bytes applied = in;
            for (std::size_t done = 0; done < n;) {
                const std::size_t take = std::min(groups(random) * 7, n - done);
                applying.Apply({applied.data() + done, take});
                done += take;
            }
            Cipher::KeyStream whole(key);
            Bytes appliedWhole = in;
            whole.Apply(appliedWhole);
            CHECK(applied == appliedWhole);
            for (int pass = 0; pass < 4; ++pass)
                CHECK(applying.State(pass) == whole.State(pass));
        }
    });
}

namespace {

// What the filter keeps of `text`, given whole, and the damage it found.
std::pair<Bytes, std::optional<Cipher::TextPlace>> Filtered(const Bytes& text)
{
    Cipher::CipherTextFilter filter;
    Bytes kept(text.size() + Cipher::CipherTextFilter::MaxHeld);
    std::size_t size = filter.Filter(text, kept.data());
    size += filter.Finish(kept.data() + size);
    kept.resize(size);
    return {kept, filter.Damage()};
}

} // namespace

// White space, quoting marks and foreign characters at every place of the
// blocks the wider loops skip whole, and texts of every length around them,
// give the portable loop's bytes and damage.
TEST_CASE("filtering a ciphertext matches the portable loop")
{
    std::mt19937 random(4);
    std::vector<std::pair<Bytes, std::string>> texts;
    for (std::size_t n = 0; n <= 300; ++n) {
        // Ciphertext-like bytes, then one white-space, quoting or foreign
        // byte at each place in turn.
        Bytes text(n);
        for (auto& b : text)
            b = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(';', 'z')(random));
        texts.emplace_back(text, "length " + std::to_string(n) + ", none");
        if (n > 0 && n <= 160)
            for (std::size_t at = 0; at < n; ++at) {
                Bytes with = text;
                with[at] = static_cast<std::uint8_t>(" \t\r\n\x01:\x0B!{\xA0>\x7F"[at % 12]);
                texts.emplace_back(with, "length " + std::to_string(n) + ", at " + std::to_string(at));
            }
    }
    Bytes mixed = TestBytes::Random(random, 5000);
    texts.emplace_back(mixed, "random bytes");

    std::vector<std::pair<Bytes, std::optional<Cipher::TextPlace>>> expected;
    REQUIRE(Base::UseImplementation(Base::Implementation::Portable));
    for (const auto& [text, name] : texts)
        expected.push_back(Filtered(text));
    WithEveryImplementation([&] {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            CAPTURE(texts[i].second);
            const auto got = Filtered(texts[i].first);
            CHECK(got.first == expected[i].first);
            CHECK(got.second == expected[i].second);
        }
    });
}
