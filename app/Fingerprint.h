#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// A key's fingerprint: 16 bits of a hash of the key's bytes, shown as a small
// picture beside the key box and as a four-character code. A person learns
// the picture of their key and sees a typo at once; 16 bits tell an onlooker
// next to nothing about the key (65 536 keys share each fingerprint for every
// one that is tried). The hash is its own, unrelated to the cipher's seeds.
namespace App {

struct Fingerprint {
    // The picture: a grid of Rows x Columns cells, mirrored left to right,
    // the cells that are set drawn in Colour on a light background.
    static constexpr int Rows = 4;
    static constexpr int Columns = 5;

    std::uint16_t Value = 0;
    std::array<bool, Rows * Columns> Cells{}; // row by row
    std::uint32_t Colour = 0;                 // 0xRRGGBB

    [[nodiscard]] bool Cell(int row, int column) const
    {
        return Cells[static_cast<std::size_t>(row * Columns + column)];
    }
    // Four hexadecimal digits, for comparing with what korvanote-cli prints.
    [[nodiscard]] std::u16string Code() const;
    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

// The fingerprint of a key as the cipher takes it (Windows-1252 bytes).
[[nodiscard]] Fingerprint KeyFingerprint(std::span<const std::uint8_t> key);

// The fingerprint of a key box's text: none while it is empty or holds a
// character the code page lacks (no key the cipher would take).
[[nodiscard]] std::optional<Fingerprint> KeyTextFingerprint(std::u16string_view key);

// The fingerprint's name, for its tooltip and for screen readers:
// « Empreinte de la clé : 941F ».
[[nodiscard]] std::u16string FingerprintLabel(const Fingerprint& print);

// The name of the eye beside the key box: what clicking it does next.
[[nodiscard]] std::u16string_view ShowKeyLabel(bool shown);

} // namespace App
