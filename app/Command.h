#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// What the two commands do between the controls and the cipher. A front end
// reads its controls as UTF-16 and shows the result; everything in between
// is decided here: the code page, the refusal and its message, the white
// space a ciphertext may have picked up, the cipher itself.
namespace App {

enum class Command { Encrypt, Decrypt };

// The text area's text, handed over piece by piece in order; a line break
// is any of "\n", "\r\n", a lone "\r", U+2028 and U+2029, and a CR LF may be
// split between two pieces.
using TextPieces = std::function<void(const std::function<void(std::u16string_view piece)>& take)>;

// The controls a command works on, as a front end adapts them.
class CommandControls {
public:
    virtual ~CommandControls() = default;

    // The key box's text.
    [[nodiscard]] virtual std::u16string Key() const = 0;
    [[nodiscard]] virtual bool TextIsEmpty() const = 0;
    // Gives the text area's text to `take`, piece by piece.
    virtual void ReadText(const std::function<void(std::u16string_view piece)>& take) const = 0;
    // Replaces the whole text by `bytes`, Windows-1252 with CR LF line
    // breaks, up to the first zero byte, as one step that undo takes back.
    virtual void WriteText(std::span<const std::uint8_t> bytes) = 0;
};

enum class CommandOutcome {
    Skipped, // an empty key or an empty text: nothing to do
    Done,    // the text was replaced
    Refused, // the key or the text holds a character the code page lacks; nothing changed
};

struct CommandResult {
    CommandOutcome Outcome = CommandOutcome::Skipped;
    // Refused: the French message to show, with a warning icon.
    std::u16string Message;
};

// Runs one command. The key and the text are converted before anything
// changes, so a refusal leaves the controls and the cipher's strings as
// they were. Throws (std::bad_alloc, App::Error) when the command can't run;
// the text is then as it was.
[[nodiscard]] CommandResult RunCommand(Command command, CommandControls& controls);

// Texts at least this long (in characters) take a noticeable time: a front
// end shows its busy cursor meanwhile.
inline constexpr std::size_t BusyTextLength = std::size_t{1} << 18;

} // namespace App
