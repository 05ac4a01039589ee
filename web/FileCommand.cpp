/*
 * Carries out an encryption or a decryption on a file that arrives block by block. The constructor
 * turns the key into bytes and builds one of two streams from them. Push and Finish both pass
 * through Guarded, which forwards to the stream that was built and turns a text error into a
 * French refusal. The order is KeyRefusal before construction, then Push for the blocks, then
 * Finish, then Warning.
 */
#include "web/FileCommand.h"

#include "base/SecureBytes.h"
#include "text/Utf16.h"

#include <string>

namespace Web {

namespace {

Base::SecureBytes KeyBytes(std::u16string_view key)
{
    // The conversion's result is dropped here because KeyRefusal runs the same conversion and
    // reports it before a FileCommand is made.
    Base::SecureBytes bytes;
    (void)CodePage::Utf16ToAnsiText(key, bytes);
    return bytes;
}

std::variant<Stream::EncryptStream, Stream::DecryptStream> StreamFor(App::Command command, std::u16string_view key)
{
    const Base::SecureBytes bytes = KeyBytes(key);
    // The index picks the variant's alternative, 0 to encrypt and 1 to decrypt; a command other
    // than Encrypt gets the decrypting stream.
    if (command == App::Command::Encrypt)
        return std::variant<Stream::EncryptStream, Stream::DecryptStream>(std::in_place_index<0>, bytes.Bytes(),
                                                                          Stream::Mode::Text);
    return std::variant<Stream::EncryptStream, Stream::DecryptStream>(std::in_place_index<1>, bytes.Bytes(),
                                                                      Stream::Mode::Text);
}

std::u16string Decimal(std::uint64_t value)
{
    const std::string digits = std::to_string(value);
    // Digits are ASCII, so widening each char gives its UTF-16 unit: 120 becomes u"120".
    return std::u16string(digits.begin(), digits.end());
}

// A file whose bytes are no UTF-8 is no text this page reads.
std::u16string NotUtf8Message(const CodePage::Utf8Failure& failure)
{
    return u"Le fichier n'est pas un texte en UTF-8\u00a0: ligne " + Decimal(failure.Line) + u", colonne "
           + Decimal(failure.Column) + u". Rien n'a été enregistré.";
}

} // namespace

std::u16string FileCommand::KeyRefusal(App::Command command, std::u16string_view key)
{
    Base::SecureBytes bytes;
    if (const auto bad = CodePage::Utf16ToAnsiText(key, bytes))
        return App::RefusalMessage(App::RefusedPart::Key, command, *bad);
    return {};
}

FileCommand::FileCommand(App::Command command, std::u16string_view key, App::Wording wording)
    : command_(command)
    , wording_(wording)
    , stream_(StreamFor(command, key))
{}

std::span<const std::uint8_t> FileCommand::Push(std::span<const std::uint8_t> block) { return Guarded(block, false); }

std::span<const std::uint8_t> FileCommand::Finish() { return Guarded({}, true); }

std::span<const std::uint8_t> FileCommand::Guarded(std::span<const std::uint8_t> block, bool last)
{
    // A refusal is final: once set, the stream is not called again.
    if (!refusal_.empty())
        return {};
    try {
        return std::visit([&](auto& stream) { return last ? stream.Finish() : stream.Push(block); }, stream_);
    } catch (const Stream::TextError& error) {
        const CodePage::Utf8Failure& failure = error.Failure;
        // Bytes that aren't UTF-8 have no character to name, so that message gives only line and
        // column; the other failures name the character.
        if (failure.What == CodePage::Utf8Failure::Kind::Invalid)
            refusal_ = NotUtf8Message(failure);
        else
            refusal_ = App::RefusalMessage(App::RefusedPart::Text, command_,
                                           {failure.Character, 0, failure.Line, failure.Column});
        return {};
    }
}

std::u16string FileCommand::Warning() const
{
    // Null when the variant holds the encrypting stream, which has no warning to give.
    const auto* decrypt = std::get_if<Stream::DecryptStream>(&stream_);
    if (decrypt == nullptr)
        return {};
    // Damage comes first, so a damaged ciphertext that doesn't look like text either gets the
    // damage warning alone.
    if (decrypt->Damage())
        return App::Worded(App::DamageWarning(*decrypt->Damage()), wording_);
    if (!decrypt->LooksLikeText())
        return App::Worded(App::NoTextWarning, wording_);
    return {};
}

} // namespace Web
