// The decoder takes any text. Every version of the byte loops must decode
// arbitrary bytes to the length the table gives and to the reference's bytes,
// give back any bytes after encoding them (in separate buffers and within
// WorkText), and decrypt any text as the reference does, RandState included.
#include "base/LoopChoice.h"
#include "cipher/Cipher.h"
#include "cipher/Stream.h"

#include "tests/support/ReferenceCipher.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

// Output bytes for an input of `length` characters: three per complete group
// of four, plus one or two for a final group of two or three characters.
std::size_t LengthByTable(std::size_t length)
{
    constexpr std::size_t Extra[] = {0, 0, 1, 2};
    return 3 * (length / 4) + Extra[length % 4];
}

void Check(bool ok, const char* what, Base::Implementation which)
{
    if (ok)
        return;
    std::fprintf(stderr, "%s (%s)\n", what, Base::ImplementationName(which).data());
    std::abort();
}

// Exactly sized, so that the sanitizers see any access past the end.
std::vector<std::uint8_t> Sized(std::size_t size) { return std::vector<std::uint8_t>(size); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    // The key for the decryption: the first few bytes.
    const std::span<const std::uint8_t> key = input.first(std::min<std::size_t>(size, 8));

    ReferenceCipher decoding;
    decoding.WorkText.assign(input.begin(), input.end());
    decoding.SixBitDecode();
    ReferenceCipher decrypting;
    decrypting.WorkText.assign(input.begin(), input.end());
    decrypting.KeyText.assign(key.begin(), key.end());
    decrypting.Decrypt();

    for (const Base::Implementation which : Base::AvailableImplementations()) {
        Base::UseImplementation(which);

        auto decoded = Sized(Cipher::DecodedLength(size));
        Cipher::DecodeSixBit(input, decoded.data());
        Check(decoded.size() == LengthByTable(size), "decoded length differs from the table", which);
        Check(decoded == decoding.WorkText, "decoding differs from the reference", which);

        auto inPlace = Sized(size);
        std::copy(input.begin(), input.end(), inPlace.begin());
        Cipher::DecodeSixBit(inPlace, inPlace.data());
        Check(std::equal(decoded.begin(), decoded.end(), inPlace.begin()), "decoding in place differs", which);

        auto encoded = Sized(Cipher::EncodedLength(size));
        Cipher::EncodeSixBit(input, encoded.data());
        Check(std::all_of(encoded.begin(), encoded.end(), [](std::uint8_t c) { return c >= ';' && c <= 'z'; }),
              "a character outside the alphabet", which);
        auto back = Sized(Cipher::DecodedLength(encoded.size()));
        Cipher::DecodeSixBit(encoded, back.data());
        Check(std::equal(back.begin(), back.end(), input.begin(), input.end()), "encoding does not decode back", which);

        // The module's own encoding, built in WorkText's storage, and back.
        Cipher::WorkText.Assign(input);
        Cipher::SixBitEncode();
        Check(std::equal(Cipher::WorkText.Bytes().begin(), Cipher::WorkText.Bytes().end(), encoded.begin(),
                         encoded.end()),
              "SixBitEncode differs from EncodeSixBit", which);
        Cipher::SixBitDecode();
        Check(std::equal(Cipher::WorkText.Bytes().begin(), Cipher::WorkText.Bytes().end(), input.begin(), input.end()),
              "SixBitDecode does not give back the bytes", which);

        Cipher::KeyText.Assign(key);
        Cipher::WorkText.Assign(input);
        Cipher::RandState = 0;
        Cipher::Decrypt();
        Check(std::equal(Cipher::WorkText.Bytes().begin(), Cipher::WorkText.Bytes().end(), decrypting.WorkText.begin(),
                         decrypting.WorkText.end()),
              "decryption differs from the reference", which);
        Check(Cipher::RandState == decrypting.RandState, "RandState differs from the reference", which);
    }
    Cipher::Release();
    return 0;
}
