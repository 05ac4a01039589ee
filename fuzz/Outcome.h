#pragma once

#include "CipherStream.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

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
