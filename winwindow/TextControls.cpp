/*
 * Passes text between the commands and three window handles it is given. The key is copied out of
 * the edit control, the text area's buffer is lent as it stands, and a result comes in as bytes to
 * be turned into UTF-16. The working copies made here are wiped after use.
 */
#include "winwindow/TextControls.h"

#include "text/Utf16.h"
#include "winwindow/TextView.h"

#include <algorithm>
#include <string>

namespace Win {

namespace {

// A string that wipes its characters when it goes.
class WipedText {
public:
    explicit WipedText(std::size_t length)
        : text_(length, u'\0')
    {}
    ~WipedText() { Wipe(text_.data(), text_.size() * sizeof(char16_t)); }
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;

    std::u16string& Text() { return text_; }

private:
    std::u16string text_;
};

} // namespace

void Wipe(void* data, std::size_t size) noexcept { SecureZeroMemory(data, size); }

TextControls::TextControls(HWND keyBox, HWND textArea, HWND button)
    : keyBox_(keyBox)
    , textArea_(textArea)
    , button_(button)
{}

void TextControls::SetRunning(bool running) { EnableWindow(button_, running ? FALSE : TRUE); }

std::u16string TextControls::Key() const
{
    const int length = GetWindowTextLengthW(keyBox_);
    // One unit more than the length, for the terminating zero GetWindowTextW writes; an empty box
    // still gets a buffer of one.
    WipedText key(static_cast<std::size_t>(length) + 1);
    const int read = GetWindowTextW(keyBox_, reinterpret_cast<LPWSTR>(key.Text().data()), length + 1);
    // The count really read decides, which drops the terminator; a failed read (0) gives an empty
    // key.
    return key.Text().substr(0, static_cast<std::size_t>(std::max(read, 0)));
}

bool TextControls::TextIsEmpty() const { return TextLength() == 0; }

std::size_t TextControls::TextLength() const { return TextView::Text(textArea_).size(); }

// The text area's own buffer, in one piece and without a copy.
void TextControls::ReadText(const App::TextSink& take) const { take(TextView::Text(textArea_)); }

void TextControls::WriteText(std::span<const std::uint8_t> bytes)
{
    // The control shows the text up to its first zero byte.
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    // Of the bytes 41 42 00 43 only the first two are converted.
    std::u16string text = CodePage::AnsiToUtf16(bytes.first(static_cast<std::size_t>(end - bytes.begin())),
                                                CodePage::LineBreak::CrLf);
    TextView::ReplaceAll(textArea_, text);
    // The model has its own copy by now.
    Wipe(text.data(), text.size() * sizeof(char16_t));
}

} // namespace Win
