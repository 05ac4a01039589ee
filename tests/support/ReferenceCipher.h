/*
 * Encrypts and decrypts a byte buffer in place: the caller fills the work and key buffers, calls
 * one of the two whole operations, and reads the result from the work buffer. Each pass reseeds
 * the shared generator state from the key followed by that pass's salt, then XORs one draw into
 * each byte. The keystream depends only on key, salt and position, so the same four passes undo
 * themselves.
 */
#pragma once

// The cipher written as plainly as it is described: one generator draw per
// byte, four separate passes, then the encoding, each step on its own. The
// fast code is checked against it and measured against it. Only the salts
// come from the cipher library.

#include "cipher/Cipher.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

class ReferenceCipher {
public:
    using Bytes = std::vector<std::uint8_t>;

    Bytes WorkText;
    Bytes KeyText;
    std::uint32_t RandState = 0;

    // Advances the state modulo 2^32 and scales it into 0 to range - 1 by taking the high half of
    // the product. With range 256 that is the state's top byte: state 1 becomes 0x08088406 and
    // yields 8.
    std::uint32_t RandNext(std::uint32_t range)
    {
        RandState = RandState * 134775813u + 1u;
        return static_cast<std::uint32_t>((std::uint64_t{RandState} * range) >> 32);
    }

    static std::uint32_t HashRol7(std::span<const std::uint8_t> bytes) { return HashRol(bytes, 7); }
    static std::uint32_t HashRol5(std::span<const std::uint8_t> bytes) { return HashRol(bytes, 5); }

    void SeedA() { RandState = HashRol7(KeyThenSalt(0)); }
    void SeedB() { RandState = HashRol5(KeyThenSalt(1)); }
    void SeedC() { RandState = HashRol7(KeyThenSalt(2)); }
    void SeedD() { RandState = HashRol5(KeyThenSalt(3)); }

    void XorWithRandom()
    {
        for (std::uint8_t& b : WorkText)
            b = static_cast<std::uint8_t>(b ^ RandNext(256));
    }

    // Packs three bytes into four characters from 59 to 122: the low six bits of each, then their
    // top bit pairs together. FF 00 41 gives 122, 59, 60 and 59 + 49 = 108.
    void SixBitEncode()
    {
        const std::size_t n = WorkText.size();
        Bytes out;
        out.reserve(n + (n + 2) / 3);
        unsigned accumulator = 0;
        for (std::size_t j = 1; j <= n; ++j) {
            const unsigned b = WorkText[j - 1];
            out.push_back(static_cast<std::uint8_t>(59 + (b & 63)));
            if (j % 3 == 1) {
                accumulator |= (b >> 6) << 4;
            } else if (j % 3 == 2) {
                accumulator |= (b >> 6) << 2;
            } else {
                accumulator |= b >> 6;
                out.push_back(static_cast<std::uint8_t>(59 + accumulator));
                accumulator = 0;
            }
        }
        // A short last group still needs its top bits, so one leftover byte becomes two characters
        // and two become three.
        if (n % 3 != 0)
            out.push_back(static_cast<std::uint8_t>(59 + accumulator));
        WorkText = std::move(out);
    }

    void SixBitDecode()
    {
        // Signed, so that empty input gives m = -1 and the loop never runs. Six characters give 5
        // - 1 = 4 bytes.
        const long long length = static_cast<long long>(WorkText.size());
        const long long m = (length - 1) - (length - 1) / 4;
        Bytes out;
        std::size_t cursor = 0;
        long long k = 0;
        int a = 0;
        for (long long i = 1; i <= m; ++i) {
            const int c = WorkText[cursor++];
            int h;
            if (i % 3 == 1) {
                // The top bits sit in the group's fourth character, or in the very last one when
                // the group is short.
                k = std::min(k + 4, length);
                a = int{WorkText[static_cast<std::size_t>(k - 1)]} - 59;
                // Division rounds toward zero, so a character below 59 decodes differently here
                // than it would with a shift.
                h = (a / 16) & 3;
            } else if (i % 3 == 2) {
                h = (a / 4) & 3;
            } else {
                h = a & 3;
                ++cursor;
            }
            out.push_back(static_cast<std::uint8_t>(((c - 59) & 255) | (h << 6)));
        }
        WorkText = std::move(out);
    }

    void Encrypt()
    {
        SeedA();
        XorWithRandom();
        SeedB();
        XorWithRandom();
        SeedC();
        XorWithRandom();
        SeedD();
        XorWithRandom();
        SixBitEncode();
    }

    void Decrypt()
    {
        // Must come first, since the draws line up with the decoded bytes, not the characters.
        SixBitDecode();
        SeedD();
        XorWithRandom();
        SeedC();
        XorWithRandom();
        SeedB();
        XorWithRandom();
        SeedA();
        XorWithRandom();
    }

private:
    // Rotation must stay within 1 to 31, as a shift by 32 is undefined. Bytes 1, 2 with rotation 7
    // give 128 + 2 = 130.
    static std::uint32_t HashRol(std::span<const std::uint8_t> bytes, int rotation)
    {
        std::uint32_t h = 0;
        for (std::uint8_t b : bytes)
            h = ((h << rotation) | (h >> (32 - rotation))) + b;
        return h;
    }

    Bytes KeyThenSalt(int pass) const
    {
        Bytes bytes = KeyText;
        const auto salt = Cipher::Salt(pass);
        bytes.insert(bytes.end(), salt.begin(), salt.end());
        return bytes;
    }
};
