#pragma once

#include <stdexcept>
#include <string>

// A failure that aborts an operation and that the person is shown. Expected
// outcomes (a text the code page can't hold, a missing help file) are
// results, not exceptions.
namespace App {

class Error : public std::runtime_error {
public:
    // `text` is the message exactly as it appears; `subject` what it is
    // about (a path), or empty.
    explicit Error(std::u16string text, std::u16string subject = {});

    const std::u16string& Text() const noexcept { return text_; }
    const std::u16string& Subject() const noexcept { return subject_; }

private:
    std::u16string text_;
    std::u16string subject_;
};

// The text the default error report shows for `text`: a full stop is added
// when the text is not empty and its last character comes after ".".
[[nodiscard]] std::u16string ErrorReportText(std::u16string_view text);

// What the default error report shows for an exception of any kind, and for
// one that is not a std::exception.
[[nodiscard]] std::u16string ErrorReportText(const std::exception& error);
[[nodiscard]] std::u16string UnknownErrorReportText();

// The program's title: the caption of every message box.
inline constexpr std::u16string_view ApplicationTitle = u"Korvanote";

} // namespace App
