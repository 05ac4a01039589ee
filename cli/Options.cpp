#include "Options.h"

#include "Failure.h"
#include "Messages.h"

#include <vector>

namespace Cli {

namespace {

[[noreturn]] void Usage(std::string message) { throw Failure{ExitUsageError, std::move(message)}; }

constexpr std::string_view KeyFileOption = "--key-file";

} // namespace

Options ParseOptions(std::span<const std::string_view> arguments)
{
    Options options;
    std::vector<std::string_view> positional;
    bool help = false, version = false, optionsEnded = false;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view arg = arguments[i];
        if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (arg == "--binary") {
            options.TextMode = Mode::Binary;
        } else if (arg.starts_with("--binary=") || arg.starts_with("--help=")
                   || arg.starts_with("--version=")) {
            Usage(Messages::UnexpectedValue(arg.substr(0, arg.find('='))));
        } else if (arg == KeyFileOption) {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty())
                Usage(Messages::MissingValue(KeyFileOption));
            options.KeyFile = std::string(arguments[++i]);
        } else if (arg.starts_with(std::string(KeyFileOption) + "=")) {
            const std::string_view value = arg.substr(KeyFileOption.size() + 1);
            if (value.empty())
                Usage(Messages::MissingValue(KeyFileOption));
            options.KeyFile = std::string(value);
        } else {
            Usage(Messages::UnknownOption(arg));
        }
    }

    // Asking for help or the version is never an error.
    if (help) {
        options.What = Command::Help;
        return options;
    }
    if (version) {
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
    if (positional.size() > 3)
        Usage(Messages::TooManyArguments(positional[3]));
    if (positional.size() > 1)
        options.Input = std::string(positional[1]);
    if (positional.size() > 2)
        options.Output = std::string(positional[2]);
    for (const std::string* path : {&options.Input, &options.Output})
        if (path->empty())
            Usage(Messages::EmptyFileName());
    return options;
}

} // namespace Cli
