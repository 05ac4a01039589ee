// Every version of the byte loops against the reference: the same bytes and
// the same RandState after every operation, for many lengths and seeds.
// Without Qt, so that the Windows build runs it too (under Wine there, where
// a misaligned vector spill would crash the wider loops).
#include "Cipher.h"
#include "Implementation.h"
#include "ReferenceCipher.h"
#include "Stream.h"
#include "TestBytes.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using TestBytes::Bytes;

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

Bytes Of(const Cipher::SecureBytes& s) { return Bytes(s.Bytes().begin(), s.Bytes().end()); }

// Sets the module's and the reference's state alike.
void SetBoth(ReferenceCipher& reference, const Bytes& work, const Bytes& key, std::uint32_t state)
{
    Cipher::WorkText.Assign(work);
    Cipher::KeyText.Assign(key);
    Cipher::RandState = state;
    reference.WorkText = work;
    reference.KeyText = key;
    reference.RandState = state;
}

void CheckEqual(const ReferenceCipher& reference)
{
    CHECK(Of(Cipher::WorkText) == reference.WorkText);
    CHECK(Cipher::RandState == reference.RandState);
}

// Runs `body` once for each version this processor runs, as a subcase named
// after it; the widest is active again afterwards.
template <typename Body>
void ForEachImplementation(Body body)
{
    for (auto which : {Cipher::Implementation::Portable, Cipher::Implementation::Sse41,
                       Cipher::Implementation::Avx2}) {
        const std::string name(Cipher::ImplementationName(which));
        SUBCASE(name.c_str())
        {
            if (!Cipher::UseImplementation(which)) {
                MESSAGE("skipped, this processor can't run it: " << name);
                continue;
            }
            REQUIRE(Cipher::ActiveImplementation() == which);
            body();
            Cipher::Release();
        }
    }
    Cipher::UseImplementation(Cipher::AvailableImplementations().back());
}

} // namespace

// XorWithRandom, SixBitEncode and SixBitDecode one at a time, from random
// states and on random bytes (the decoder on any bytes, not only ciphertexts).
TEST_CASE("cipher loops: each operation equals the reference")
{
    ForEachImplementation([] {
        std::mt19937 random(1);
        ReferenceCipher reference;
        for (std::size_t n : Lengths()) {
            CAPTURE(n);
            const Bytes bytes = TestBytes::Random(random, n);
            SetBoth(reference, bytes, {}, static_cast<std::uint32_t>(random()));

            Cipher::XorWithRandom();
            reference.XorWithRandom();
            CheckEqual(reference);

            Cipher::SixBitEncode();
            reference.SixBitEncode();
            CheckEqual(reference);

            SetBoth(reference, bytes, {}, Cipher::RandState);
            Cipher::SixBitDecode();
            reference.SixBitDecode();
            CheckEqual(reference);
        }
    });
}

// Encrypt and Decrypt with random keys; Decrypt also on random bytes.
TEST_CASE("cipher loops: encrypt and decrypt equal the reference")
{
    ForEachImplementation([] {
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
            CheckEqual(reference);

            Cipher::Decrypt();
            reference.Decrypt();
            CheckEqual(reference);

            // Again, now that WorkText's storage already has room.
            Cipher::Encrypt();
            reference.Encrypt();
            CheckEqual(reference);

            SetBoth(reference, TestBytes::Random(random, n), key, 0);
            Cipher::Decrypt();
            reference.Decrypt();
            CheckEqual(reference);
        }
    });
}

// The block functions for streaming: any number of generators at once, and
// a key's stream applied, encoded or decoded in pieces, equal the passes one
// after the other over the whole.
TEST_CASE("cipher loops: streams in pieces equal the passes over the whole")
{
    ForEachImplementation([] {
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
