#pragma once

#include "app/Command.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The page's controls as App::RunCommand sees them: the key and the text
// that the page's script put in the module's memory, and the result it
// takes back, in UTF-16 with "\n" line breaks as a browser's text holds them.
namespace Web {

class PageControls : public App::CommandControls {
public:
    PageControls(std::u16string_view key, std::u16string_view text)
        : key_(key)
        , text_(text)
    {}

    [[nodiscard]] std::u16string Key() const override { return std::u16string(key_); }
    [[nodiscard]] bool TextIsEmpty() const override { return text_.empty(); }
    [[nodiscard]] std::size_t TextLength() const override { return text_.size(); }
    void ReadText(const App::TextSink& take) const override { take(text_); }
    // A command runs to its end before the page draws again: nothing to show.
    void SetRunning(bool) override {}
    void WriteText(std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] App::Wording Wording() const override { return App::Wording::Page; }

    // What WriteText was given, for the page to show.
    [[nodiscard]] std::u16string& Written() { return written_; }

private:
    std::u16string_view key_;
    std::u16string_view text_;
    std::u16string written_;
};

} // namespace Web
