// The cipher's SIMD128 loops, which the page's SIMD module runs, against the
// portable loops: the same bytes for every number of generators, every
// length across a few blocks, any byte values, in place and not.
#include "cipher/Cipher.h"
#include "cipher/Kernels.h"
#include "tests/support/TestBytes.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

namespace Kernels = Cipher::Kernels;
using TestBytes::Bytes;

// Compares the SIMD128 kernels with the portable ones, whose output is taken as right. Lengths
// gives the sizes to try; the first test runs xor, encode and decode over random bytes for each
// number of states, and the second checks where the alphabet-bound loops stop. Fixed seeds make
// the inputs repeatable.
std::vector<std::size_t> Lengths()
{
    std::vector<std::size_t> lengths(260);
    for (std::size_t n = 0; n < lengths.size(); ++n)
        lengths[n] = n;
    // 0 to 259 are covered one by one; these add sizes on both sides of 1024 and a longer, odd
    // one.
    lengths.insert(lengths.end(), {1023, 1024, 1025, 4099});
    return lengths;
}

// The ciphertext's characters, with now and then one that is not.
Bytes MostlyAlphabet(std::mt19937& random, std::size_t size)
{
    Bytes text = TestBytes::Random(random, size);
    // Values below 250 are folded into the alphabet by the remainder. The six from 250 to 255 stay
    // as they are, so about one character in 43 is left unfolded.
    for (auto& c : text)
        c = c < 250 ? static_cast<std::uint8_t>(Kernels::AlphabetStart + c % Kernels::AlphabetSize) : c;
    return text;
}

} // namespace

TEST_CASE("the SIMD128 loops give the portable loops' bytes")
{
    std::mt19937 random(128);
    // The bound is included: zero states and the full MaxStates are both tried.
    for (std::size_t count = 0; count <= Kernels::MaxStates; ++count) {
        CAPTURE(count);
        std::uint32_t states[Kernels::MaxStates];
        for (auto& s : states)
            s = static_cast<std::uint32_t>(random());
        for (const std::size_t n : Lengths()) {
            CAPTURE(n);
            const Bytes in = TestBytes::Random(random, n);

            // The xor works in place, so each loop gets its own copy of the input.
            Bytes xored = in;
            Bytes expected = in;
            Kernels::Simd128.xorStreams(states, count, xored.data(), n);
            Kernels::PortableXor(states, count, expected.data(), n);
            CHECK(xored == expected);

            Bytes encoded(Cipher::EncodedLength(n));
            expected.assign(encoded.size(), 0);
            Kernels::Simd128.encode(states, count, in.data(), n, encoded.data());
            Kernels::PortableEncode(states, count, in.data(), n, expected.data());
            CHECK(encoded == expected);

            // Any bytes decode as the portable loop decodes them, in place too.
            Bytes decoded(Cipher::DecodedLength(n));
            expected.assign(decoded.size(), 0);
            Kernels::Simd128.decode(states, count, in.data(), n, decoded.data());
            Kernels::PortableDecode(states, count, in.data(), n, expected.data());
            CHECK(decoded == expected);
            // Decoding turns 4 characters into 3 bytes, so the result is shorter than the buffer.
            // Only its first bytes are compared; what follows is left over from the input.
            Bytes inPlace = in;
            Kernels::Simd128.decode(states, count, inPlace.data(), n, inPlace.data());
            CHECK(Bytes(inPlace.begin(), inPlace.begin() + static_cast<std::ptrdiff_t>(decoded.size())) == expected);
        }
    }
}

TEST_CASE("the SIMD128 loops stop where the alphabet ends, at most a block before")
{
    std::mt19937 random(64);
    std::uint32_t states[Kernels::MaxStates];
    for (auto& s : states)
        s = static_cast<std::uint32_t>(random());
    constexpr std::size_t Slack = 63;
    for (const std::size_t n : Lengths()) {
        CAPTURE(n);
        const Bytes text = MostlyAlphabet(random, n);
        // The index of the first character outside the alphabet, or n when there is none, since
        // find_if then returns the end.
        const auto outside = static_cast<std::size_t>(
            std::find_if(text.begin(), text.end(),
                         [](std::uint8_t c) {
                             return c < Kernels::AlphabetStart || c >= Kernels::AlphabetStart + Kernels::AlphabetSize;
                         })
            - text.begin());

        const std::size_t run = Kernels::Simd128.blocksInAlphabet(text.data(), n);
        CHECK(run <= outside);
        // The loop may stop early, but by no more than 63 characters: with the first foreign
        // character at 100, a run from 37 to 100 passes. Adding the slack, rather than subtracting
        // it, keeps the unsigned sum from wrapping when outside is small.
        CHECK(run + Slack >= outside);

        Bytes decoded(Cipher::DecodedLength(n));
        const std::size_t taken = Kernels::Simd128.decodeInAlphabet(states, 4, text.data(), n, decoded.data());
        CHECK(taken % 4 == 0);
        CHECK(taken <= outside);
        CHECK(taken + Slack >= outside);
        // Whole groups only, as checked above: 64 characters taken give 48 bytes. The portable
        // loop decodes just those characters, and the rest of the output is not looked at.
        Bytes expected(taken / 4 * 3);
        Kernels::PortableDecode(states, 4, text.data(), taken, expected.data());
        CHECK(Bytes(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(expected.size())) == expected);
    }
}
