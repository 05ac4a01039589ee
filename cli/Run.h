#pragma once

#include "CipherStream.h"
#include "Files.h"

#include <cstdint>
#include <optional>
#include <span>

namespace Cli {

// The whole of korvanote-cli; returns the exit status.
[[nodiscard]] int Run(int argc, char** argv);

// What a decryption tells of its result besides the result itself.
struct Decrypted {
    // Whether the result looks like a text (always true in binary mode).
    bool LooksLikeText = true;
    // The first character of the input that no ciphertext holds, if any.
    std::optional<Cipher::TextPlace> Damage;

    // A result to trust: a text, from a ciphertext that is not damaged.
    [[nodiscard]] bool Trusted() const { return LooksLikeText && !Damage; }
};

// Decrypts `input` to `output` as the tool does, on two threads where
// `twoThreads` says so, without committing the output. Throws Failure, or
// TextError for a ciphertext that is no text.
[[nodiscard]] Decrypted Decrypt(std::span<const std::uint8_t> key, Mode mode, bool twoThreads, Input& input,
                                Output& output);

} // namespace Cli
