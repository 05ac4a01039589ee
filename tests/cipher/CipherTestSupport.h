#pragma once

#include "cipher/Cipher.h"
#include "tests/support/ReferenceCipher.h"
#include "tests/support/TestBytes.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <span>

// Small helpers shared by the cipher's tests.
namespace CipherTestSupport {

using TestBytes::Bytes;

inline Bytes ToBytes(std::span<const std::uint8_t> b) { return {b.begin(), b.end()}; }
inline Bytes ToBytes(const Base::SecureBytes& s) { return ToBytes(s.Bytes()); }

// Sets the module's and the reference's state alike.
inline void SetBoth(ReferenceCipher& reference, const Bytes& work, const Bytes& key, std::uint32_t state)
{
    Cipher::WorkText.Assign(work);
    Cipher::KeyText.Assign(key);
    Cipher::RandState = state;
    reference.WorkText = work;
    reference.KeyText = key;
    reference.RandState = state;
}

// The module's WorkText and RandState against the reference's.
inline void CheckMatchesReference(const ReferenceCipher& reference)
{
    CHECK(ToBytes(Cipher::WorkText) == reference.WorkText);
    CHECK(Cipher::RandState == reference.RandState);
}

// Releases the module's texts at the end of each test case.
struct Released {
    Released() = default;
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    ~Released() { Cipher::Release(); }
};

} // namespace CipherTestSupport
