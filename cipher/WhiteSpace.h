#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace Cipher {

// Removes spaces, tabs, CR and LF from `text`, keeping the other bytes in
// their order at its start, and returns how many remain. The printable
// encoding never yields white space; a ciphertext may have picked some up on
// its way (a trailing line break, a mail program's wrapping).
[[nodiscard]] std::size_t RemoveWhiteSpace(std::span<std::uint8_t> text);

// How many bytes at the start of `text` are above the space: what may be
// decoded where it lies, with nothing to remove.
[[nodiscard]] std::size_t LengthAboveSpace(std::span<const std::uint8_t> text);

} // namespace Cipher
