#pragma once

#include "app/Command.h"
#include "stream/CipherStream.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

// A command on a file that the page reads and saves piece by piece, never
// whole: UTF-8 in and out, as korvanote-cli's text mode takes and gives it,
// so that a file encrypted here decrypts there, and the reverse, byte for byte.
namespace Web {

class FileCommand {
public:
    // Empty, or the refusal of a key that the code page can't hold.
    [[nodiscard]] static std::u16string KeyRefusal(App::Command command, std::u16string_view key);

    // `key` must have no refusal. `wording` words the warning: Page where
    // the page holds the result, PageFile where it writes it to a file.
    FileCommand(App::Command command, std::u16string_view key, App::Wording wording = App::Wording::Page);

    // The result's next bytes, valid until the next call; or, once the
    // file holds what a text can't, nothing more and Refusal says why.
    std::span<const std::uint8_t> Push(std::span<const std::uint8_t> block);
    std::span<const std::uint8_t> Finish();

    // Why the file can't be taken, in French; empty while it can.
    [[nodiscard]] const std::u16string& Refusal() const { return refusal_; }
    // After Finish: the warning for a decryption that gave no text or read
    // a damaged ciphertext, as the page words it; empty otherwise.
    [[nodiscard]] std::u16string Warning() const;

private:
    std::span<const std::uint8_t> Guarded(std::span<const std::uint8_t> block, bool last);

    App::Command command_;
    App::Wording wording_;
    std::variant<Stream::EncryptStream, Stream::DecryptStream> stream_;
    std::u16string refusal_;
};

} // namespace Web
