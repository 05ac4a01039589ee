#include "window/TextArea.h"

#include "text/CodePage1252.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <utility>

namespace {

// The block format property that marks a block as continuing the line of
// the block before it.
constexpr int ContinuesProperty = QTextFormat::UserProperty + 0x4B4E;

// How far back from the end of a piece a space or tab is looked for.
constexpr qsizetype CutSearch = TextArea::PieceLength / 8;

// Text is handed to the document in batches of about this many characters.
constexpr qsizetype BatchLength = 1 << 16;

bool Continues(const QTextBlock& block)
{
    return block.isValid() && block.blockNumber() > 0 && block.blockFormat().boolProperty(ContinuesProperty);
}

QTextBlockFormat WithMark(QTextBlockFormat format, bool continues)
{
    if (continues)
        format.setProperty(ContinuesProperty, true);
    else
        format.clearProperty(ContinuesProperty);
    return format;
}

bool IsBreakOf(char16_t ch) { return ch == u'\n' || ch == u'\r' || ch == u'\u2028' || ch == u'\u2029'; }

// Inserts text at a cursor, a line at a time. A document block per line
// costs hundreds of bytes, so lines share blocks up to PieceLength characters,
// a line break inside a block being a line separator (U+2028); a line break
// where a block ends is that block's end; a line longer than a block is cut
// into blocks that continue it.
class PieceWriter {
public:
    explicit PieceWriter(QTextCursor& cursor)
        : cursor_(cursor)
        , pieceLength_(cursor.positionInBlock())
        , continues_(cursor.blockFormat().boolProperty(ContinuesProperty))
    {}
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;
    ~PieceWriter() { Flush(); }

    // A line break, then a line of `nextLength` characters to come.
    void LineBreak(qsizetype nextLength)
    {
        if (pieceLength_ + 1 + nextLength <= TextArea::PieceLength) {
            Add(QStringView(u"\u2028"));
            return;
        }
        if (continues_) {
            // A break in the batch would give the new block this block's
            // mark as well.
            Flush();
            cursor_.insertBlock(WithMark(cursor_.blockFormat(), false), cursor_.charFormat());
            continues_ = false;
        } else {
            batch_.append(u'\n');
        }
        pieceLength_ = 0;
    }

    // Characters of the current line; no line breaks among them.
    void Append(QStringView text)
    {
        while (!text.isEmpty()) {
            const qsizetype room = TextArea::PieceLength - pieceLength_;
            if (text.size() <= room) {
                Add(text);
                return;
            }
            const qsizetype cut = CutAt(text, room);
            Add(text.first(cut));
            text = text.sliced(cut);
            Flush();
            cursor_.insertBlock(WithMark(cursor_.blockFormat(), true), cursor_.charFormat());
            continues_ = true;
            pieceLength_ = 0;
        }
    }

    void Flush()
    {
        if (batch_.isEmpty())
            return;
        cursor_.insertText(batch_);
        batch_.resize(0);
    }

private:
    void Add(QStringView text)
    {
        batch_.append(text);
        pieceLength_ += text.size();
        if (batch_.size() >= BatchLength)
            Flush();
    }

    // Where a piece ends: after the last space or tab near its end, else at
    // `room`, never between the halves of a surrogate pair.
    static qsizetype CutAt(QStringView text, qsizetype room)
    {
        if (room <= 0)
            return 0;
        for (qsizetype i = room; i > 0 && i > room - CutSearch; --i) {
            if (text[i - 1] == u' ' || text[i - 1] == u'\t')
                return i;
        }
        return text[room - 1].isHighSurrogate() ? room - 1 : room;
    }

    QTextCursor& cursor_;
    QString batch_;
    qsizetype pieceLength_;
    bool continues_;
};

// Writes `text`, whose line breaks may be "\n", "\r\n", a lone "\r", U+2028
// or U+2029.
void WriteText(QTextCursor& cursor, QStringView text)
{
    PieceWriter writer(cursor);
    const qsizetype n = text.size();
    for (qsizetype start = 0;;) {
        qsizetype end = start;
        while (end < n && !IsBreakOf(text[end].unicode()))
            ++end;
        if (start > 0)
            writer.LineBreak(end - start);
        writer.Append(text.sliced(start, end - start));
        if (end == n)
            break;
        start = end + 1;
        if (text[end] == u'\r' && start < n && text[start] == u'\n')
            ++start;
    }
}

} // namespace

TextArea::TextArea(QWidget* parent)
    : QPlainTextEdit(parent)
{}

bool TextArea::IsEmpty() const { return document()->isEmpty(); }

bool TextArea::ContinuesLine(int position) const { return Continues(document()->findBlock(position)); }

void TextArea::ReadPieces(const std::function<void(std::u16string_view piece)>& take) const
{
    bool first = true;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (!first && !Continues(block))
            take(u"\n");
        first = false;
        const QString text = block.text();
        take(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                 static_cast<std::size_t>(text.size())));
    }
}

void TextArea::KeepHistoryWithin(qsizetype incoming, bool replacing)
{
    QTextDocument* old = document();
    if (!old->isUndoAvailable() && !old->isRedoAvailable())
        held_ = old->characterCount();
    held_ += incoming;
    // Only a replacement of the whole text starts afresh: the place of an
    // insertion would be lost with the document.
    if (held_ <= historyLimit_ || !replacing)
        return;
    // Text taken out while undo is on stays in the document for good: only a
    // fresh document, given the present text, lets go of it.
    const QString text = Text();
    auto* fresh = new QTextDocument(this);
    fresh->setDocumentLayout(new QPlainTextDocumentLayout(fresh));
    fresh->setDefaultFont(old->defaultFont());
    fresh->setDefaultTextOption(old->defaultTextOption());
    fresh->setUndoRedoEnabled(false);
    {
        QTextCursor cursor(fresh);
        WriteText(cursor, text);
    }
    fresh->setUndoRedoEnabled(true);
    // The area's first document goes with setDocument; later ones are ours.
    const QPointer<QTextDocument> previous(old);
    setDocument(fresh);
    if (previous && previous->parent() == this)
        delete previous;
    held_ = fresh->characterCount() + incoming;
}

