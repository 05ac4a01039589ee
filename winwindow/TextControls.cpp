#include "TextControls.h"

#include "Utf16.h"

#include <richedit.h>

#include <algorithm>
#include <string>

namespace Win {

namespace {

// The rich-edit control's text as UTF-16, whatever the system's code page.
constexpr UINT Utf16CodePage = 1200;

// A string that wipes its characters when it goes.
class WipedText {
public:
    explicit WipedText(std::size_t length)
        : text_(length, u'\0')
    {
    }
    ~WipedText() { Wipe(text_.data(), text_.size() * sizeof(char16_t)); }
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;

    std::u16string& Text() { return text_; }

private:
    std::u16string text_;
};

} // namespace

void Wipe(void* data, std::size_t size) noexcept
{
    SecureZeroMemory(data, size);
}

TextControls::TextControls(HWND keyBox, HWND textArea, HWND button)
    : keyBox_(keyBox)
    , textArea_(textArea)
    , button_(button)
{
}

void TextControls::SetRunning(bool running)
{
    EnableWindow(button_, running ? FALSE : TRUE);
}

std::u16string TextControls::Key() const
{
    const int length = GetWindowTextLengthW(keyBox_);
    WipedText key(static_cast<std::size_t>(length) + 1);
    const int read = GetWindowTextW(keyBox_, reinterpret_cast<LPWSTR>(key.Text().data()), length + 1);
    return key.Text().substr(0, static_cast<std::size_t>(std::max(read, 0)));
}

bool TextControls::TextIsEmpty() const { return TextLength() == 0; }

std::size_t TextControls::TextLength() const
{
    GETTEXTLENGTHEX how{};
    how.flags = GTL_NUMCHARS | GTL_PRECISE;
    how.codepage = Utf16CodePage;
    const LRESULT length = SendMessageW(textArea_, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&how), 0);
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

void TextControls::ReadText(const App::TextSink& take) const
{
    const std::size_t length = TextLength();
    WipedText text(length + 1);
    GETTEXTEX how{};
    how.cb = static_cast<DWORD>(text.Text().size() * sizeof(char16_t));
    how.flags = GT_DEFAULT;
    how.codepage = Utf16CodePage;
    const LRESULT read = SendMessageW(textArea_, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&how),
                                      reinterpret_cast<LPARAM>(text.Text().data()));
    take(std::u16string_view(text.Text()).substr(0, static_cast<std::size_t>(std::max<LRESULT>(read, 0))));
}

void TextControls::WriteText(std::span<const std::uint8_t> bytes)
{
    // The control shows the text up to its first zero byte.
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    std::u16string text = CodePage::AnsiToUtf16(bytes.first(static_cast<std::size_t>(end - bytes.begin())),
                                                CodePage::LineBreak::CrLf);
    // Replacing a selection of everything keeps the control's undo history,
    // and makes the change one step of it.
    SendMessageW(textArea_, WM_SETREDRAW, FALSE, 0);
    SendMessageW(textArea_, EM_SETSEL, 0, -1);
    SendMessageW(textArea_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(textArea_, EM_SETSEL, 0, 0);
    SendMessageW(textArea_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(textArea_, nullptr, TRUE);
    Wipe(text.data(), text.size() * sizeof(char16_t));
}

} // namespace Win
