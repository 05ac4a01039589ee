/*
 * Passes the document's text through the codec both ways, leaving line breaks to it.
 */
#include "TextArea.h"

#include <QTextCursor>

namespace Platform {

TextArea::TextArea(QWidget* parent)
    : QPlainTextEdit(parent)
{
}

bool TextArea::IsEmpty() const { return document()->isEmpty(); }

std::optional<UnencodableCharacter> TextArea::ReadBytes(Cipher::SecureBytes& out) const
{
    // toPlainText would turn no-break spaces into plain ones.
    return TextToAnsi(document()->toRawText(), out);
}

void TextArea::WriteBytes(std::span<const std::uint8_t> bytes)
{
    // setPlainText would clear the undo history.
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(AnsiToText(bytes));
    cursor.endEditBlock();
}

} // namespace Platform