void TextArea::WriteBytes(std::span<const std::uint8_t> bytes)
{
    // The area takes the text up to its first zero byte.
    const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    bytes = bytes.first(static_cast<std::size_t>(zero - bytes.begin()));
    KeepHistoryWithin(static_cast<qsizetype>(bytes.size()), true);

    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.setBlockFormat(WithMark(cursor.blockFormat(), false));
    {
        PieceWriter writer(cursor);
        QString stretch;
        const std::size_t n = bytes.size();
        for (std::size_t start = 0;;) {
            std::size_t end = start;
            while (end < n && bytes[end] != '\r' && bytes[end] != '\n')
                ++end;
            if (start > 0)
                writer.LineBreak(static_cast<qsizetype>(end - start));
            // Converted a bounded stretch at a time, so that a long line
            // needs no second copy of itself.
            for (std::size_t from = start; from < end;) {
                const std::size_t to = std::min(end, from + static_cast<std::size_t>(BatchLength));
                stretch.resize(static_cast<qsizetype>(to - from));
                QChar* o = stretch.data();
                for (std::size_t i = from; i < to; ++i)
                    *o++ = CodePage::ToUnicode(bytes[i]);
                writer.Append(stretch);
                from = to;
            }
            if (end == n)
                break;
            start = end + 1;
            if (bytes[end] == '\r' && start < n && bytes[start] == '\n')
                ++start;
        }
    }
    cursor.endEditBlock();
}

QString TextArea::Text() const { return TextBetween(0, document()->characterCount() - 1); }

void TextArea::SetText(QStringView text)
{
    KeepHistoryWithin(text.size(), true);
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.setBlockFormat(WithMark(cursor.blockFormat(), false));
    WriteText(cursor, text);
    cursor.endEditBlock();
}

QString TextArea::TextBetween(int start, int end) const
{
    QString text;
    const QTextDocument* doc = document();
    for (QTextBlock block = doc->findBlock(start); block.isValid() && block.position() <= end; block = block.next()) {
        const int position = block.position();
        // The break before this block lies inside the range.
        if (position > start && !Continues(block))
            text.append(u'\n');
        const int from = std::max(start, position) - position;
        const int to = std::min(end, position + block.length() - 1) - position;
        if (to > from)
            text.append(QStringView(block.text()).sliced(from, to - from));
    }
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

QMimeData* TextArea::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return nullptr;
    auto* data = new QMimeData;
    data->setText(TextBetween(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

bool TextArea::canInsertFromMimeData(const QMimeData* source) const { return source->hasText(); }

void TextArea::insertFromMimeData(const QMimeData* source)
{
    if (isReadOnly() || !source->hasText())
        return;
    const QString text = source->text();
    if (text.isEmpty())
        return;
    KeepHistoryWithin(text.size(), false);
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    WriteText(cursor, text);
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TextArea::keyPressEvent(QKeyEvent* event)
{
    const QTextCursor before = textCursor();
    const bool plain = !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    const bool collapsed = !before.hasSelection();
    const bool backward = event == QKeySequence::SelectPreviousChar
                          || (collapsed && event == QKeySequence::MoveToPreviousChar)
                          || (collapsed && event->key() == Qt::Key_Backspace && plain);
    const bool forward = event == QKeySequence::SelectNextChar
                         || (collapsed && (event == QKeySequence::MoveToNextChar || event == QKeySequence::Delete));

    // A display-only break is no character: step over it first, so that the
    // key acts on the character beyond it.
    if (backward || forward) {
        QTextCursor cursor = before;
        const auto mode = event == QKeySequence::SelectPreviousChar || event == QKeySequence::SelectNextChar
                              ? QTextCursor::KeepAnchor
                              : QTextCursor::MoveAnchor;
        if (backward) {
            while (cursor.atBlockStart() && Continues(cursor.block()))
                cursor.movePosition(QTextCursor::PreviousCharacter, mode);
        } else {
            while (cursor.atBlockEnd() && Continues(cursor.block().next()))
                cursor.movePosition(QTextCursor::NextCharacter, mode);
        }
        if (cursor.position() != before.position())
            setTextCursor(cursor);
    }

    // Ctrl+Y redoes on every desktop, not only where it is the platform's
    // redo key (Ctrl+Shift+Z redoes everywhere).
    if (event->key() == Qt::Key_Y && event->modifiers() == Qt::ControlModifier && !isReadOnly()) {
        redo();
        event->accept();
        return;
    }

    // Tab moves the focus on; Ctrl+Tab types a tab.
    if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::ControlModifier && !isReadOnly()) {
        insertPlainText(QStringLiteral("\t"));
        event->accept();
        return;
    }

    QPlainTextEdit::keyPressEvent(event);

    // A new block takes the format of the one it was split from, mark
    // included; the person's line break is a real one.
    if (event == QKeySequence::InsertParagraphSeparator && !isReadOnly()) {
        QTextCursor cursor = textCursor();
        if (Continues(cursor.block())) {
            cursor.joinPreviousEditBlock();
            cursor.setBlockFormat(WithMark(cursor.blockFormat(), false));
            cursor.endEditBlock();
        }
    }
}
