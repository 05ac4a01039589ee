/*
 * Shows modal boxes with one OK button through MessageBoxW, which has no parameter for a position.
 * When the caller gives a left or top, ShowMessage keeps a Placement on its own stack, points the
 * thread's pending at it and installs a CBT hook that moves the box at its activation. The two
 * exception reporters build their text and go through ShowMessage; being noexcept, they let
 * nothing escape.
 */
#include "winwindow/MessageBox.h"

#include "app/Error.h"

#include <string>

namespace Win {

namespace {

// Where the box that opens next goes; the hook moves it once as it becomes
// active, before it is drawn.
struct Placement {
    std::optional<int> Left;
    std::optional<int> Top;
    HHOOK Hook = nullptr;
};
// Points at a local of ShowMessage, so it must be null again before that function returns. It is
// per thread, like the hook that reads it.
thread_local Placement* pending = nullptr;

LRESULT CALLBACK PlaceOnActivate(int code, WPARAM wParam, LPARAM lParam)
{
    Placement* place = pending;
    if (!place)
        return 0;
    const HHOOK hook = place->Hook;
    if (code == HCBT_ACTIVATE) {
        const auto box = reinterpret_cast<HWND>(wParam);
        RECT r{};
        GetWindowRect(box, &r);
        const int width = r.right - r.left;
        const int height = r.bottom - r.top;
        // An axis without a place is centred on the primary screen.
        const int left = place->Left.value_or((GetSystemMetrics(SM_CXSCREEN) - width) / 2);
        // With a box 200 high on a screen of 1080, an unset Top gives (1080 - 200) / 2 = 440.
        const int top = place->Top.value_or((GetSystemMetrics(SM_CYSCREEN) - height) / 2);
        SetWindowPos(box, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Unhooking at the first activation keeps windows activated later from being moved too.
        UnhookWindowsHookEx(hook);
        pending = nullptr;
        return 0;
    }
    return CallNextHookEx(hook, code, wParam, lParam);
}

UINT IconStyle(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Warning: return MB_ICONWARNING;
    case MessageIcon::Error: return MB_ICONERROR;
    case MessageIcon::None: break;
    }
    return 0;
}

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

} // namespace

void ShowMessage(const Message& message)
{
    const std::wstring text = Wide(message.Text);
    const std::wstring caption = Wide(App::ApplicationTitle);
    Placement place{message.Left, message.Top, nullptr};
    if (place.Left || place.Top) {
        place.Hook = SetWindowsHookExW(WH_CBT, PlaceOnActivate, nullptr, GetCurrentThreadId());
        if (place.Hook)
            pending = &place;
    }
    MessageBoxW(message.Owner, text.c_str(), caption.c_str(), MB_OK | IconStyle(message.Icon));
    // A box that never became active leaves the hook behind.
    if (pending == &place) {
        UnhookWindowsHookEx(place.Hook);
        pending = nullptr;
    }
}

void ShowException(HWND owner, const std::exception& error) noexcept
{
    try {
        const std::u16string text = App::ErrorReportText(error);
        ShowMessage({.Owner = owner, .Text = text, .Icon = MessageIcon::Error});
    } catch (...) {
        // Reached when building the text fails as well, for instance for lack of memory; this
        // report doesn't need the exception.
        ShowUnknownException(owner);
    }
}

void ShowUnknownException(HWND owner) noexcept
{
    try {
        const std::u16string text = App::UnknownErrorReportText();
        ShowMessage({.Owner = owner, .Text = text, .Icon = MessageIcon::Error});
    } catch (...) {
        // Nothing is left to report with.
    }
}

} // namespace Win
