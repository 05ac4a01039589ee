#include "cli/Run.h"

#include "cipher/Cipher.h"
#include "cli/Cleanup.h"
#include "cli/Console.h"
#include "cli/Failure.h"
#include "cli/Files.h"
#include "cli/Key.h"
#include "cli/Messages.h"
#include "cli/Options.h"
#include "cli/System.h"
#include "platform/Process.h"
#include "stream/Pipeline.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

namespace Cli {

namespace {

void Report(std::string_view message) { Console::PrintError(Messages::ReportLine(message)); }

// The work is shared between two threads where the process may run on two
// processors at once; on one, a second thread would only take turns with
// the first.
Stream::Threads UsableThreads() { return System::UsableProcessors() > 1 ? Stream::Threads::Two : Stream::Threads::One; }

// Why a result is not to be trusted. A damaged ciphertext explains a result
// that looks wrong better than the key does.
std::string Distrust(const Stream::Decrypted& decrypted, std::string_view inputName)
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
    Stream::Decrypted decrypted;
    try {
        output.emplace(options.Output);
        // Bytes of any value would garble the terminal, and its answers to
        // some of them would come back as typed input.
        if (options.What == Command::Decrypt && options.TextMode == Mode::Binary && !options.Force
            && output->IsTerminal())
            throw Failure{ExitUsageError, Messages::BinaryToTerminal()};
        if (options.What == Command::Decrypt && !options.Force && output->IsTerminal())
            output->GuardTerminal();
        const Base::SecureBytes key = ReadKey(options.KeyFile, options.What == Command::Encrypt);
        const bool decrypting = options.What == Command::Decrypt;
        try {
            if (decrypting)
                decrypted = Stream::Decrypt(key.Bytes(), options.TextMode, UsableThreads(), input, *output);
            else
                Stream::Encrypt(key.Bytes(), options.TextMode, UsableThreads(), input, *output);
        } catch (const Stream::TextError& error) {
            throw Failure{ExitIoError, Messages::TextNotConvertible(input.Name(), error.Failure, decrypting)};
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
