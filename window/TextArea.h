#pragma once

#include <QPlainTextEdit>

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

class QTextCursor;

// The multi-line text area: its text as UTF-16 pieces going out, as bytes in
// the single-byte code page coming in.
//
// A very long line is laid out again in full on every keystroke, so the area
// holds long lines in pieces: a block may carry a mark that says it continues
// the line of the block before it. Such a display-only break shows as a
// wrapped line and nothing else; reading, copying and dragging leave it out,
// and the editing keys step over it.
class TextArea : public QPlainTextEdit {
    Q_OBJECT

public:
    // Lines longer than this are shown in pieces of at most this many
    // characters, cut after a space or tab where one is near the end.
    static constexpr qsizetype PieceLength = 4096;

    explicit TextArea(QWidget* parent = nullptr);

    bool IsEmpty() const;

    // Gives the whole text to `take` a piece at a time, without a copy of
    // the whole: each block's text (whose line breaks are U+2028), and "\n"
    // between blocks but where a block continues the line before it.
    void ReadPieces(const std::function<void(std::u16string_view piece)>& take) const;

    // Replaces the whole text by `bytes` up to the first zero byte (CR LF,
    // a lone CR and a lone LF each make a line break), as one step that undo
    // takes back.
    void WriteBytes(std::span<const std::uint8_t> bytes);

    // The text as the person wrote it, each line break as "\n".
    QString Text() const;
    // Replaces the whole text, as one step that undo takes back.
    void SetText(QStringView text);

    // Whether the block holding `position` continues the line of the block
    // before it (the display-only break comes just before that block).
    bool ContinuesLine(int position) const;

    // While undo is on, the document keeps every text it ever held, and its
    // positions overflow past 2^31 characters. When a text given to the area
    // would take what it holds beyond this many characters, the area starts
    // a fresh document and the undo history goes (a replacement of the whole
    // text can still be undone).
    static constexpr qsizetype DefaultHistoryLimit = qsizetype{1} << 28;
    void SetHistoryLimit(qsizetype characters) { historyLimit_ = characters; }

protected:
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString TextBetween(int start, int end) const;
    // Counts a text of `incoming` characters given to the document, and
    // starts a fresh one first when it would hold too much and `replacing`.
    void KeepHistoryWithin(qsizetype incoming, bool replacing);

    qsizetype historyLimit_ = DefaultHistoryLimit;
    // Characters handed to the document since its history was last let go.
    qsizetype held_ = 0;
};
