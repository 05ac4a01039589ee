#pragma once

#include "stream/CipherStream.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// A whole encryption or decryption: a Source read block by block, the
// result written to a Sink, on this thread alone or shared with a second.
// Reading and writing are the caller's: a failure there throws whatever
// the caller throws, and the pipeline stops.
namespace Stream {

// Where the input comes from.
class Source {
public:
    virtual ~Source() = default;

    // The next bytes, read into `room`, which then holds as many as the
    // input goes to. Empty at the end, and from then on.
    [[nodiscard]] virtual std::span<const std::uint8_t> Next(std::span<std::uint8_t> room) = 0;
    // An input that can be read at any place, before Next has given
    // anything: its size; 0 for any other.
    [[nodiscard]] virtual std::uint64_t ReadableAt() const { return 0; }
    // Such an input's bytes from `offset`, read into `room` on any thread,
    // without moving where Next reads: as many as room holds, fewer at the
    // end or where reading failed (Next then reads them and says why).
    [[nodiscard]] virtual std::size_t ReadAt(std::uint64_t /*offset*/, std::span<std::uint8_t> /*room*/) const
    {
        return 0;
    }
    // Such an input, before Next has given anything: Next goes on from
    // `offset`.
    virtual void SkipTo(std::uint64_t /*offset*/) {}

    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

protected:
    Source() = default;
};

// Where the result goes.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void Write(std::span<const std::uint8_t> bytes) = 0;
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

protected:
    Sink() = default;
};

enum class Threads { One, Two };

// How two threads share text-mode encryption, asked at each turn with the
// number of blocks the first has handed to the second and the second has
// not yet given back. The default follows that number, so that neither
// waits for the other whatever the loops and the cipher cost; tests give
// their own.
class Schedule {
public:
    virtual ~Schedule() = default;
    Schedule() = default;
    Schedule(const Schedule&) = default;
    Schedule& operator=(const Schedule&) = default;

    // Whether the first thread converts the stretch of the text that starts
    // now (the text's first is always its own).
    [[nodiscard]] virtual bool FirstConverts(std::size_t behind) const;
};

// Text mode's blocks in the relay between two threads.
constexpr std::size_t RelayBlocks = 4;

// What a decryption tells of its result besides the result itself.
struct Decrypted {
    // Whether the result looks like a text (always true in binary mode).
    bool LooksLikeText = true;
    // The first character of the input that no ciphertext holds, if any.
    std::optional<Cipher::TextPlace> Damage;

    // A result to trust: a text, from a ciphertext that is not damaged.
    [[nodiscard]] bool Trusted() const { return LooksLikeText && !Damage; }
};

// Encrypts or decrypts all of `source` into `sink`, on two threads where
// `threads` says so and the work shares out: in text mode, and to decrypt
// the start of a one-line ciphertext in a source read at any place. Throws
// TextError for a text, or in text mode a ciphertext, that is no text.
void Encrypt(std::span<const std::uint8_t> key, Mode mode, Threads threads, Source& source, Sink& sink,
             const Schedule& schedule = Schedule{});
[[nodiscard]] Decrypted Decrypt(std::span<const std::uint8_t> key, Mode mode, Threads threads, Source& source,
                                Sink& sink);

} // namespace Stream
