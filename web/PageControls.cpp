#include "web/PageControls.h"

#include "base/SecureBytes.h"
#include "text/Utf16.h"

#include <algorithm>

namespace Web {

void PageControls::WriteText(std::span<const std::uint8_t> bytes)
{
    // As a text area shows a result: up to its first zero byte.
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    std::u16string text = CodePage::AnsiToUtf16(bytes.first(static_cast<std::size_t>(end - bytes.begin())),
                                                CodePage::LineBreak::Lf);
    Base::Wipe(written_.data(), written_.size() * sizeof(char16_t));
    written_ = std::move(text);
}

} // namespace Web
