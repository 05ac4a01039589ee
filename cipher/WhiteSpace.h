#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// What a ciphertext picks up on its way, and what it never holds. The
// printable encoding writes only the 64 characters ';' to 'z' on one line;
// a mail program may wrap it, put no-break or zero-width spaces in it, quote
// it with "> " and surround it with its own text.
namespace Cipher {

// How many bytes at the start of `text` are characters of the alphabet:
// what may be decoded where it lies, with nothing to take out.
[[nodiscard]] std::size_t LengthInAlphabet(std::span<const std::uint8_t> text);

// The characters other than ASCII white space that decryption ignores: the
// no-break, zero-width and other Unicode spaces, the joiners and the
// byte-order mark. None is in the alphabet, and no ciphertext holds one.
[[nodiscard]] constexpr bool IsIgnoredSpace(char32_t ch)
{
    return ch == 0x00A0 || ch == 0x1680 || (ch >= 0x2000 && ch <= 0x200D) || ch == 0x202F || ch == 0x205F
           || ch == 0x2060 || ch == 0x3000 || ch == 0xFEFF;
}

// Replaces each ignored space of a UTF-8 text by one ASCII space, so that
// it counts as one character and goes as white space. A character cut
// between two calls waits for the next one.
class Utf8Spaces {
public:
    // Bytes that may wait for the next call: out needs room for in.size()
    // plus these.
    static constexpr std::size_t MaxCarried = 2;

    // Maps `in` into `out`; returns the bytes written. `out` does not
    // overlap `in`, or lies MaxCarried bytes or more before it in the same
    // buffer.
    std::size_t Map(std::span<const std::uint8_t> in, std::uint8_t* out);
    // At the end of the text: the bytes that waited, as they were.
    std::size_t Finish(std::uint8_t* out);
    [[nodiscard]] bool Waiting() const { return carried_ != 0; }
    // Whether Map could give other bytes than `in`; not when nothing waits
    // and `in` is ASCII.
    [[nodiscard]] bool MayChange(std::span<const std::uint8_t> in) const;

private:
    std::uint8_t carry_[MaxCarried] = {};
    std::size_t carried_ = 0;
};

// A place in a text, from 1, columns counted in characters.
struct TextPlace {
    std::uint64_t Line = 1;
    std::uint64_t Column = 1;
    friend bool operator==(const TextPlace&, const TextPlace&) = default;
};

// Takes out of a ciphertext, given piece by piece, what decryption ignores:
// white space (spaces, tabs, CR, LF: the mapped Unicode spaces are spaces
// by then) and the quoting markers that mail programs put at line starts.
// Every other byte stays, and the first one outside the alphabet is
// remembered with its place: no ciphertext holds such a character, so the
// ciphertext was damaged there.
//
// A quoting marker is, at a line's start, one or more runs of '>' each
// followed by white space, before the line's other characters. As '>' is
// in the alphabet, a run that goes straight on into other characters is
// ciphertext ("> >>Kx" holds the marker "> " and the characters ">>Kx"), and
// a line of one run of '>' alone, a quoted empty line or a short line of
// ciphertext, is taken out only once the text has been seen quoted (on an
// earlier line, or on the next line with other characters); otherwise it is
// ciphertext. A ciphertext on one line, as the program writes it, thus
// always stays whole.
class CipherTextFilter {
public:
    enum class Characters {
        SingleByte, // every byte a character (Windows-1252)
        Utf8,       // continuation bytes don't count as columns
    };

    // Longest run of '>' that may be a quoting marker; a longer one is
    // ciphertext at once.
    static constexpr std::size_t MaxRun = 8;
    // Characters held back at most, to be written out later: out needs room
    // for this many more than it is given.
    static constexpr std::size_t MaxHeld = 2 * MaxRun;

    explicit CipherTextFilter(Characters characters = Characters::SingleByte)
        : utf8_(characters == Characters::Utf8)
    {}

    // Filters `in` into `out`; returns the bytes written. `out` has room for
    // in.size() + MaxHeld bytes; it may be in.data() itself, or before it in
    // the same buffer, when Held() is 0.
    std::size_t Filter(std::span<const std::uint8_t> in, std::uint8_t* out);
    // At the end of the text: writes what was held back (at most MaxHeld
    // bytes) and returns how many.
    std::size_t Finish(std::uint8_t* out);
    [[nodiscard]] std::size_t Held() const { return held_ + (inPrefix_ ? lastRun_ : 0); }

    // Inside a line, with nothing held back: characters of the alphabet
    // would go through unchanged, and Pass() may stand for filtering them.
    [[nodiscard]] bool InLine() const { return !inPrefix_ && held_ == 0; }
    // Characters of the alphabet that went through elsewhere: inside a line,
    // or more than MaxRun of them at the text's start.
    void Pass(std::uint64_t characters)
    {
        inPrefix_ = false;
        column_ += characters;
    }

    // Where the first character outside the alphabet was, if any.
    [[nodiscard]] const std::optional<TextPlace>& Damage() const { return damage_; }

private:
    std::size_t Prefix(std::uint8_t b, std::uint8_t* out);
    std::size_t EndPrefix(bool lineEnds, std::uint8_t* out);
    std::size_t Release(std::size_t count, std::uint8_t* out);

    bool utf8_;
    std::uint64_t line_ = 1;
    std::uint64_t column_ = 1;
    std::optional<TextPlace> damage_;
    // The line's start, while it may still be a quoting marker.
    bool inPrefix_ = true;
    std::size_t runs_ = 0;    // runs of '>' in it
    std::size_t lastRun_ = 0; // '>' of its last run, held back
    bool spaceAfter_ = false; // white space since its last run
    bool quoted_ = false;     // a quoting marker was seen
    std::size_t held_ = 0;    // '>' of lines of one run alone, held back
};

} // namespace Cipher
