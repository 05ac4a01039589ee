#pragma once

#include "stream/CipherStream.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

// What the targets that encrypt or decrypt read first: a byte of options,
// four bytes of a seed, then the data. The options' lowest bit asks for
// binary mode, their highest three how many of the data's first bytes make
// the key (none to seven).
struct FuzzInput {
    std::uint8_t Options = 0;
    std::uint32_t Seed = 0;
    std::span<const std::uint8_t> Data;
    Stream::Mode Mode = Stream::Mode::Text;
    std::span<const std::uint8_t> Key;
};

inline std::optional<FuzzInput> ReadFuzzInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return std::nullopt;
    FuzzInput in;
    in.Options = data[0];
    in.Seed = data[1] | data[2] << 8 | data[3] << 16 | std::uint32_t{data[4]} << 24;
    in.Data = {data + 5, size - 5};
    in.Mode = in.Options & 1 ? Stream::Mode::Binary : Stream::Mode::Text;
    in.Key = in.Data.first(std::min<std::size_t>(in.Data.size(), in.Options >> 5));
    return in;
}

// What a target that reads a FuzzInput checks of it (StreamInput.cpp holds
// the entry point); a fault aborts through FuzzFail.
void CheckFuzzInput(const FuzzInput& in);

// What a stream made of its input, for fuzz targets that make the same
// result two ways and compare them.
struct FuzzOutcome {
    std::vector<std::uint8_t> Out;
    std::optional<CodePage::Utf8Failure> Failure;
    bool LooksLikeText = true; // text-mode decryption's wrong-key check
    std::optional<Cipher::TextPlace> Damage;
};

// Empties an outcome for the next run, keeping the room its bytes took.
inline void Clear(FuzzOutcome& outcome)
{
    outcome.Out.clear();
    outcome.Failure.reset();
    outcome.LooksLikeText = true;
    outcome.Damage.reset();
}

[[noreturn]] inline void FuzzFail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The same result, or the same failure at the same place.
inline bool SameOutcome(const FuzzOutcome& a, const FuzzOutcome& b)
{
    if (a.Failure.has_value() != b.Failure.has_value())
        return false;
    if (!a.Failure)
        return a.Out == b.Out && a.LooksLikeText == b.LooksLikeText && a.Damage == b.Damage;
    const auto &x = *a.Failure, &y = *b.Failure;
    return x.What == y.What && x.Character == y.Character && x.ByteCount == y.ByteCount
           && std::equal(x.Bytes, x.Bytes + x.ByteCount, y.Bytes) && x.Line == y.Line && x.Column == y.Column;
}
