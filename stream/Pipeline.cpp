#include "stream/Pipeline.h"

#include "stream/Relay.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

namespace Stream {

bool Schedule::FirstConverts(std::size_t behind) const { return behind >= RelayBlocks; }

namespace {

// Reads, converts, encrypts or decrypts, and writes on this thread alone.
template <typename CipherStream>
void Pump(CipherStream& stream, Source& source, Sink& sink)
{
    if constexpr (std::is_same_v<CipherStream, DecryptStream>) {
        if (!stream.Room().empty()) {
            for (;;) {
                const std::span<const std::uint8_t> block = source.Next(stream.Room());
                if (block.empty())
                    break;
                sink.Write(stream.PushRoom(block.size()));
            }
            sink.Write(stream.Finish());
            return;
        }
    }
    // One block at a time in one buffer, so that it stays in the cache.
    Base::SecureBytes buffer;
    buffer.ResizeForOverwrite(ChunkSize);
    for (;;) {
        const std::span<const std::uint8_t> block = source.Next(buffer.Bytes());
        if (block.empty())
            break;
        sink.Write(stream.Push(block));
    }
    sink.Write(stream.Finish());
}

// What a block handed over for text-mode encryption holds, and where it
// stands in its stretch of the text.
struct Stretch {
    enum class Kind {
        Converted, // Windows-1252 bytes, to encrypt
        Utf8,      // the text's bytes, to convert first
        Failed,    // the first thread's conversion failed: see its failure
        End,       // the text ends
    };
    Kind What = Kind::Converted;
    bool Starts = false;          // the first bytes of a stretch
    std::uint64_t LineBreaks = 0; // Converted: those it holds
};

// Text-mode encryption on two threads, each converting stretches of the text
// to Windows-1252. The stretches end after a line break, so each conversion
// starts at the start of a line. This thread reads each block, converts its
// own stretches and hands over the bytes of the others as they are; the
// other thread converts those, encrypts everything in order and writes it
// out. Which thread converts a stretch is the schedule's choice. A failure
// of either conversion is placed as one conversion of the whole would place
// it, and the first in the text is the one reported.
void EncryptTextOnTwoThreads(std::span<const std::uint8_t> key, Source& source, Sink& sink, const Schedule& schedule)
{
    // Up to two blocks per block read: the end of one stretch and the start
    // of the next.
    Relay<Stretch> relay(2 * RelayBlocks, CodePage::Utf8ToAnsi::MaxOutput(ChunkSize));
    CodePage::Utf8Failure firstFailure; // this thread's, handed over as Failed
    // The Windows-1252 bytes are encrypted as binary mode encrypts bytes,
    // and the ciphertext then ends its line, as text mode's does.
    EncryptStream stream(key, Mode::Binary);
    Base::SecureBytes buffer;
    buffer.ResizeForOverwrite(ChunkSize);
    RunInTwo(
        relay,
        [&] {
            // The first stretch, the text's start, is this thread's, with a
            // byte-order mark.
            CodePage::Utf8ToAnsi toAnsi;
            bool mine = true;
            bool starts = true;
            // Hands over `bytes`, the next of the current stretch; false once
            // the relay has stopped or this thread's conversion failed.
            const auto handOver = [&](std::span<const std::uint8_t> bytes) {
                Base::SecureBytes* const into = relay.Fill();
                if (into == nullptr)
                    return false;
                const bool start = std::exchange(starts, false);
                if (!mine) {
                    if (!bytes.empty())
                        std::memcpy(into->Data(), bytes.data(), bytes.size());
                    relay.Filled(bytes.size(), {Stretch::Kind::Utf8, start});
                    return true;
                }
                const std::uint64_t linesBefore = toAnsi.LineBreaks();
                const CodePage::Converted converted = toAnsi.Convert(bytes, into->Data());
                if (converted.Failure) {
                    firstFailure = *converted.Failure;
                    relay.Filled(0, {Stretch::Kind::Failed, start});
                    return false;
                }
                relay.Filled(converted.Size, {Stretch::Kind::Converted, start, toAnsi.LineBreaks() - linesBefore});
                return true;
            };
            for (;;) {
                const std::span<const std::uint8_t> block = source.Next(buffer.Bytes());
                if (block.empty())
                    break;
                // The stretch ends after the block's last line break, if any;
                // the rest starts the next stretch.
                const auto last = std::find(block.rbegin(), block.rend(), '\n');
                const std::size_t split = static_cast<std::size_t>(block.rend() - last);
                if (!handOver(block.first(split == 0 ? block.size() : split)))
                    return;
                if (split == 0)
                    continue;
                mine = schedule.FirstConverts(relay.Behind());
                starts = true;
                if (mine)
                    toAnsi = CodePage::Utf8ToAnsi::FromLineStart();
                if (split < block.size() && !handOver(block.subspan(split)))
                    return;
            }
            if (mine) {
                if (const auto failure = toAnsi.Finish()) {
                    firstFailure = *failure;
                    if (relay.Fill() != nullptr)
                        relay.Filled(0, {Stretch::Kind::Failed});
                    return;
                }
            }
            if (relay.Fill() != nullptr)
                relay.Filled(0, {Stretch::Kind::End});
        },
        [&] {
            CodePage::Utf8ToAnsi toAnsi = CodePage::Utf8ToAnsi::FromLineStart();
            Base::SecureBytes converted;
            converted.ResizeForOverwrite(CodePage::Utf8ToAnsi::MaxOutput(ChunkSize));
            std::uint64_t lines = 0;        // line breaks so far
            std::uint64_t stretchLines = 0; // line breaks before the current stretch
            bool converting = false;        // this thread converts the current stretch
            bool ended = false;             // the text's end came, not a stop
            // A failure counts lines from its stretch's first; its columns are
            // right, since each stretch starts a line.
            const auto placed = [&](CodePage::Utf8Failure failure) {
                failure.Line += stretchLines;
                return TextError{failure};
            };
            const auto encrypt = [&](std::span<const std::uint8_t> bytes) {
                // The stream takes a block at a time.
                for (std::size_t at = 0; at < bytes.size(); at += ChunkSize)
                    sink.Write(stream.Push(bytes.subspan(at, std::min(ChunkSize, bytes.size() - at))));
            };
            while (const auto block = relay.Next()) {
                const Stretch stretch = block->What;
                if (stretch.Starts) {
                    if (converting)
                        lines += toAnsi.LineBreaks();
                    stretchLines = lines;
                    converting = stretch.What == Stretch::Kind::Utf8;
                    // The text's start is the other thread's: a stretch here
                    // always starts a line.
                    if (converting)
                        toAnsi = CodePage::Utf8ToAnsi::FromLineStart();
                }
                if (stretch.What == Stretch::Kind::Failed)
                    throw placed(firstFailure);
                if (stretch.What == Stretch::Kind::End) {
                    if (converting) {
                        if (const auto failure = toAnsi.Finish())
                            throw placed(*failure);
                    }
                    relay.Done();
                    ended = true;
                    break;
                }
                if (stretch.What == Stretch::Kind::Converted) {
                    lines += stretch.LineBreaks;
                    encrypt(block->Bytes);
                } else {
                    const CodePage::Converted result = toAnsi.Convert(block->Bytes, converted.Data());
                    if (result.Failure)
                        throw placed(*result.Failure);
                    encrypt({converted.Data(), result.Size});
                }
                relay.Done();
            }
            // Stopped by a failure of the first thread: it is thrown there.
            if (!ended)
                return;
            sink.Write(stream.Finish());
            static constexpr std::uint8_t LineEnd[] = {'\n'};
            sink.Write(LineEnd);
        });
}

// What decrypting blocks alone leaves to the rest of the decryption.
struct BlocksAlone {
    std::uint64_t Count = 0;             // blocks decrypted and written
    bool EndsWithCarriageReturn = false; // the last of them
    App::TextTally Tally;
};

// The start of a ciphertext of one line, in a source that can be read at
// any place, decrypted a block at a time on two threads at once: each reads,
// decrypts (and in text mode converts) every other block, then writes it in
// its turn. Stops before the first block that BlockAlone can't decrypt
// (white space, the line's end, the input's end), which the rest of the
// decryption takes on; a block the other thread decrypted past it is
// dropped.
BlocksAlone DecryptBlocksAlone(std::span<const std::uint8_t> key, Mode mode, const Source& source, Sink& sink)
{
    const std::uint64_t blocks = source.ReadableAt() / ChunkSize;
    BlocksAlone done;
    if (blocks < 2)
        return done;
    std::mutex mutex;
    std::condition_variable turns;
    std::uint64_t turn = 0;     // the block to be written next
    std::uint64_t end = blocks; // the first block not decrypted alone
    std::exception_ptr failure;
    const auto work = [&](std::uint64_t first) {
        try {
            BlockAlone block(key, mode);
            Base::SecureBytes copy;
            copy.ResizeForOverwrite(ChunkSize);
            const auto read = [&](std::uint64_t index) {
                return copy.Bytes().first(source.ReadAt(index * ChunkSize, copy.Bytes()));
            };
            for (std::uint64_t index = first;; index += 2) {
                const bool decrypted = index < blocks && block.Decrypt(read(index), index);
                std::unique_lock lock(mutex);
                if (!decrypted) {
                    end = std::min(end, index);
                    turns.notify_all();
                    return;
                }
                turns.wait(lock, [&] { return turn == index || end < index; });
                if (turn != index)
                    return;
                sink.Write(block.Result(done.EndsWithCarriageReturn));
                done.Tally += block.Tally();
                done.EndsWithCarriageReturn = block.EndsWithCarriageReturn();
                turn = index + 1;
                turns.notify_all();
            }
        } catch (...) {
            const std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
            end = 0;
            turns.notify_all();
        }
    };
    std::thread second(work, 1);
    work(0);
    second.join();
    if (failure)
        std::rethrow_exception(failure);
    done.Count = turn;
    return done;
}

// The blocks decrypted alone, if any, are gone past in the stream and the
// source.
void PassOver(const BlocksAlone& alone, DecryptStream& stream, Source& source)
{
    if (alone.Count == 0)
        return;
    stream.PassOver(alone.Count * ChunkSize);
    source.SkipTo(alone.Count * ChunkSize);
}

// Text-mode decryption on two threads: this one reads each block and
// decrypts it to Windows-1252, counting its bytes for the wrong-key check;
// the other converts them back to UTF-8 and writes them out.
Decrypted DecryptTextOnTwoThreads(std::span<const std::uint8_t> key, Source& source, Sink& sink)
{
    // A one-line ciphertext in a file starts faster: see DecryptBlocksAlone.
    const BlocksAlone alone = DecryptBlocksAlone(key, Mode::Text, source, sink);
    DecryptStream stream(key, Mode::Text, DecryptStream::Result::CodePage);
    PassOver(alone, stream, source);
    Relay<std::monostate> relay(RelayBlocks, stream.MaxDecrypted());
    RunInTwo(
        relay,
        [&] {
            for (;;) {
                Base::SecureBytes* const into = relay.Fill();
                if (into == nullptr)
                    return;
                // Read into the end of the buffer its bytes go to: they
                // decode where they lie into its start, which they never
                // overtake.
                const std::span<const std::uint8_t> block = source.Next(into->Bytes().last(ChunkSize));
                stream.Into(into->Data());
                if (block.empty()) {
                    relay.Filled(stream.Finish().size());
                    return;
                }
                relay.Filled(stream.Push(block).size());
            }
        },
        [&] {
            PlainText plainText(stream.MaxDecrypted(), alone.EndsWithCarriageReturn
                                                           ? CodePage::AnsiToUtf8::AfterCarriageReturn()
                                                           : CodePage::AnsiToUtf8{});
            while (const auto block = relay.Next()) {
                sink.Write(plainText.Push(block->Bytes));
                relay.Done();
            }
        });
    App::TextTally tally = alone.Tally;
    tally += stream.Tally();
    return {tally.LooksLikeText(), stream.Damage()};
}

} // namespace

void Encrypt(std::span<const std::uint8_t> key, Mode mode, Threads threads, Source& source, Sink& sink,
             const Schedule& schedule)
{
    // Binary encryption has no conversion to share, and measured no faster
    // on two.
    if (mode == Mode::Text && threads == Threads::Two)
        return EncryptTextOnTwoThreads(key, source, sink, schedule);
    EncryptStream stream(key, mode);
    Pump(stream, source, sink);
}

Decrypted Decrypt(std::span<const std::uint8_t> key, Mode mode, Threads threads, Source& source, Sink& sink)
{
    if (mode == Mode::Text && threads == Threads::Two)
        return DecryptTextOnTwoThreads(key, source, sink);
    DecryptStream stream(key, mode);
    // Binary mode has no conversion, but its blocks alone share out the
    // reading and the cipher.
    if (mode == Mode::Binary && threads == Threads::Two)
        PassOver(DecryptBlocksAlone(key, Mode::Binary, source, sink), stream, source);
    Pump(stream, source, sink);
    return {mode == Mode::Binary || stream.LooksLikeText(), stream.Damage()};
}

} // namespace Stream
