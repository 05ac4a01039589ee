#include "Run.h"

#include "CipherStream.h"
#include "Cleanup.h"
#include "Console.h"
#include "Cpu.h"
#include "Failure.h"
#include "Files.h"
#include "Key.h"
#include "Messages.h"
#include "Options.h"

#include <new>
#include <optional>
#include <type_traits>
#include <string_view>
#include <vector>

namespace Cli {

namespace {


void Report(std::string_view message) { Console::PrintError(Messages::ReportLine(message)); }

// Binary encryption goes through its blocks faster than memory brings in a
// mapped file's pages, where the processor's own prefetching starts over at
// every page: a block read where it lies comes into the cache first, all at
// once. The slower text loops lose by it.
void IntoCache(std::span<const std::uint8_t> block)
{
    constexpr std::size_t CacheLine = 64;
    for (std::size_t at = 0; at < block.size(); at += CacheLine)
        __builtin_prefetch(block.data() + at, 0, 2);
}

template <typename Stream>
void Pump(Stream& stream, Input& input, Output& output, bool decrypting, bool intoCache)
{
    try {
        if constexpr (std::is_same_v<Stream, DecryptStream>) {
            if (!stream.Room().empty()) {
                for (;;) {
                    const std::span<std::uint8_t> room = stream.Room();
                    const std::span<const std::uint8_t> block = input.Next(room);
                    if (block.empty())
                        break;
                    // A mapped file comes as it lies in memory.
                    output.Write(block.data() == room.data() ? stream.PushRoom(block.size())
                                                             : stream.Push(block));
                }
                output.Write(stream.Finish());
                return;
            }
        }
        // One block at a time in one buffer, so that it stays in the cache;
        // a mapped file comes in blocks of the same size, read where they lie.
        Cipher::SecureBytes buffer;
        buffer.ResizeForOverwrite(ChunkSize);
        for (;;) {
            const std::span<const std::uint8_t> block = input.Next(buffer.Bytes());
            if (block.empty())
                break;
            if (intoCache && block.data() != buffer.Data())
                IntoCache(block);
            output.Write(stream.Push(block));
        }
        output.Write(stream.Finish());
    } catch (const TextError& error) {
        throw Failure{ExitIoError,
                      Messages::TextNotConvertible(input.Name(), error.Failure, decrypting)};
    }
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

    Input input(options.Input);
    CheckDistinct(input, options.KeyFile, options.Output);
    // An output that can't be written is found before the key is asked for;
    // a key that doesn't come leaves nothing behind all the same.
    std::optional<Output> output;
    bool looksLikeText = true;
    try {
        output.emplace(options.Output);
        // Bytes of any value would garble the terminal, and its answers to
        // some of them would come back as typed input.
        if (options.What == Command::Decrypt && options.TextMode == Mode::Binary
            && !options.Force && output->IsTerminal())
            throw Failure{ExitUsageError, Messages::BinaryToTerminal()};
        const Cipher::SecureBytes key = ReadKey(options.KeyFile, options.What == Command::Encrypt);
        if (options.What == Command::Encrypt) {
            EncryptStream stream(key.Bytes(), options.TextMode);
            Pump(stream, input, *output, false, options.TextMode == Mode::Binary);
        } else {
            DecryptStream stream(key.Bytes(), options.TextMode);
            Pump(stream, input, *output, true, false);
            looksLikeText = options.TextMode == Mode::Binary || stream.LooksLikeText();
        }
        output->Commit();
    } catch (const Failure& failure) {
        if (output && output->Exposed())
            throw Failure{failure.Status(), failure.what() + ("\n" + std::string(Messages::Program))
                                                + "\u00a0: " + Messages::StandardOutputIncomplete()};
        throw;
    }
    // The result is written all the same: the key may be right after all.
    if (!looksLikeText) {
        Report(Messages::NotText());
        return ExitNotText;
    }
    return ExitSuccess;
}

} // namespace

int Run(int argc, char** argv)
{
    // Whoever forces a set of loops means to measure or check it: running
    // other loops instead would mislead them.
    if (const std::string& refusal = Cipher::ForcedByEnvironment().Refusal; !refusal.empty()) {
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
    }
}

} // namespace Cli
