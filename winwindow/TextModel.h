#pragma once

#include "base/SecureBytes.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// What the text area holds, without a window: the text, the selection, the
// steps of undo, and the rows the text wraps into at a width.
//
// A row ends after a line break ("\n", "\r\n", a lone "\r", U+2028, U+2029),
// or before the character that would pass the right edge: after the last
// blank (space or tab) before it where there is one. Blanks may hang past
// the edge. After an edit only the rows from the one before the edit are
// laid out again, until one starts where an old one did: a row depends on
// its start alone.
namespace Win {

// Buffers that held a text are wiped before they go back to the heap, the
// old ones too when they grow.
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <class U>
    explicit WipingAllocator(const WipingAllocator<U>&) noexcept
    {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept
    {
        Base::Wipe(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept
    {
        return true;
    }
};
using WipedChars = std::vector<char16_t, WipingAllocator<char16_t>>;

// What an edit was, for grouping keys typed in a row into one step.
enum class EditKind { Other, Typing, Backspace, Delete };

class TextModel {
public:
    // The advance widths of characters, in pixels, for the font shown.
    struct Measure {
        // Fills widths[i] for the characters first + i.
        std::function<void(char16_t first, std::span<int> widths)> Page;
        std::function<int(char16_t high, char16_t low)> Pair;
        // Tab stops, every this many pixels.
        int Tab = 64;
    };
    static constexpr std::size_t NoRow = static_cast<std::size_t>(-1);
    // Steps of undo kept.
    static constexpr std::size_t UndoSteps = 100;
    // Characters the steps of undo and redo may hold together: past it the
    // oldest steps go, though the last one always stays. A command on a text
    // of megabytes keeps the whole text it replaced.
    static constexpr std::size_t DefaultHistoryLimit = std::size_t{1} << 27;
    void SetHistoryLimit(std::size_t characters) { historyLimit_ = characters; }

    TextModel();

    // A new font, or a new width to wrap at: the rows are laid out again.
    void SetMeasure(Measure measure);
    void SetWrapWidth(int pixels);
    [[nodiscard]] int WrapWidth() const { return wrapWidth_; }

    [[nodiscard]] std::u16string_view Text() const { return {text_.data(), text_.size()}; }
    [[nodiscard]] std::size_t Anchor() const { return anchor_; }
    [[nodiscard]] std::size_t Caret() const { return caret_; }
    [[nodiscard]] std::size_t SelStart() const;
    [[nodiscard]] std::size_t SelEnd() const;
    // Both within the text; the caret moves, the anchor stays. With
    // `rowEnd`, a caret where a wrapped row meets the next stays at the end
    // of the first (where End put it) rather than at the start of the next.
    void Select(std::size_t anchor, std::size_t caret, bool rowEnd = false);
    // The row the caret shows in, and its x there.
    [[nodiscard]] std::size_t CaretRow() const;
    [[nodiscard]] int CaretX();
    // Home and End: to the start of the caret's row, or past its last
    // character (before its line break); `extend` keeps the anchor.
    void ToRowStart(bool extend);
    void ToRowEnd(bool extend);

    // Replaces [start, end) by `in`, as one step of undo, or as part of the
    // last one when both are keys typed in a row (`kind`). The caret goes
    // after `in`.
    void Replace(std::size_t start, std::size_t end, std::u16string_view in, EditKind kind = EditKind::Other);
    void ReplaceSelection(std::u16string_view in, EditKind kind = EditKind::Other);
    // The whole text, as one step; the caret goes to the start.
    void ReplaceAll(std::u16string_view text);
    // Backspace and Delete: the selection, or the character (the word with
    // `word`) before or after the caret.
    void DeleteBackward(bool word);
    void DeleteForward(bool word);

    bool Undo();
    bool Redo();
    [[nodiscard]] bool CanUndo() const { return !undo_.empty(); }
    [[nodiscard]] bool CanRedo() const { return !redo_.empty(); }
    void ClearHistory();

    // Places next to `p`: a CR LF and a surrogate pair are one step.
    [[nodiscard]] std::size_t Next(std::size_t p) const;
    [[nodiscard]] std::size_t Previous(std::size_t p) const;
    [[nodiscard]] std::size_t NextWord(std::size_t p) const;
    [[nodiscard]] std::size_t PreviousWord(std::size_t p) const;
    // The word (a run without blanks and line breaks) around `p`.
    [[nodiscard]] std::pair<std::size_t, std::size_t> WordAt(std::size_t p) const;

    // Where each row starts; the first starts at 0, and a text that ends
    // with a line break has an empty last row.
    [[nodiscard]] const std::vector<std::size_t>& Rows() const { return rows_; }
    [[nodiscard]] std::size_t RowOf(std::size_t p) const;
    [[nodiscard]] std::size_t RowEnd(std::size_t row) const;
    // The row's end without its line break.
    [[nodiscard]] std::size_t RowTextEnd(std::size_t row) const;
    // The last place a click or Up and Down take in the row: before its line
    // break, or before its last character where the row wraps.
    [[nodiscard]] std::size_t RowLastPlace(std::size_t row) const;
    // The rows laid out afresh from the start, as a check on the rows kept.
    [[nodiscard]] std::vector<std::size_t> RowsAfresh();

    // Calls each(position, x, width, length) for the row's characters up to
    // `end`, until it returns false. Returns the x reached.
    template <class Each>
    int WalkRow(std::size_t row, std::size_t end, Each each);
    [[nodiscard]] int XOf(std::size_t p) { return XOf(p, RowOf(p)); }
    // The x of `p` in `row`: the row's width where `p` is its end.
    [[nodiscard]] int XOf(std::size_t p, std::size_t row);
    // The place nearest `x` in the row.
    [[nodiscard]] std::size_t PlaceAtX(std::size_t row, int x);
    // At least one pixel, so that a row holds a bounded number of characters.
    [[nodiscard]] int WidthOf(char16_t c) { return known_[c / PageSize] ? widths_[c] : MeasurePage(c); }

private:
    // One step of undo: at `At`, `Out` was taken away and `InLength`
    // characters put in its place (they are in the text, so not kept here).
    struct Step {
        std::size_t At = 0;
        WipedChars Out;
        std::size_t InLength = 0;
        std::size_t Anchor = 0; // the selection before the step
        std::size_t Caret = 0;
        EditKind Kind = EditKind::Other;
    };
    static constexpr unsigned PageSize = 256;

    int MeasurePage(char16_t c);
    int Advance(std::size_t i, int x, std::size_t& length);
    void Splice(std::size_t start, std::size_t end, std::u16string_view in);
    void Record(Step step);
    // Drops the oldest steps of `steps` beyond the limits.
    void Trim(std::deque<Step>& steps) const;
    bool Reverse(std::deque<Step>& from, std::deque<Step>& to, bool undoing);
    std::size_t RowAfter(std::size_t p);
    void LayOutAll();
    void LayOutEdit(std::size_t start, std::size_t removed, std::size_t inserted);

    WipedChars text_;
    std::size_t anchor_ = 0;
    std::size_t caret_ = 0;
    bool caretAtRowEnd_ = false;
    std::deque<Step> undo_;
    std::deque<Step> redo_;
    Measure measure_;
    std::vector<std::uint16_t> widths_;
    std::vector<bool> known_;
    std::unordered_map<char32_t, int> pairs_;
    std::size_t historyLimit_ = DefaultHistoryLimit;
    int wrapWidth_ = 1;
    std::vector<std::size_t> rows_;
};

template <class Each>
int TextModel::WalkRow(std::size_t row, std::size_t end, Each each)
{
    int x = 0;
    for (std::size_t i = rows_[row]; i < end;) {
        std::size_t length = 1;
        const int width = Advance(i, x, length);
        if (!each(i, x, width, length))
            return x;
        x += width;
        i += length;
    }
    return x;
}

} // namespace Win
