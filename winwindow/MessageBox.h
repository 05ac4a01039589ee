#pragma once

#include <windows.h>

#include <exception>
#include <optional>
#include <string_view>

// The program's message boxes: one OK button, the application's title as the
// caption.
namespace Win {

enum class MessageIcon { None, Warning, Error };

struct Message {
    HWND Owner = nullptr;
    std::u16string_view Text;
    MessageIcon Icon = MessageIcon::None;
    // Top-left corner on the screen; an axis left unset stays centred.
    std::optional<int> Left;
    std::optional<int> Top;
};

// Shows the message modally and waits until it is closed.
void ShowMessage(const Message& message);

// The default error report: the error icon, and the text with a full stop
// where it needs one.
void ShowException(HWND owner, const std::exception& error) noexcept;
void ShowUnknownException(HWND owner) noexcept;

} // namespace Win
