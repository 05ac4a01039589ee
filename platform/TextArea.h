#pragma once

#include "SecureBytes.h"
#include "TextCodec.h"

#include <QPlainTextEdit>

#include <cstdint>
#include <optional>
#include <span>

namespace Platform {

// The multi-line text area, seen as bytes in the single-byte code page.
class TextArea : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TextArea(QWidget* parent = nullptr);

    bool IsEmpty() const;

    // The whole text in the code page with CR LF line breaks, or the first
    // character the code page can't hold (then `out` is left empty).
    std::optional<UnencodableCharacter> ReadBytes(Cipher::SecureBytes& out) const;

    // Replaces the whole text by `bytes` up to the first zero byte, as one
    // step that undo takes back.
    void WriteBytes(std::span<const std::uint8_t> bytes);
};

} // namespace Platform
