#pragma once

#include "base/SecureBytes.h"
#include "cipher/WhiteSpace.h"
#include "text/Utf16.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// What the two commands do between the controls and the cipher. A front end
// reads its controls as UTF-16 and shows the result; everything in between
// is decided here: the code page, the refusal and its message, what a
// ciphertext may have picked up on its way and the damage it shows, the
// cipher itself.
namespace App {

enum class Command { Encrypt, Decrypt };

// How a front end takes a command back, which the warnings name.
enum class Wording {
    Desktop, // the windows: Ctrl+Z
    Page,    // the web page, on a phone too: its « Annuler » button
    // The web page writing a file's result as it goes: a result not to be
    // trusted replaces no file, so there is nothing to take back.
    PageFile,
};

// Takes the next piece of a text.
using TextSink = std::function<void(std::u16string_view piece)>;

// The controls a command works on, as a front end adapts them.
class CommandControls {
public:
    virtual ~CommandControls() = default;

    // The key box's text.
    [[nodiscard]] virtual std::u16string Key() const = 0;
    [[nodiscard]] virtual bool TextIsEmpty() const = 0;
    // The text's length in UTF-16 code units, or a little more: the room its
    // bytes take is worked out from it.
    [[nodiscard]] virtual std::size_t TextLength() const = 0;
    // Gives the text area's text to `take`, piece by piece and in order,
    // the same pieces each time it is called. A line break is any of "\n",
    // "\r\n", a lone "\r", U+2028 and U+2029; a CR LF or a surrogate pair
    // may be split between two pieces.
    virtual void ReadText(const TextSink& take) const = 0;
    // The command has a key and a text and starts (true), or is over (false,
    // on every way out): a front end disables the command's button meanwhile.
    virtual void SetRunning(bool running) = 0;
    // Replaces the whole text by `bytes`, Windows-1252 with CR LF line
    // breaks, up to the first zero byte, as one step that undo takes back.
    virtual void WriteText(std::span<const std::uint8_t> bytes) = 0;
    // How the warnings tell a person to take the result back.
    [[nodiscard]] virtual App::Wording Wording() const { return Wording::Desktop; }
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
    // Done, decrypting: DamageWarning when the ciphertext holds a character
    // that no ciphertext holds, else NoTextWarning when the result does not
    // look like a text (a wrong key, or a text that was never encrypted);
    // the text is replaced all the same, as one step that undo takes back.
    // A front end shows it with a warning icon, the focus in the text area
    // first, so that Ctrl+Z there takes the result back.
    std::u16string Warning;
};

inline constexpr std::u16string_view NoTextWarning =
    u"Le résultat ne ressemble pas à un texte\u00a0: la clé est sans doute fausse, ou le texte "
    u"n'était pas chiffré. Ctrl+Z rend le texte d'avant.";

// The warning for a ciphertext damaged at `place`: the result is wrong from
// there on, whatever the key.
[[nodiscard]] std::u16string DamageWarning(const Cipher::TextPlace& place);

enum class RefusedPart { Key, Text };

// The message that refuses a key or a text the code page can't hold: what a
// command shows, and a front end that converts a text its own way (a file
// read in pieces) too.
[[nodiscard]] std::u16string RefusalMessage(RefusedPart part, Command command,
                                            const CodePage::UnencodableCharacter& bad);

// A warning above (worded for the windows) as `wording` words it.
[[nodiscard]] std::u16string Worded(std::u16string_view warning, App::Wording wording);

// Runs one command: the key and the text in the code page, then the cipher's
// passes over Cipher::KeyText and Cipher::WorkText, then the result written
// back. Both are converted before anything changes, so a refusal leaves the
// controls and the cipher's strings as they were. Throws (std::bad_alloc)
// when the command can't run; the text is then as it was.
[[nodiscard]] CommandResult RunCommand(Command command, CommandControls& controls);

// The cipher's part of a command, on texts already in the code page: `key`
// and `text` become Cipher::KeyText and Cipher::WorkText, and WorkText then
// holds the result. Decrypting ignores what Cipher::CipherTextFilter takes
// out of a ciphertext, and returns the place of the first character that no
// ciphertext holds, if any (the text's other characters are decoded all the
// same).
std::optional<Cipher::TextPlace> RunCipher(Command command, Base::SecureBytes key, Base::SecureBytes text);

// Texts longer than this (in characters) take a noticeable time: a front end
// shows its busy cursor meanwhile.
inline constexpr std::size_t BusyTextLength = std::size_t{1} << 18;

} // namespace App
