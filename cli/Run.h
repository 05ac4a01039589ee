#pragma once

#include "CipherStream.h"
#include "Files.h"

#include <cstdint>
#include <span>

namespace Cli {

// The whole of korvanote-cli; returns the exit status.
[[nodiscard]] int Run(int argc, char** argv);

// Decrypts `input` to `output` as the tool does, on two threads where
// `twoThreads` says so, without committing the output. Returns whether the
// result looks like a text (always true in binary mode). Throws Failure,
// or TextError for a ciphertext that is no text.
[[nodiscard]] bool Decrypt(std::span<const std::uint8_t> key, Mode mode, bool twoThreads, Input& input, Output& output);

} // namespace Cli
