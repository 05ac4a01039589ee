#pragma once

#include "app/TextCheck.h"
#include "base/SecureBytes.h"
#include "cipher/Stream.h"
#include "cipher/WhiteSpace.h"
#include "text/AnsiUtf8.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>

// Encryption and decryption of a text that arrives block by block, with the
// same result as the window's commands on the whole text at once. The four
// generators keep their state from block to block; the encoding works on
// whole groups of three bytes and four characters, and the few bytes of an
// unfinished group wait for the next block.
namespace Stream {

enum class Mode {
    Text,   // UTF-8 in and out, converted to and from Windows-1252 as the window does
    Binary, // bytes unchanged
};

// Thrown when a text cannot be converted to Windows-1252.
struct TextError : std::runtime_error {
    explicit TextError(const CodePage::Utf8Failure& failure)
        : std::runtime_error("text not convertible to Windows-1252")
        , Failure(failure)
    {}

    CodePage::Utf8Failure Failure;
};

// Most bytes taken at a time.
constexpr std::size_t ChunkSize = std::size_t{1} << 17;

// Push each block of at most ChunkSize bytes and write out what Push
// returns (valid until the next call); at the end of the input, Finish
// returns the rest. The stream keeps no reference to the blocks it was given.
class EncryptStream {
public:
    EncryptStream(std::span<const std::uint8_t> key, Mode mode);

    std::span<const std::uint8_t> Push(std::span<const std::uint8_t> block);
    // Text mode ends the ciphertext with a line break.
    std::span<const std::uint8_t> Finish();

private:
    // Encrypts into cipher_ after `made` bytes already there.
    std::span<const std::uint8_t> Encrypt(std::size_t size, bool last, std::size_t made = 0);

    Cipher::KeyStream keys_;
    Mode mode_;
    CodePage::Utf8ToAnsi toAnsi_;
    Base::SecureBytes plain_; // bytes to encrypt: those carried over, then text mode's
    std::size_t carried_ = 0; // bytes of an unfinished group of three
    Base::SecureBytes cipher_;
};

// The last step of text-mode decryption: the decrypted Windows-1252 bytes
// converted to UTF-8, block by block.
class PlainText {
public:
    // Converts the next block of at most `capacity` bytes; the result is
    // valid until the next call. `toUtf8` goes on from where the text's
    // bytes before left off.
    explicit PlainText(std::size_t capacity, CodePage::AnsiToUtf8 toUtf8 = {});
    std::span<const std::uint8_t> Push(std::span<const std::uint8_t> codePage);
    // Converts the next bytes after the `made` bytes of UTF-8 already in
    // the result, and returns how many it then holds; Result gives them.
    std::size_t Append(std::span<const std::uint8_t> codePage, std::size_t made);
    std::span<const std::uint8_t> Result(std::size_t made) const { return {utf8_.Data(), made}; }

private:
    CodePage::AnsiToUtf8 toUtf8_;
    Base::SecureBytes utf8_;
};

// Decryption ignores white space anywhere in the ciphertext, the Unicode
// spaces mail programs add and their quoting marks at line starts
// (Cipher::Utf8Spaces, Cipher::CipherTextFilter); binary mode takes the
// ciphertext as the same UTF-8 text. Any other character outside the
// alphabet is decoded all the same, and the first one's place is kept.
class DecryptStream {
public:
    // What text mode gives: UTF-8, or the Windows-1252 bytes themselves for
    // a PlainText on another thread to finish.
    enum class Result { Utf8, CodePage };

    DecryptStream(std::span<const std::uint8_t> key, Mode mode, Result result = Result::Utf8);

    // Binary mode decodes a block where it lies up to its first byte outside
    // the alphabet (often its end): only the rest is copied.
    std::span<const std::uint8_t> Push(std::span<const std::uint8_t> block);
    // Binary mode also takes a block where it decodes it, saving a copy:
    // read at most ChunkSize bytes into Room(), then PushRoom their number.
    std::span<std::uint8_t> Room();
    std::span<const std::uint8_t> PushRoom(std::size_t size);
    std::span<const std::uint8_t> Finish();
    // Text mode: the wrong-key check's tally of the bytes decrypted. A
    // wrong key gives bytes that don't look like a text.
    [[nodiscard]] const App::TextTally& Tally() const { return tally_; }
    [[nodiscard]] bool LooksLikeText() const { return tally_.LooksLikeText(); }
    // Where the ciphertext held its first character that no ciphertext holds
    // (line and column of the input, columns in characters): it was damaged
    // there, and the result is wrong from there on.
    [[nodiscard]] const std::optional<Cipher::TextPlace>& Damage() const { return filter_.Damage(); }

