/*
 * Turns the arguments into an Options in two stages. ParseOptions first walks them once from left
 * to right: options are looked up in Spellings and stored by Reading::Take, while other words are
 * kept in order as positional. Only then does it choose the command and read the positional words
 * as command, input and output. Mistakes leave through Usage, which throws, so a caller never gets
 * a half-read result.
 */
#include "cli/Options.h"

#include "cli/Failure.h"
#include "cli/Messages.h"

#include <vector>

namespace Cli {

namespace {

[[noreturn]] void Usage(std::string message) { throw Failure{ExitUsageError, std::move(message)}; }

constexpr std::string_view KeyFileOption = "--key-file";
constexpr std::string_view OutputOption = "--output";

// What an option stands for, whichever way it is spelt.
enum class Name { Help, Version, Binary, Force, KeyFile, Output };

struct Spelling {
    Name What;
    char Short; // 0: long form only
    std::string_view Long;
};

// Both the long and the short look-up read this table. A new option needs an entry here and a case
// in Take, and a place in TakesFile if a value follows it.
constexpr Spelling Spellings[] = {
    {Name::Help, 'h', "--help"}, {Name::Version, 'V', "--version"},   {Name::Binary, 'b', "--binary"},
    {Name::Force, 0, "--force"}, {Name::KeyFile, 'k', KeyFileOption}, {Name::Output, 'o', OutputOption},
};

constexpr bool TakesFile(Name name) { return name == Name::KeyFile || name == Name::Output; }

struct Reading {
    Options options;
    std::vector<std::string_view> positional;
    bool help = false, version = false, outputNamed = false;

    // A second --key-file replaces the first, but a second --output is refused. The value is
    // copied, so options holds no view into the arguments.
    void Take(Name name, std::string_view value = {})
    {
        switch (name) {
        case Name::Help: help = true; return;
        case Name::Version: version = true; return;
        case Name::Binary: options.TextMode = Mode::Binary; return;
        case Name::Force: options.Force = true; return;
        case Name::KeyFile: options.KeyFile = std::string(value); return;
        case Name::Output:
            if (outputNamed)
                Usage(Messages::OutputTwice());
            outputNamed = true;
            options.Output = std::string(value);
            return;
        }
    }
};

} // namespace

Options ParseOptions(std::span<const std::string_view> arguments)
{
    Reading reading;
    bool optionsEnded = false;

    // The value of an option that takes a file: the rest of the argument, or
    // else the next argument.
    std::size_t i = 0;
    // Captures i by reference: taking the next argument also moves the main loop past it. For "-k
    // key" at i = 0 it returns arguments[1] and leaves i at 1, so the loop goes on at 2. The next
    // argument is taken even if it begins with a dash, which lets "-o -" work.
    const auto fileValue = [&](std::string_view attached, std::string_view spelt) {
        if (!attached.empty())
            return attached;
        if (i + 1 >= arguments.size() || arguments[i + 1].empty())
            Usage(Messages::MissingValue(spelt));
        return arguments[++i];
    };

    for (; i < arguments.size(); ++i) {
        const std::string_view arg = arguments[i];
        // A lone "-" is a file name here, not an option. An empty argument lands here too and is
        // refused further down.
        if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
            reading.positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg.starts_with("--")) {
            // Only the first equals sign separates: "--output=a=b" gives the value "a=b". Without
            // one, equals is npos and substr keeps the whole argument.
            const std::size_t equals = arg.find('=');
            const std::string_view spelt = arg.substr(0, equals);
            const Spelling* found = nullptr;
            for (const Spelling& s : Spellings)
                if (s.Long == spelt)
                    found = &s;
            if (!found)
                Usage(Messages::UnknownOption(arg));
            if (!TakesFile(found->What)) {
                if (equals != std::string_view::npos)
                    Usage(Messages::UnexpectedValue(spelt));
                reading.Take(found->What);
            } else if (equals != std::string_view::npos) {
                const std::string_view value = arg.substr(equals + 1);
                // "--output=" is an error; it doesn't reach for the next argument.
                if (value.empty())
                    Usage(Messages::MissingValue(spelt));
                reading.Take(found->What, value);
            } else {
                reading.Take(found->What, fileValue({}, spelt));
            }
        } else {
            // A group of short options; one that takes a file ends it.
            for (std::size_t at = 1; at < arg.size(); ++at) {
                const Spelling* found = nullptr;
                for (const Spelling& s : Spellings)
                    if (s.Short != 0 && s.Short == arg[at])
                        found = &s;
                if (!found)
                    Usage(Messages::UnknownOption(arg));
                if (TakesFile(found->What)) {
                    const std::string spelt = std::string("-") + arg[at];
                    // In "-bkfile", b is taken first, then k at 2 gets "file". In "-bk" the rest
                    // is empty, so fileValue turns to the next argument.
                    reading.Take(found->What, fileValue(arg.substr(at + 1), spelt));
                    break;
                }
                reading.Take(found->What);
            }
        }
    }

    Options& options = reading.options;
    const std::vector<std::string_view>& positional = reading.positional;
    // Asking for help or the version is never an error.
    if (reading.help) {
        options.What = Command::Help;
        return options;
    }
    if (reading.version) {
        options.What = Command::Version;
        return options;
    }
    if (positional.empty())
        Usage(Messages::MissingCommand());
    if (positional[0] == "encrypt")
        options.What = Command::Encrypt;
    else if (positional[0] == "decrypt")
        options.What = Command::Decrypt;
    else
        Usage(Messages::UnknownCommand(positional[0]));
    // The command counts as one: three words at most, or two when --output already named the
    // result. A third word beside --output reads as a second output; with more, positional[most]
    // is the first word too many.
    const std::size_t most = reading.outputNamed ? 2 : 3;
    if (positional.size() > most)
        Usage(reading.outputNamed && positional.size() == 3 ? Messages::OutputTwice()
                                                            : Messages::TooManyArguments(positional[most]));
    if (positional.size() > 1)
        options.Input = std::string(positional[1]);
    if (positional.size() > 2)
        options.Output = std::string(positional[2]);
    // Only an empty positional word can fail here: the defaults are "-", and empty option values
    // were refused above.
    for (const std::string* path : {&options.Input, &options.Output})
        if (path->empty())
            Usage(Messages::EmptyFileName());
    return options;
}

} // namespace Cli
