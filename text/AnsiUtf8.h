#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The conversion of TextToAnsi and AnsiToText between UTF-8 bytes and the
// cipher's Windows-1252 bytes, without Qt and block by block, for a text that
// arrives in pieces of any size (the command-line tool streams files).
namespace CodePage {

// Why a UTF-8 text could not be converted, and where.
struct Utf8Failure {
    enum class Kind {
        Unencodable, // a character that Windows-1252 cannot hold
        Invalid,     // bytes that are not UTF-8
    };
    Kind What = Kind::Unencodable;
    char32_t Character = 0;     // Unencodable: the character
    std::uint8_t Bytes[4] = {}; // Invalid: the bytes read up to the bad one
    std::size_t ByteCount = 0;
    std::uint64_t Line = 1;   // 1-based
    std::uint64_t Column = 1; // 1-based, in characters
};

struct Converted {
    std::size_t Size = 0; // bytes written
    std::optional<Utf8Failure> Failure;
};

// UTF-8 to Windows-1252. Every line break ("\n", "\r\n", a lone "\r", U+2028
// and U+2029) becomes CR LF, every other character its byte, as TextToAnsi
// does. A byte-order mark at the very start is dropped. A line break or a
// character split between two blocks converts as if it were whole.
class Utf8ToAnsi {
public:
    // The most bytes that Convert writes for `in` bytes.
    static constexpr std::size_t MaxOutput(std::size_t in) { return 2 * in + 2; }

    // A converter for the rest of a text from the start of one of its lines
    // (the converter of what came before ended with a line break): a
    // byte-order mark there is a character like any other, and its
    // failures count lines from that one, as line 1.
    static Utf8ToAnsi FromLineStart();

    // Converts the next block into out[0 .. MaxOutput(in.size())). After a
    // failure the converter stays failed.
    [[nodiscard]] Converted Convert(std::span<const std::uint8_t> in, std::uint8_t* out);
    // Ends the text: a character cut short by the end is a failure.
    [[nodiscard]] std::optional<Utf8Failure> Finish();
    // The line breaks written so far.
    std::uint64_t LineBreaks() const { return line_ - 1; }

private:
    struct Walk;
    std::optional<Utf8Failure> CompletePending(Walk& walk);
    std::optional<Utf8Failure> ConvertRest(Walk& walk);
    void ConvertLineBreak(Walk& walk);
    std::optional<Utf8Failure> ConvertSequence(Walk& walk);
    [[nodiscard]] bool PutCharacter(Walk& walk, char32_t ch);
    Converted EndBlock(const Walk& walk, const std::uint8_t* out, std::optional<Utf8Failure> failure);
    void Place(Utf8Failure& failure, std::uint64_t outSoFar) const;

    std::uint8_t pending_[4] = {};
    std::size_t pendingSize_ = 0;
    bool skipLineFeed_ = false; // the previous block ended with CR
    bool atStart_ = true;
    std::optional<Utf8Failure> failure_;
    std::uint64_t line_ = 1;
    std::uint64_t written_ = 0;   // bytes written by earlier blocks
    std::uint64_t lineStart_ = 0; // value of written_ where the line began
};

// Windows-1252 to UTF-8. CR LF, a lone CR and a lone LF each become "\n", as
// AnsiToText does; every other byte, zero included, becomes its character.
class AnsiToUtf8 {
public:
    static constexpr std::size_t MaxOutput(std::size_t in) { return 3 * in; }

    AnsiToUtf8() = default;
    // A converter for the rest of a text whose bytes before ended with CR,
    // converted elsewhere: an LF that follows it ends the same line.
    static AnsiToUtf8 AfterCarriageReturn()
    {
        AnsiToUtf8 converter;
        converter.skipLineFeed_ = true;
        return converter;
    }

    // Converts the next block into out[0 .. MaxOutput(in.size())) and
    // returns the number of bytes written.
    [[nodiscard]] std::size_t Convert(std::span<const std::uint8_t> in, std::uint8_t* out);

private:
    bool skipLineFeed_ = false;
};

} // namespace CodePage