    // Before anything else: goes past the first `characters` characters of
    // a ciphertext, in whole groups and decrypted elsewhere (BlockAlone),
    // as if they had been pushed, but for what Push would have returned and
    // what Tally counts. They are characters of the alphabet, so all on
    // the ciphertext's first line.
    void PassOver(std::uint64_t characters);

    // Binary mode, and text mode with Result::CodePage: the decrypted bytes
    // of the following Push or Finish go to into[0 .. MaxDecrypted()) rather
    // than into the stream's own buffer (the other thread's buffer, for
    // instance), until Into(nullptr).
    void Into(std::uint8_t* into) { into_ = into; }
    std::size_t MaxDecrypted() const { return plain_.Size(); }

private:
    std::span<const std::uint8_t> PushBinary(std::span<const std::uint8_t> block);
    std::size_t ConvertAndFilter(std::span<const std::uint8_t> utf8);
    // Decodes the `size` characters after those carried over, into plain_
    // after `made` bytes already there.
    std::span<const std::uint8_t> Decrypt(std::size_t size, bool last, std::size_t made = 0);
    std::span<const std::uint8_t> DecryptPrintable(std::span<const std::uint8_t> text);
    std::span<const std::uint8_t> DecryptToUtf8(std::span<const std::uint8_t> text, std::size_t decoded);
    std::span<const std::uint8_t> Decrypted(std::size_t size);
    std::uint8_t* Plain() { return into_ != nullptr ? into_ : plain_.Data(); }
    CodePage::Utf8Failure Placed(CodePage::Utf8Failure failure, std::span<const std::uint8_t> converted) const;

    Cipher::KeyStream keys_;
    Mode mode_;
    Cipher::Utf8Spaces spaces_;
    Base::SecureBytes spaced_; // text mode: a block, its ignored spaces made spaces
    CodePage::Utf8ToAnsi toAnsi_;
    Cipher::CipherTextFilter filter_;
    Base::SecureBytes cipher_; // characters to decode, after those carried over
    std::size_t carried_ = 0;  // characters of an unfinished group of four
    Base::SecureBytes plain_;
    std::uint8_t* into_ = nullptr; // where the bytes go when not into plain_
    Result result_;
    App::TextTally tally_;
    PlainText plainText_; // text mode with Result::Utf8
    // Text mode: a block of printable characters alone, as a ciphertext is,
    // goes past toAnsi_, which would copy it as it is, once toAnsi_ has
    // taken a block and has no character or CR LF under way.
    bool toAnsiAtRest_ = false;
    std::uint64_t passedOnLine_ = 0; // bytes gone past toAnsi_ since its last line break
};

// The block of ChunkSize characters at a given place in a ciphertext,
// decrypted by itself: where it and every block before it hold only
// characters of the alphabet (a ciphertext on one line), as the whole would
// decrypt it. Two threads can thus decrypt
// such a ciphertext at once, each reading its own blocks.
class BlockAlone {
public:
    BlockAlone(std::span<const std::uint8_t> key, Mode mode);
    // Decrypts the block of `characters`, the index-th; false unless they
    // are ChunkSize characters of the alphabet, and the block comes after
    // the one before.
    bool Decrypt(std::span<const std::uint8_t> characters, std::uint64_t index);
    // What it decrypted to, valid until the next Decrypt: its text in UTF-8,
    // after a block that ended with CR or not; in binary mode its bytes.
    std::span<const std::uint8_t> Result(bool afterCarriageReturn) const;
    bool EndsWithCarriageReturn() const { return plain_.Data()[Plain - 1] == '\r'; }
    // Text mode: the wrong-key check's tally of its bytes.
    const App::TextTally& Tally() const { return tally_; }

    static constexpr std::size_t Plain = ChunkSize / 4 * 3; // bytes a block decrypts to

private:
    Mode mode_;
    Cipher::KeyStream keys_;
    std::uint64_t position_ = 0; // of keys_, in bytes
    Base::SecureBytes plain_;
    Base::SecureBytes utf8_;
    std::size_t utf8Size_ = 0;
    App::TextTally tally_;
};

} // namespace Stream
