#include "app/Fingerprint.h"

#include "base/SecureBytes.h"
#include "text/Utf16.h"

namespace App {

namespace {

// Sixteen colours far enough apart to tell at a glance, each dark enough to
// stand out on a light background.
constexpr std::array<std::uint32_t, 16> Palette = {
    0xC62828, 0xAD1457, 0x6A1B9A, 0x4527A0, 0x283593, 0x1565C0, 0x00838F, 0x00695C,
    0x2E7D32, 0x558B2F, 0x9E9D24, 0xEF6C00, 0xD84315, 0x4E342E, 0x37474F, 0x000000,
};

constexpr char16_t HexDigits[] = u"0123456789ABCDEF";

// FNV-1a over the key with a prefix of its own, then a final mix so that
// every bit of the 16 kept depends on every byte.
std::uint16_t Hash16(std::span<const std::uint8_t> key)
{
    std::uint64_t h = 0xcbf29ce484222325u;
    const auto add = [&h](std::uint8_t b) {
        h ^= b;
        h *= 0x100000001b3u;
    };
    for (const char c : {'K', 'N', '-', 'F', 'P'})
        add(static_cast<std::uint8_t>(c));
    for (const std::uint8_t b : key)
        add(b);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdu;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53u;
    h ^= h >> 33;
    return static_cast<std::uint16_t>(h >> 48);
}

} // namespace

std::u16string Fingerprint::Code() const
{
    std::u16string code;
    for (int shift = 12; shift >= 0; shift -= 4)
        code += HexDigits[(Value >> shift) & 0xF];
    return code;
}

Fingerprint KeyFingerprint(std::span<const std::uint8_t> key)
{
    Fingerprint print;
    print.Value = Hash16(key);
    // 4 bits of colour, 12 of pattern: three columns of four cells, mirrored
    // into five.
    print.Colour = Palette[print.Value >> 12];
    for (int row = 0; row < Fingerprint::Rows; ++row) {
        for (int column = 0; column < 3; ++column) {
            const bool set = (print.Value >> (row * 3 + column)) & 1;
            print.Cells[static_cast<std::size_t>(row * Fingerprint::Columns + column)] = set;
            print.Cells[static_cast<std::size_t>(row * Fingerprint::Columns + Fingerprint::Columns - 1 - column)] = set;
        }
    }
    return print;
}

std::optional<Fingerprint> KeyTextFingerprint(std::u16string_view key)
{
    Base::SecureBytes bytes;
    if (key.empty() || CodePage::Utf16ToAnsiText(key, bytes))
        return std::nullopt;
    return KeyFingerprint(bytes.Bytes());
}

std::u16string FingerprintLabel(const Fingerprint& print) { return u"Empreinte de la cl\u00e9\u00a0: " + print.Code(); }

std::u16string_view ShowKeyLabel(bool shown) { return shown ? u"Masquer la cl\u00e9" : u"Afficher la cl\u00e9"; }

} // namespace App
