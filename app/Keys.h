#pragma once

// The keys the window sees before its focused control.
namespace App {

enum class KeyAction { None, ShowHelp, ToggleStayOnTop };

enum class FunctionKey { Other, F1, F12 };

// F1 shows the help and F12 toggles stay-on-top, each only with Shift, Alt
// and Ctrl up.
[[nodiscard]] constexpr KeyAction KeyDownAction(FunctionKey key, bool shift, bool alt, bool ctrl)
{
    if (shift || alt || ctrl)
        return KeyAction::None;
    switch (key) {
    case FunctionKey::F1: return KeyAction::ShowHelp;
    case FunctionKey::F12: return KeyAction::ToggleStayOnTop;
    case FunctionKey::Other: break;
    }
    return KeyAction::None;
}

} // namespace App
