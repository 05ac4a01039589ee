#include "Run.h"

#include "Cipher.h"
#include "CipherStream.h"
#include "Cleanup.h"
#include "Console.h"
#include "Failure.h"
#include "Files.h"
#include "Key.h"
#include "Messages.h"
#include "Options.h"
#include "Process.h"
#include "Relay.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>
#include <string_view>
#include <thread>
#include <vector>

namespace Cli {

namespace {


void Report(std::string_view message) { Console::PrintError(Messages::ReportLine(message)); }

// Reads, converts, encrypts or decrypts, and writes on this thread alone.
template <typename Stream>
void Pump(Stream& stream, Input& input, Output& output)
{
    if constexpr (std::is_same_v<Stream, DecryptStream>) {
        if (!stream.Room().empty()) {
            for (;;) {
                const std::span<const std::uint8_t> block = input.Next(stream.Room());
                if (block.empty())
                    break;
                output.Write(stream.PushRoom(block.size()));
            }
            output.Write(stream.Finish());
            return;
        }
    }
    // One block at a time in one buffer, so that it stays in the cache.
    Cipher::SecureBytes buffer;
    buffer.ResizeForOverwrite(ChunkSize);
    for (;;) {
        const std::span<const std::uint8_t> block = input.Next(buffer.Bytes());
        if (block.empty())
            break;
        output.Write(stream.Push(block));
    }
    output.Write(stream.Finish());
}

// Several blocks of the relay between the two threads: while one is being
// filled and one emptied, another waits, so that neither thread waits for
// the other on every block.
constexpr std::size_t RelayBlocks = 4;

// Whether the work is shared between two threads: where the processor runs
// two at once. Binary encryption has no conversion to share, and measured no
// faster on two.
bool TwoThreads() { return std::thread::hardware_concurrency() > 1; }

// What a block handed over for text-mode encryption holds, in its mark:
// its kind, the line breaks of a converted block, and where it stands in
// its stretch of the text.
namespace Unit {
constexpr std::uint64_t Converted = 0; // Windows-1252 bytes, to encrypt
constexpr std::uint64_t Raw = 1;       // UTF-8 bytes, to convert first
constexpr std::uint64_t Failed = 2;    // this thread's conversion failed: see its failure
constexpr std::uint64_t End = 3;       // the text ends
constexpr std::uint64_t KindMask = 3;
constexpr std::uint64_t Starts = 4; // the first bytes of a stretch
constexpr int LinesShift = 8;       // Converted: its line breaks, from this bit up
} // namespace Unit

// Text-mode encryption on two threads, each converting stretches of the text
// to Windows-1252. The stretches end after a line break, so each conversion
// starts at the start of a line. This thread reads each block, converts its
// own stretches and hands over the bytes of the others as they are; the
// other thread converts those, encrypts everything in order and writes it
// out. Which thread converts a stretch depends on which is ahead, so that
// neither waits for the other whatever the loops and the cipher cost. A
// failure of either conversion is placed as one conversion of the whole
// would place it, and the first in the text is the one reported.
void EncryptTextOnTwoThreads(std::span<const std::uint8_t> key, Input& input, Output& output)
{
    // Up to two blocks per block read: the end of one stretch and the start
    // of the next.
    Relay relay(2 * RelayBlocks, CodePage::Utf8ToAnsi::MaxOutput(ChunkSize));
    CodePage::Utf8Failure firstFailure; // this thread's, marked Failed
    // The Windows-1252 bytes are encrypted as binary mode encrypts bytes,
    // and the ciphertext then ends its line, as text mode's does.
    EncryptStream stream(key, Mode::Binary);
    Cipher::SecureBytes buffer;
    buffer.ResizeForOverwrite(ChunkSize);
    RunInTwo(
        relay,
        [&] {
            // The first stretch, the text's start, is this thread's, with a byte-order
            // mark.
            CodePage::Utf8ToAnsi toAnsi;
            bool mine = true;
            bool starts = true;
            // Hands over `bytes`, the next of the current stretch; false once
            // the relay has stopped or this thread's conversion failed.
            const auto handOver = [&](std::span<const std::uint8_t> bytes) {
                Cipher::SecureBytes* const into = relay.Fill();
                if (into == nullptr)
                    return false;
                const std::uint64_t start = starts ? Unit::Starts : 0;
                starts = false;
                if (!mine) {
                    if (!bytes.empty())
                        std::memcpy(into->Data(), bytes.data(), bytes.size());
                    relay.Filled(bytes.size(), Unit::Raw | start);
                    return true;
                }
                const std::uint64_t linesBefore = toAnsi.LineBreaks();
                const CodePage::Converted converted = toAnsi.Convert(bytes, into->Data());
                if (converted.Failure) {
                    firstFailure = *converted.Failure;
                    relay.Filled(0, Unit::Failed | start);
                    return false;
                }
                relay.Filled(converted.Size, Unit::Converted | start
                                                 | (toAnsi.LineBreaks() - linesBefore) << Unit::LinesShift);
                return true;
            };
            for (;;) {
                const std::span<const std::uint8_t> block = input.Next(buffer.Bytes());
                if (block.empty())
                    break;
                // The stretch ends after the block's last line break, if any;
                // the rest starts the other thread's next stretch.
                const auto last = std::find(block.rbegin(), block.rend(), '\n');
                const std::size_t split = static_cast<std::size_t>(block.rend() - last);
                if (!handOver(block.first(split == 0 ? block.size() : split)))
                    return;
                if (split == 0)
                    continue;
                // The next stretch is this thread's while the other is
                // behind: each thread converts as much as it has time for.
                mine = relay.Behind() >= RelayBlocks;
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
                        relay.Filled(0, Unit::Failed);
                    return;
                }
            }
            if (relay.Fill() != nullptr)
                relay.Filled(0, Unit::End);
        },
        [&] {
            CodePage::Utf8ToAnsi toAnsi = CodePage::Utf8ToAnsi::FromLineStart();
            Cipher::SecureBytes converted;
            converted.ResizeForOverwrite(CodePage::Utf8ToAnsi::MaxOutput(ChunkSize));
            std::uint64_t lines = 0;     // line breaks so far
            std::uint64_t stretchLines = 0; // line breaks before the current stretch
            bool converting = false;     // this thread converts the current stretch
            bool ended = false;          // the text's end came, not a stop
            // A failure counts lines from its stretch's first; its columns are
            // right, since each stretch starts a line.
            const auto placed = [&](CodePage::Utf8Failure failure) {
                failure.Line += stretchLines;
                return TextError{failure};
            };
            const auto encrypt = [&](std::span<const std::uint8_t> bytes) {
                // The stream takes a block at a time.
                for (std::size_t at = 0; at < bytes.size(); at += ChunkSize)
                    output.Write(stream.Push(bytes.subspan(at, std::min(ChunkSize, bytes.size() - at))));
            };
            while (const auto block = relay.Next()) {
                const std::uint64_t kind = block->Mark & Unit::KindMask;
                if ((block->Mark & Unit::Starts) != 0) {
                    if (converting)
                        lines += toAnsi.LineBreaks();
                    stretchLines = lines;
                    converting = kind == Unit::Raw;
                    // The text's start is the other thread's: a stretch here
                    // always starts a line.
                    if (converting)
                        toAnsi = CodePage::Utf8ToAnsi::FromLineStart();
                }
                if (kind == Unit::Failed)
                    throw placed(firstFailure);
                if (kind == Unit::End) {
                    if (converting) {
                        if (const auto failure = toAnsi.Finish())
                            throw placed(*failure);
                    }
                    relay.Done();
                    ended = true;
                    break;
                }
                if (kind == Unit::Converted) {
                    lines += block->Mark >> Unit::LinesShift;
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
            output.Write(stream.Finish());
            static constexpr std::uint8_t LineEnd[] = {'\n'};
            output.Write(LineEnd);
        });
}

// What a block handed over for text-mode decryption leaves to the other
// thread, in its mark: where its characters lie, and where their bytes go.
namespace Shared {
constexpr std::uint64_t Nothing = 0;
constexpr std::uint64_t Mark(std::uint64_t at, std::uint64_t from) { return (from << 32) | (at + 1); }
constexpr std::size_t At(std::uint64_t mark) { return static_cast<std::size_t>((mark & 0xFFFFFFFF) - 1); }
constexpr std::size_t From(std::uint64_t mark) { return static_cast<std::size_t>(mark >> 32); }
static_assert(At(Mark(0, 70000)) == 0 && From(Mark(0, 70000)) == 70000 && Mark(0, 0) != Nothing);
} // namespace Shared

// What decrypting blocks alone leaves to the rest of the decryption.
struct BlocksAlone {
    std::uint64_t Count = 0;            // blocks decrypted and written
    bool EndsWithCarriageReturn = false; // the last of them
    App::TextTally Tally;
};

// The start of a ciphertext of one line, in a file that can be read at any
// place, decrypted a block at a time on two threads at once: each reads,
// decrypts (and in text mode converts) every other block, then writes it in
// its turn. Stops before the first block that BlockAlone can't decrypt
// (white space, the line's end, the file's end), which the rest of the
// decryption takes on; a block the other thread decrypted past it is
// dropped.
BlocksAlone DecryptBlocksAlone(std::span<const std::uint8_t> key, Mode mode, const Input& input, Output& output)
{
    const std::uint64_t blocks = input.ReadableAt() / ChunkSize;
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
            Cipher::SecureBytes copy;
            copy.ResizeForOverwrite(ChunkSize);
            const auto read = [&](std::uint64_t index) {
                return copy.Bytes().first(input.ReadAt(index * ChunkSize, copy.Bytes()));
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
                output.Write(block.Result(done.EndsWithCarriageReturn));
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

// Text-mode decryption on two threads: this one reads each block and
// decrypts it to Windows-1252, or most of it, leaving the rest of a block of
// ciphertext to the other, the more the less the other has before it; the
// other decrypts that rest, converts what came, and writes it out. Each
// counts the bytes it decrypted for the wrong-key check. Returns whether
// they look like a text, as DecryptStream's LooksLikeText, and the damage
// the ciphertext showed.
Decrypted DecryptTextOnTwoThreads(std::span<const std::uint8_t> key, Input& input, Output& output)
{
    // A one-line ciphertext in a file starts faster: see DecryptBlocksAlone.
    const BlocksAlone alone = DecryptBlocksAlone(key, Mode::Text, input, output);
    DecryptStream stream(key, Mode::Text, DecryptStream::Result::CodePage);
    SharedDecryption shared(key, alone.Count * BlockAlone::Plain);
    if (alone.Count != 0) {
        stream.PassOver(alone.Count * ChunkSize);
        input.SkipTo(alone.Count * ChunkSize);
    }
    Relay relay(RelayBlocks, stream.MaxDecrypted());
    RunInTwo(
        relay,
        [&] {
            for (;;) {
                Cipher::SecureBytes* const into = relay.Fill();
                if (into == nullptr)
                    return;
                // Read into the end of the buffer its bytes go to, the
                // characters left to the other thread need no copy.
                const std::span<const std::uint8_t> block = input.Next(into->Bytes().last(ChunkSize));
                stream.Into(into->Data());
                if (block.empty()) {
                    relay.Filled(stream.Finish().size());
                    return;
                }
                // All of it when the other thread waits, none when the relay is full.
                const std::size_t behind = std::min(relay.Behind(), RelayBlocks);
                const std::size_t share = block.size() / RelayBlocks * (RelayBlocks - behind);
                const DecryptStream::Pushed pushed = stream.PushSharing(block, share);
                relay.Filled(pushed.Bytes.size(), pushed.At == DecryptStream::NothingShared
                                                      ? Shared::Nothing
                                                      : Shared::Mark(pushed.At, pushed.From));
            }
        },
        [&] {
            PlainText plainText(stream.MaxDecrypted(), alone.EndsWithCarriageReturn
                                                           ? CodePage::AnsiToUtf8::AfterCarriageReturn()
                                                           : CodePage::AnsiToUtf8{});
            while (const auto block = relay.Next()) {
                if (block->Mark == Shared::Nothing)
                    shared.Complete(block->Bytes, DecryptStream::NothingShared, DecryptStream::NothingShared);
                else
                    shared.Complete(block->Bytes, Shared::At(block->Mark), Shared::From(block->Mark));
                output.Write(plainText.Push(block->Bytes));
                relay.Done();
            }
        });
    App::TextTally tally = alone.Tally;
    tally += stream.Tally();
    tally += shared.Tally();
    return {tally.LooksLikeText(), stream.Damage()};
}

} // namespace

Decrypted Decrypt(std::span<const std::uint8_t> key, Mode mode, bool twoThreads, Input& input, Output& output)
{
    if (mode == Mode::Text && twoThreads)
        return DecryptTextOnTwoThreads(key, input, output);
    DecryptStream stream(key, mode);
    // Binary mode has no conversion, but its blocks alone share out the
    // reading and the cipher.
    if (mode == Mode::Binary && twoThreads) {
        if (const BlocksAlone alone = DecryptBlocksAlone(key, Mode::Binary, input, output); alone.Count != 0) {
            stream.PassOver(alone.Count * ChunkSize);
            input.SkipTo(alone.Count * ChunkSize);
        }
    }
    Pump(stream, input, output);
    return {mode == Mode::Binary || stream.LooksLikeText(), stream.Damage()};
}

namespace {

// Why a result is not to be trusted. A damaged ciphertext explains a result
// that looks wrong better than the key does.
std::string Distrust(const Decrypted& decrypted, std::string_view inputName)
{
    if (decrypted.Damage)
        return Messages::DamagedWarning(inputName, decrypted.Damage->Line, decrypted.Damage->Column);
    return Messages::NotTextWarning();
}

int Execute(const Options& options)
{
    if (options.What == Command::Help) {
        Console::PrintOutput(Messages::Help());
        return ExitSuccess;
    }
    if (options.What == Command::Version) {
        Console::PrintOutput(Messages::Version());
        return ExitSuccess;
    }

    Cleanup::Install();

    CheckDistinctPipes(options.Input, options.Output);
    Input input(options.Input);
    CheckDistinct(input, options.KeyFile, options.Output);
    // An output that can't be written is found before the key is asked for;
    // a key that doesn't come leaves nothing behind all the same.
    std::optional<Output> output;
    Decrypted decrypted;
    try {
        output.emplace(options.Output);
        // Bytes of any value would garble the terminal, and its answers to
        // some of them would come back as typed input.
        if (options.What == Command::Decrypt && options.TextMode == Mode::Binary
            && !options.Force && output->IsTerminal())
            throw Failure{ExitUsageError, Messages::BinaryToTerminal()};
        if (options.What == Command::Decrypt && !options.Force && output->IsTerminal())
            output->GuardTerminal();
        const Cipher::SecureBytes key = ReadKey(options.KeyFile, options.What == Command::Encrypt);
        const bool decrypting = options.What == Command::Decrypt;
        try {
            const bool twoThreads = options.TextMode == Mode::Text && TwoThreads();
            if (!decrypting && twoThreads) {
                EncryptTextOnTwoThreads(key.Bytes(), input, *output);
            } else if (!decrypting) {
                EncryptStream stream(key.Bytes(), options.TextMode);
                Pump(stream, input, *output);
            } else {
                decrypted = Decrypt(key.Bytes(), options.TextMode, TwoThreads(), input, *output);
            }
        } catch (const TextError& error) {
            throw Failure{ExitIoError,
                          Messages::TextNotConvertible(input.Name(), error.Failure, decrypting)};
        }
        // A result that is probably garbage never takes the place of a file,
        // which may hold the only copy of a text, nor shows on a terminal,
        // unless the person insists.
        if (!decrypted.Trusted() && !options.Force) {
            const std::string warning = Distrust(decrypted, input.Name());
            if (output->IsFile())
                throw Failure{ExitNotText, Messages::NotTextKept(warning, options.Output, output->Replaces())};
            if (output->IsTerminal() && !output->Exposed())
                throw Failure{ExitNotText, Messages::NotTextToTerminal(warning)};
        }
        output->Commit();
    } catch (const Failure& failure) {
        if (output && output->IsStandardOutput() && output->Exposed())
            throw Failure{failure.Status(), failure.what() + ("\n" + std::string(Messages::Program))
                                                + "\u00a0: " + Messages::StandardOutputIncomplete()};
        throw;
    }
    // The result is written all the same: the key may be right after all.
    if (!decrypted.Trusted()) {
        Report(Messages::WrittenAsIs(Distrust(decrypted, input.Name())));
        return ExitNotText;
    }
    return ExitSuccess;
}

} // namespace

int Run(int argc, char** argv)
{
    // An exception that escapes a thread would otherwise abort the tool
    // without a word, with a status that some systems (Windows) give as 3.
    std::set_terminate([] {
        Console::PrintError(Messages::ReportLine(Messages::InternalError("terminate")));
        std::_Exit(ExitIoError);
    });
    if (const std::string refusal = Platform::StartProgram(); !refusal.empty()) {
        Report(refusal);
        return ExitUsageError;
    }
    try {
        std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        return Execute(ParseOptions(arguments));
    } catch (const ClosedPipe&) {
        Cleanup::EndOnClosedPipe();
    } catch (const Failure& failure) {
        Report(failure.what());
        return failure.Status();
    } catch (const std::bad_alloc&) {
        Report(Messages::OutOfMemory());
        return ExitIoError;
    } catch (const std::exception& error) {
        // Status 3 would say "wrong key": whatever went wrong is no verdict.
        Report(Messages::InternalError(error.what()));
        return ExitIoError;
    } catch (...) {
        Report(Messages::InternalError("?"));
        return ExitIoError;
    }
}

} // namespace Cli
