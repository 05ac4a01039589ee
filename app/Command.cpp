#include "app/Command.h"

#include "app/TextCheck.h"
#include "cipher/Cipher.h"
#include "cipher/WhiteSpace.h"
#include "text/Utf16.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace App {

namespace {

using CodePage::UnencodableCharacter;

// A long piece is converted a stretch at a time, so that the bytes need
// little room beyond their exact size.
constexpr std::size_t Stretch = std::size_t{1} << 16;

// A stretch of a ciphertext with its ignored spaces made plain spaces, which
// the code page has and decryption ignores, in `room`; or the stretch itself
// when it holds none.
std::u16string_view PlainSpaces(std::u16string_view part, std::u16string& room)
{
    const auto ignored = [](char16_t ch) { return Cipher::IsIgnoredSpace(ch); };
    const auto first = std::find_if(part.begin(), part.end(), ignored);
    if (first == part.end())
        return part;
    room.assign(part);
    std::replace_if(room.begin(), room.end(), ignored, u' ');
    return room;
}

// The text area's text in the code page, or the first character that the
// code page lacks. A ciphertext's ignored spaces become spaces first.
std::optional<UnencodableCharacter> ReadText(const CommandControls& controls, Command command, Base::SecureBytes& out)
{
    // A character is one byte and a line break two: room for one line break
    // in sixteen characters first, more only if the text needs it. (Counting
    // the line breaks first would take about as long as converting.)
    const std::size_t length = controls.TextLength();
    Base::SecureBytes bytes;
    bytes.ResizeForOverwrite(length + length / 16 + CodePage::Utf16ToAnsi::MaxOutput(Stretch + 1));
    CodePage::Utf16ToAnsi converter;
    std::size_t at = 0;
    std::optional<UnencodableCharacter> failure;
    std::u16string spaced;
    controls.ReadText([&](std::u16string_view piece) {
        while (!piece.empty() && !failure) {
            std::u16string_view part = piece.substr(0, Stretch);
            piece.remove_prefix(part.size());
            if (command == Command::Decrypt)
                part = PlainSpaces(part, spaced);
            const std::size_t room = at + CodePage::Utf16ToAnsi::MaxOutput(part.size());
            if (room > bytes.Size())
                bytes.Resize(std::max(room, bytes.Size() + bytes.Size() / 2));
            const auto converted = converter.Convert(part, bytes.Data() + at);
            failure = converted.Failure;
            at += converted.Size;
        }
    });
    Base::Wipe(spaced.data(), spaced.size() * sizeof(char16_t));
    if (!failure)
        failure = converter.Finish();
    if (failure) {
        out.Clear();
        return failure;
    }
    bytes.ResizeForOverwrite(at);
    out = std::move(bytes);
    return std::nullopt;
}

std::u16string Decimal(std::uint64_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// "U+" and at least four upper-case hexadecimal digits.
std::u16string CodePoint(char32_t ch)
{
    std::u16string digits;
    do {
        digits.insert(digits.begin(), u"0123456789ABCDEF"[ch % 16]);
        ch /= 16;
    } while (ch != 0);
    if (digits.size() < 4)
        digits.insert(0, 4 - digits.size(), u'0');
    return u"U+" + digits;
}

// The character in UTF-16 (half a surrogate pair stays as it is).
std::u16string Shown(char32_t ch)
{
    if (ch < 0x10000)
        return std::u16string(1, static_cast<char16_t>(ch));
    ch -= 0x10000;
    return {static_cast<char16_t>(0xD800 + (ch >> 10)), static_cast<char16_t>(0xDC00 + (ch & 0x3FF))};
}

// The last sentence of every warning, in the windows and in the page.
constexpr std::u16string_view DesktopUndo = u"Ctrl+Z rend le texte d'avant.";
constexpr std::u16string_view PageUndo = u"«\u00a0Annuler\u00a0» rend le texte d'avant.";
constexpr std::u16string_view NothingSaved = u"Rien n'a été enregistré.";

// Tells the controls that the command runs, and that it is over on every
// way out.
class Running {
public:
    explicit Running(CommandControls& controls)
        : controls_(controls)
    {
        controls_.SetRunning(true);
    }
    ~Running() { controls_.SetRunning(false); }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    CommandControls& controls_;
};

} // namespace

std::u16string RefusalMessage(RefusedPart part, Command command, const UnencodableCharacter& bad)
{
    const bool inKey = part == RefusedPart::Key;
    const std::u16string_view what = inKey ? u"La clé" : u"Le texte";
    const std::u16string_view verb = inKey ? u"utilisé" : command == Command::Encrypt ? u"chiffré" : u"déchiffré";
    std::u16string message(what);
    message += u" contient un caractère qui ne peut pas être ";
    message += verb;
    // The key box masks every character: its message gives the place only.
    if (inKey)
        message += u", position " + Decimal(bad.Column);
    else
        message += u"\u00a0: «\u00a0" + Shown(bad.Character) + u"\u00a0» (" + CodePoint(bad.Character) + u"), ligne "
                   + Decimal(bad.Line) + u", colonne " + Decimal(bad.Column);
    message += u". Rien n'a été modifié.";
    return message;
}

std::u16string DamageWarning(const Cipher::TextPlace& place)
{
    return u"Le texte chiffré est abîmé, ou ce n'est pas un texte chiffré\u00a0: ligne " + Decimal(place.Line)
           + u", colonne " + Decimal(place.Column)
           + u", il contient un caractère qu'aucun texte chiffré ne contient. Le résultat est faux à partir de là, "
             u"même avec la bonne clé. Ctrl+Z rend le texte d'avant.";
}

std::u16string Worded(std::u16string_view warning, App::Wording wording)
{
    std::u16string worded(warning);
    if (wording != Wording::Desktop && warning.ends_with(DesktopUndo))
        worded.replace(worded.size() - DesktopUndo.size(), DesktopUndo.size(),
                       wording == Wording::Page ? PageUndo : NothingSaved);
    return worded;
}

std::optional<Cipher::TextPlace> RunCipher(Command command, Base::SecureBytes key, Base::SecureBytes text)
{
    Cipher::KeyText = std::move(key);
    Cipher::WorkText = std::move(text);
    if (command == Command::Encrypt) {
        Cipher::Encrypt();
        return std::nullopt;
    }
    // Filtered in place: nothing is held back before the first byte.
    Cipher::CipherTextFilter filter;
    std::size_t kept = filter.Filter(Cipher::WorkText.Bytes(), Cipher::WorkText.Data());
    kept += filter.Finish(Cipher::WorkText.Data() + kept);
    Cipher::WorkText.ResizeForOverwrite(kept);
    Cipher::Decrypt();
    return filter.Damage();
}

CommandResult RunCommand(Command command, CommandControls& controls)
{
    std::u16string keyText = controls.Key();
    if (keyText.empty() || controls.TextIsEmpty())
        return {};
    Running running(controls);
    Base::SecureBytes key;
    const auto badKey = CodePage::Utf16ToAnsiText(keyText, key);
    Base::Wipe(keyText.data(), keyText.size() * sizeof(char16_t));
    if (badKey)
        return {CommandOutcome::Refused, RefusalMessage(RefusedPart::Key, command, *badKey)};
    Base::SecureBytes text;
    if (const auto badText = ReadText(controls, command, text))
        return {CommandOutcome::Refused, RefusalMessage(RefusedPart::Text, command, *badText)};
    const auto damage = RunCipher(command, std::move(key), std::move(text));
    controls.WriteText(Cipher::WorkText.Bytes());
    CommandResult result{CommandOutcome::Done, {}};
    if (damage)
        result.Warning = Worded(DamageWarning(*damage), controls.Wording());
    else if (command == Command::Decrypt && !LooksLikeText(Cipher::WorkText.Bytes()))
        result.Warning = Worded(NoTextWarning, controls.Wording());
    return result;
}

} // namespace App
