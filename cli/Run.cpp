#include "Run.h"

#include "CipherStream.h"
#include "Cleanup.h"
#include "Cpu.h"
#include "Failure.h"
#include "Files.h"
#include "Key.h"
#include "Messages.h"
#include "Options.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <type_traits>
#include <string_view>
#include <vector>

namespace Cli {

namespace {

void Print(std::FILE* stream, std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

void Report(std::string_view message)
{
    std::string line(Messages::Program);
    line += "\u00a0: ";
    line += message;
    line += '\n';
    Print(stderr, line);
}

template <typename Stream>
void Pump(Stream& stream, Input& input, Output& output, bool decrypting)
{
    try {
        if constexpr (std::is_same_v<Stream, DecryptStream>) {
            if (!stream.Room().empty()) {
                for (;;) {
                    const std::size_t size = input.Read(stream.Room());
                    if (size == 0)
                        break;
                    output.Write(stream.PushRoom(size));
                }
                output.Write(stream.Finish());
                return;
            }
        }
        // One block at a time in one buffer, so that it stays in the cache.
        Cipher::SecureBytes block;
        block.ResizeForOverwrite(ChunkSize);
        for (;;) {
            const std::size_t size = input.Read(block.Bytes());
            if (size == 0)
                break;
            output.Write(stream.Push({block.Data(), size}));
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
        Print(stdout, Messages::Help());
        return ExitSuccess;
    }
    if (options.What == Command::Version) {
        Print(stdout, Messages::Version());
        return ExitSuccess;
    }

    Cleanup::Install();
    // Failed writes come back as errors, not as signals that end the tool
    // before it can clean up and say what happened.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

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
            Pump(stream, input, *output, false);
        } else {
            DecryptStream stream(key.Bytes(), options.TextMode);
            Pump(stream, input, *output, true);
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

// As SIGPIPE would have ended the tool, had it not been ignored so that
// every other failed write could be reported.
[[noreturn]] void EndOnClosedPipe()
{
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
    raise(SIGPIPE);
    std::_Exit(128 + SIGPIPE); // the status a shell gives a process that SIGPIPE ended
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
        EndOnClosedPipe();
    } catch (const Failure& failure) {
        Report(failure.what());
        return failure.Status();
    } catch (const std::bad_alloc&) {
        Report(Messages::OutOfMemory());
        return ExitIoError;
    }
}

} // namespace Cli
