#pragma once

#include "Cipher.h"
#include "ReferenceCipher.h"

#include <QByteArray>
#include <QTest>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

// Small helpers shared by the cipher's tests.
namespace CipherTestSupport {

inline std::span<const std::uint8_t> Bytes(const QByteArray& a)
{
    return {reinterpret_cast<const std::uint8_t*>(a.constData()), static_cast<std::size_t>(a.size())};
}

inline QByteArray ToQByteArray(std::span<const std::uint8_t> bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

inline QByteArray ToQByteArray(const Cipher::SecureBytes& s) { return ToQByteArray(s.Bytes()); }

inline ReferenceCipher::Bytes ToVector(const QByteArray& a)
{
    const auto b = Bytes(a);
    return {b.begin(), b.end()};
}

// Random bytes from a generator seeded by the caller, so every run sees the
// same inputs.
inline QByteArray RandomBytes(std::mt19937& random, std::size_t size)
{
    QByteArray a(static_cast<qsizetype>(size), Qt::Uninitialized);
    std::uniform_int_distribution<int> byte(0, 255);
    for (char& c : a)
        c = static_cast<char>(byte(random));
    return a;
}

// Sets the module's and the reference's state alike.
inline void SetBoth(ReferenceCipher& reference, const QByteArray& work, const QByteArray& key,
                    std::uint32_t state)
{
    Cipher::WorkText.Assign(Bytes(work));
    Cipher::KeyText.Assign(Bytes(key));
    Cipher::RandState = state;
    reference.WorkText = ToVector(work);
    reference.KeyText = ToVector(key);
    reference.RandState = state;
}

} // namespace CipherTestSupport

// Compares the module's WorkText and RandState with the reference's.
#define COMPARE_WITH_REFERENCE(reference)                                                          \
    do {                                                                                           \
        QCOMPARE(CipherTestSupport::ToQByteArray(Cipher::WorkText),                                \
                 CipherTestSupport::ToQByteArray((reference).WorkText));                           \
        QCOMPARE(Cipher::RandState, (reference).RandState);                                        \
    } while (false)
