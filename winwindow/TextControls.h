#pragma once

#include "app/Command.h"

#include <windows.h>

// The key box (an edit control) and the text area (a TextView) as the
// commands see them.
namespace Win {

class TextControls final : public App::CommandControls {
public:
    // `button` is the command's own, disabled while the command runs.
    TextControls(HWND keyBox, HWND textArea, HWND button);

    [[nodiscard]] std::u16string Key() const override;
    [[nodiscard]] bool TextIsEmpty() const override;
    void ReadText(const App::TextSink& take) const override;
    void SetRunning(bool running) override;
    // Replaces the text as one step that Ctrl+Z takes back.
    void WriteText(std::span<const std::uint8_t> bytes) override;

    // The text area's length in UTF-16 code units.
    [[nodiscard]] std::size_t TextLength() const;

private:
    HWND keyBox_;
    HWND textArea_;
    HWND button_;
};

// Zeroes a buffer that held a key or a text, in a way the compiler keeps.
void Wipe(void* data, std::size_t size) noexcept;

} // namespace Win
