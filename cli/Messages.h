#pragma once

#include "text/AnsiUtf8.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Every text korvanote-cli shows, in one place.
namespace Cli::Messages {

constexpr std::string_view Program = "korvanote-cli";
constexpr std::string_view KeyPrompt = "Clé\u00a0: ";
// Encrypting with a typed key asks for it twice: a typo would make the text
// unrecoverable.
constexpr std::string_view ConfirmKeyPrompt = "Confirmez la clé\u00a0: ";

// A message as the tool shows it on standard error: a line of its own,
// after the tool's name.
std::string ReportLine(std::string_view message);

std::string Help();
std::string Version();
std::string TryHelp();

// How messages name a file; "-" is standard input or output.
std::string InputName(std::string_view path);
std::string OutputName(std::string_view path);

// Usage errors.
std::string MissingCommand();
std::string UnknownCommand(std::string_view word);
std::string UnknownOption(std::string_view option);
std::string MissingValue(std::string_view option);
std::string UnexpectedValue(std::string_view option);
std::string TooManyArguments(std::string_view argument);
std::string OutputTwice();
std::string EmptyFileName();
std::string SameInputAndOutput(std::string_view path);
// The key file is the input itself (the same pipe, terminal or file).
std::string KeyFileIsInput(std::string_view keyFile);
std::string OutputIsKeyFile(std::string_view path);
std::string KeyTooLong(std::size_t limit);
std::string NoTerminalForKey();
std::string EmptyKey();
std::string EmptyKeyInFile(std::string_view path);
std::string KeysDiffer();
std::string BinaryToTerminal();

// Shown on the prompt line after a typed key: its fingerprint's code, the
// one the window shows for the same key.
std::string KeyFingerprint(std::string_view code);
// Decrypted, but the result is not to be trusted: it does not look like a
// text, or the ciphertext of the input `name` holds, at this line and
// column, a character that no ciphertext holds.
std::string NotTextWarning();
std::string DamagedWarning(std::string_view name, std::uint64_t line, std::uint64_t column);
// What became of such a result, after its `warning`: written all the same;
// or left out of a file OUTPUT (`existed` before); or kept from a terminal.
std::string WrittenAsIs(std::string_view warning);
std::string NotTextKept(std::string_view warning, std::string_view path, bool existed);
std::string NotTextToTerminal(std::string_view warning);

// Input, output and conversion errors. `reason` is a system error
// code (System::LastError).
std::string CannotOpenInput(std::string_view path, int reason);
std::string CannotRead(std::string_view name, int reason);
// The input file grew shorter while it was read.
std::string InputChangedSize(std::string_view name);
std::string CannotReadKeyFile(std::string_view path, int reason);
std::string CannotReadTerminal(int reason);
std::string OutputIsDirectory(std::string_view path);
std::string CannotWriteOutput(std::string_view path, int reason);
std::string CannotCreateTemporary(std::string_view directory, int reason, bool directoryExists);
std::string CannotWrite(std::string_view name, int reason);
std::string CannotReplace(std::string_view path, int reason);
// `decrypting` says what the text was for.
std::string TextNotConvertible(std::string_view name, const CodePage::Utf8Failure& failure, bool decrypting);
// The key is never shown: only the position of what is wrong in it.
std::string KeyNotConvertible(const CodePage::Utf8Failure& failure);
// Part of the result went out before the failure.
std::string StandardOutputIncomplete();
std::string OutOfMemory();
// A closed standard stream could not be stood in for.
std::string NoStandardStreams();
// Anything else that stops the tool: what the C++ library said.
std::string InternalError(std::string_view what);

} // namespace Cli::Messages
