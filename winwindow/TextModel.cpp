/*
 * Keeps a text as one flat UTF-16 buffer beside the start position of each wrapped row, and brings
 * the rows up to date after an edit. Replace saves what goes, Splice changes the buffer and has
 * LayOutEdit patch the rows, and the step is then recorded or merged into the last one; Undo and
 * Redo run the same Splice through Reverse. Widths are measured on first use and shared by
 * wrapping, caret and hit testing, so that these agree. A new measure or wrap width lays out the
 * whole text again.
 */
#include "winwindow/TextModel.h"

#include <algorithm>

namespace Win {

namespace {

// A text buffer is given this much room to grow beyond its text, and an
// eighth more: growing a buffer of megabytes costs a keystroke tens of
// milliseconds under Wine.
constexpr std::size_t Slack = std::size_t{1} << 12;

// For 8000 characters: 8000 + 1000 + 4096 = 13096.
std::size_t Room(std::size_t size) { return size + size / 8 + Slack; }

bool IsBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029'; }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

auto At(WipedChars& text, std::size_t i) { return text.begin() + static_cast<std::ptrdiff_t>(i); }

} // namespace

// Even without a font this sizes the width tables and makes the first row, on which RowOf and
// CaretRow rely.
TextModel::TextModel() { SetMeasure({}); }

void TextModel::SetMeasure(Measure measure)
{
    measure_ = std::move(measure);
    // Advance divides by the tab width, so it can't be 0.
    measure_.Tab = std::max(measure_.Tab, 1);
    widths_.assign(0x10000, 1);
    known_.assign(0x10000 / PageSize, false);
    pairs_.clear();
    LayOutAll();
}

void TextModel::SetWrapWidth(int pixels)
{
    // A window narrower than its margins would ask for a negative width.
    pixels = std::max(pixels, 1);
    if (pixels == wrapWidth_)
        return;
    wrapWidth_ = pixels;
    LayOutAll();
}

int TextModel::MeasurePage(char16_t c)
{
    // The page's first character: 0x141 / 256 * 256 = 0x100.
    const unsigned first = c / PageSize * PageSize;
    int page[PageSize]{};
    if (measure_.Page)
        measure_.Page(static_cast<char16_t>(first), page);
    // Without a Page function the zeros become 1, so an unmeasured model wraps by counting
    // characters. The upper bound is what the table's 16 bits hold.
    for (unsigned i = 0; i < PageSize; ++i)
        widths_[first + i] = static_cast<std::uint16_t>(std::clamp(page[i], 1, 0xFFFF));
    known_[c / PageSize] = true;
    return widths_[c];
}

// The width of the character at i, which takes `length` code units; x is
// where it starts in its row.
int TextModel::Advance(std::size_t i, int x, std::size_t& length)
{
    const char16_t c = text_[i];
    length = 1;
    // With stops every 64 pixels, a tab at x 70 takes 2 * 64 - 70 = 58, and one at x 64 takes the
    // full 64, so the width is never 0.
    if (c == u'\t')
        return (x / measure_.Tab + 1) * measure_.Tab - x;
    if (IsHigh(c) && i + 1 < text_.size() && IsLow(text_[i + 1])) {
        length = 2;
        // Both halves are packed into one key, the high one in the upper 16 bits, so that no two
        // pairs share a width by accident. A half without its partner is measured as a single
        // character below.
        const char32_t key = (char32_t{c} << 16) | text_[i + 1];
        if (const auto found = pairs_.find(key); found != pairs_.end())
            return found->second;
        const int width = std::max(measure_.Pair ? measure_.Pair(c, text_[i + 1]) : 1, 1);
        pairs_.emplace(key, width);
        return width;
    }
    return WidthOf(c);
}

std::size_t TextModel::SelStart() const { return std::min(anchor_, caret_); }
std::size_t TextModel::SelEnd() const { return std::max(anchor_, caret_); }

void TextModel::Select(std::size_t anchor, std::size_t caret, bool rowEnd)
{
    anchor_ = std::min(anchor, text_.size());
    caret_ = std::min(caret, text_.size());
    // A call without `rowEnd` clears the flag, so the place End gave the caret lasts until the
    // next selection.
    caretAtRowEnd_ = rowEnd;
}

std::size_t TextModel::CaretRow() const
{
    // Where rows start at 0 and 10, RowOf(10) is row 1; with the flag set and no line break
    // between them, the caret shows in row 0.
    const std::size_t row = RowOf(caret_);
    // Only a row that wraps ends where the next starts.
    if (caretAtRowEnd_ && row > 0 && rows_[row] == caret_ && RowTextEnd(row - 1) == caret_)
        return row - 1;
    return row;
}

int TextModel::CaretX() { return XOf(caret_, CaretRow()); }

void TextModel::ToRowStart(bool extend)
{
    const std::size_t start = rows_[CaretRow()];
    Select(extend ? anchor_ : start, start);
}

void TextModel::ToRowEnd(bool extend)
{
    const std::size_t end = RowTextEnd(CaretRow());
    // Without the flag, the caret at the end of a wrapped row would show at the start of the next.
    Select(extend ? anchor_ : end, end, true);
}

std::size_t TextModel::Next(std::size_t p) const
{
    const std::size_t n = text_.size();
    if (p >= n)
        return n;
    if (p + 1 < n && ((text_[p] == u'\r' && text_[p + 1] == u'\n') || (IsHigh(text_[p]) && IsLow(text_[p + 1]))))
        return p + 2;
    return p + 1;
}

std::size_t TextModel::Previous(std::size_t p) const
{
    p = std::min(p, text_.size());
    if (p == 0)
        return 0;
    // In "a\r\n" the place before 3 is 1.
    if (p >= 2 && ((text_[p - 2] == u'\r' && text_[p - 1] == u'\n') || (IsHigh(text_[p - 2]) && IsLow(text_[p - 1]))))
        return p - 2;
    return p - 1;
}

// Passes the rest of the word and then the blanks behind it: in "ab  cd", 0 goes to 4. A line
// break stops it and is a step of its own.
std::size_t TextModel::NextWord(std::size_t p) const
{
    const std::size_t n = text_.size();
    if (p < n && IsBreak(text_[p]))
        return Next(p);
    while (p < n && !IsBlank(text_[p]) && !IsBreak(text_[p]))
        ++p;
    while (p < n && IsBlank(text_[p]))
        ++p;
    return p;
}

// Passes blanks first and then the word: in "ab  cd", 4 goes to 0. Blanks at the start of a line
// go together with the line break before them.
std::size_t TextModel::PreviousWord(std::size_t p) const
{
    p = std::min(p, text_.size());
    while (p > 0 && IsBlank(text_[p - 1]))
        --p;
    if (p > 0 && IsBreak(text_[p - 1]))
        return Previous(p);
    while (p > 0 && !IsBlank(text_[p - 1]) && !IsBreak(text_[p - 1]))
        --p;
    return p;
}

// A place right behind a word still finds it; between blanks or line breaks the range is empty,
// with both ends at `p`.
std::pair<std::size_t, std::size_t> TextModel::WordAt(std::size_t p) const
{
    const auto inWord = [this](std::size_t i) { return !IsBlank(text_[i]) && !IsBreak(text_[i]); };
    std::size_t start = std::min(p, text_.size());
    std::size_t end = start;
    while (start > 0 && inWord(start - 1))
        --start;
    while (end < text_.size() && inWord(end))
        ++end;
    return {start, end};
}

void TextModel::Replace(std::size_t start, std::size_t end, std::u16string_view in, EditKind kind)
{
    // Positions past the text are pulled in, and an end before the start makes an empty range.
    start = std::min(start, text_.size());
    end = std::clamp(end, start, text_.size());
    if (start == end && in.empty())
        return;
    Step* last = undo_.empty() ? nullptr : &undo_.back();
    // A key joins the last step only where it carries on from it: "a" typed at 5, then "b" at 6,
    // since 5 + 1 = 6. Steps waiting for redo forbid it, because merging skips Record, which
    // clears them.
    const bool merge = last && kind != EditKind::Other && last->Kind == kind && redo_.empty()
                       && ((kind == EditKind::Typing && end == start && last->At + last->InLength == start)
                           || (kind == EditKind::Backspace && in.empty() && last->InLength == 0 && end == last->At)
                           || (kind == EditKind::Delete && in.empty() && last->InLength == 0 && start == last->At));
    // What goes is kept before the text changes, and the history changes
    // only once the text has.
    Step step;
    step.At = start;
    step.Out.assign(At(text_, start), At(text_, end));
    step.InLength = in.size();
    step.Anchor = anchor_;
    step.Caret = caret_;
    step.Kind = kind;
    Splice(start, end, in);
    if (!merge) {
        Record(std::move(step));
    } else if (kind == EditKind::Typing) {
        last->InLength += in.size();
    } else if (kind == EditKind::Backspace) {
        // Backspace runs leftward: "c" and then "b" taken from "abc" must be kept as "bc", so the
        // newer character goes in front and the position moves down.
        last->Out.insert(last->Out.begin(), step.Out.begin(), step.Out.end());
        last->At = start;
    } else {
        // Delete pulls characters in from the right, so the position stays and the newer ones go
        // behind.
        last->Out.insert(last->Out.end(), step.Out.begin(), step.Out.end());
    }
    anchor_ = caret_ = start + in.size();
    caretAtRowEnd_ = false;
}

void TextModel::ReplaceSelection(std::u16string_view in, EditKind kind) { Replace(SelStart(), SelEnd(), in, kind); }

void TextModel::ReplaceAll(std::u16string_view text)
{
    // The copy is filled before anything changes, so a failed allocation here leaves the model as
    // it was. The swaps then hand the old text to the step without copying it.
    WipedChars fresh;
    fresh.reserve(Room(text.size()));
    fresh.assign(text.begin(), text.end());
    Step step;
    step.Anchor = anchor_;
    step.Caret = caret_;
    step.InLength = fresh.size();
    step.Out.swap(text_);
    text_.swap(fresh);
    Record(std::move(step));
    LayOutAll();
    anchor_ = caret_ = 0;
    caretAtRowEnd_ = false;
}

// A selection goes as a step of its own, whatever `word` says; keys pressed in a row merge only
// when nothing was selected.
void TextModel::DeleteBackward(bool word)
{
    if (anchor_ != caret_)
        ReplaceSelection({});
    else if (caret_ > 0)
        Replace(word ? PreviousWord(caret_) : Previous(caret_), caret_, {}, EditKind::Backspace);
}

void TextModel::DeleteForward(bool word)
{
    if (anchor_ != caret_)
        ReplaceSelection({});
    else if (caret_ < text_.size())
        Replace(caret_, word ? NextWord(caret_) : Next(caret_), {}, EditKind::Delete);
}

void TextModel::Splice(std::size_t start, std::size_t end, std::u16string_view in)
{
    const std::size_t removed = end - start;
    // Room is made before a character moves, so that running out of memory here leaves the text
    // whole. `in` must not point into text_, which this may free.
    if (text_.size() - removed + in.size() > text_.capacity())
        text_.reserve(Room(text_.size() - removed + in.size()));
    // What both lengths share is overwritten in place, so only the difference moves the tail: 3
    // characters for 5 copy 3 and erase 2.
    const std::size_t common = std::min(removed, in.size());
    std::copy_n(in.begin(), common, At(text_, start));
    if (removed > common)
        text_.erase(At(text_, start + common), At(text_, end));
    else if (in.size() > common)
        text_.insert(At(text_, start + common), in.begin() + static_cast<std::ptrdiff_t>(common), in.end());
    LayOutEdit(start, removed, in.size());
}

void TextModel::Record(Step step)
{
    // Undone steps hold positions in a text that this edit has replaced.
    redo_.clear();
    undo_.push_back(std::move(step));
    Trim(undo_);
}

void TextModel::Trim(std::deque<Step>& steps) const
{
    // Undo and redo count together, but only `steps` gives way. It must be one of the two, or the
    // subtraction would take off characters never counted.
    std::size_t held = 0;
    for (const Step& step : undo_)
        held += step.Out.size();
    for (const Step& step : redo_)
        held += step.Out.size();
    while (steps.size() > 1 && (steps.size() > UndoSteps || held > historyLimit_)) {
        held -= steps.front().Out.size();
        steps.pop_front();
    }
}

void TextModel::ClearHistory()
{
    undo_.clear();
    redo_.clear();
}

// Takes the last step of `from` back, and puts its reverse on `to`.
bool TextModel::Reverse(std::deque<Step>& from, std::deque<Step>& to, bool undoing)
{
    if (from.empty())
        return false;
    Step& step = from.back();
    // The reverse swaps the roles: a step that put "xyz" in for "a" gives one that holds "xyz" and
    // a length of 1. Its kind stays Other, so typing after a redo starts a new step.
    Step back;
    back.At = step.At;
    back.InLength = step.Out.size();
    back.Anchor = anchor_;
    back.Caret = caret_;
    back.Out.assign(At(text_, step.At), At(text_, step.At + step.InLength));
    Splice(step.At, step.At + step.InLength, {step.Out.data(), step.Out.size()});
    // Undo brings back the selection from before the edit; redo puts the caret behind what it put
    // in.
    if (undoing)
        Select(step.Anchor, step.Caret);
    else
        Select(step.At + step.Out.size(), step.At + step.Out.size());
    // `step` refers into `from`, so it is dropped only after its last use.
    from.pop_back();
    to.push_back(std::move(back));
    Trim(to);
    return true;
}

bool TextModel::Undo() { return Reverse(undo_, redo_, true); }
bool TextModel::Redo() { return Reverse(redo_, undo_, false); }

// Finds where the row after the one starting at `p` begins, or NoRow when the text ends first.
std::size_t TextModel::RowAfter(std::size_t p)
{
    const std::size_t n = text_.size();
    const char16_t* text = text_.data();
    int x = 0;
    std::size_t afterBlank = NoRow;
    for (std::size_t i = p; i < n;) {
        const char16_t c = text[i];
        if (c == u'\r')
            return i + 1 < n && text[i + 1] == u'\n' ? i + 2 : i + 1;
        if (c == u'\n' || c == u'\u2028' || c == u'\u2029')
            return i + 1;
        std::size_t length = 1;
        // The common case, a character of the table, without a call.
        const int width = c != u'\t' && !IsHigh(c) && known_[c / PageSize] ? widths_[c] : Advance(i, x, length);
        // With `i > p` a row takes at least one character, however wide; otherwise the layout
        // would never move on. At 5 pixels and 1 a character, "ab cdef" overflows at "e" and
        // breaks after the blank, at 3.
        if (x + width > wrapWidth_ && i > p && c != u' ')
            return afterBlank != NoRow ? afterBlank : i;
        x += width;
        i += length;
        if (IsBlank(c))
            afterBlank = i;
    }
    return NoRow;
}

void TextModel::LayOutAll()
{
    rows_.assign(1, 0);
    for (std::size_t p = 0; (p = RowAfter(p)) != NoRow;)
        rows_.push_back(p);
}

std::vector<std::size_t> TextModel::RowsAfresh()
{
    // LayOutAll works on rows_ itself, so the kept rows step aside and come back by the swap.
    std::vector<std::size_t> kept = std::move(rows_);
    LayOutAll();
    std::swap(kept, rows_);
    return kept;
}

void TextModel::LayOutEdit(std::size_t start, std::size_t removed, std::size_t inserted)
{
    const auto shift = static_cast<std::ptrdiff_t>(inserted) - static_cast<std::ptrdiff_t>(removed);
    // The row before the edit's may take in the start of a word the edit
    // shortened.
    std::size_t first = RowOf(start);
    if (first > 0)
        --first;
    std::vector<std::size_t> fresh;
    std::size_t old = first + 1; // the first old row not yet passed
    for (std::size_t p = rows_[first];;) {
        p = RowAfter(p);
        if (p == NoRow) {
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(first + 1), rows_.end());
            rows_.insert(rows_.end(), fresh.begin(), fresh.end());
            return;
        }
        // Only behind the inserted text can a new row start match an old one. When 3 characters
        // replace 1, the shift is 2, and a new start at 40 matches an old one at 38. From there on
        // the old rows are moved by 2 without measuring.
        if (p >= start + inserted) {
            const auto was = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p) - shift);
            // Starts rise in both lists, so the search goes on from where the last one ended.
            const auto found = std::lower_bound(rows_.begin() + static_cast<std::ptrdiff_t>(old), rows_.end(), was);
            old = static_cast<std::size_t>(found - rows_.begin());
            if (found != rows_.end() && *found == was) {
                for (auto row = found; row != rows_.end(); ++row)
                    *row = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(*row) + shift);
                const auto kept = rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(first + 1), found);
                rows_.insert(kept, fresh.begin(), fresh.end());
                return;
            }
        }
        fresh.push_back(p);
    }
}

std::size_t TextModel::RowOf(std::size_t p) const
{
    // The first row starts at 0, so the bound lies past it and the subtraction can't go below 0. A
    // place where two rows meet belongs to the later one.
    return static_cast<std::size_t>(std::upper_bound(rows_.begin(), rows_.end(), p) - rows_.begin()) - 1;
}

std::size_t TextModel::RowEnd(std::size_t row) const { return row + 1 < rows_.size() ? rows_[row + 1] : text_.size(); }

std::size_t TextModel::RowTextEnd(std::size_t row) const
{
    const std::size_t start = rows_[row];
    std::size_t end = RowEnd(row);
    // A row "abc\r\n" from 0 to 5 ends at 3.
    if (end > start && IsBreak(text_[end - 1])) {
        --end;
        if (end > start && text_[end] == u'\n' && text_[end - 1] == u'\r')
            --end;
    }
    return end;
}

std::size_t TextModel::RowLastPlace(std::size_t row) const
{
    const std::size_t textEnd = RowTextEnd(row);
    // A wrapped row from 0 to 10 gives 9, since 10 is the next row's start. The last row has no
    // next one, so its end counts.
    if (textEnd < RowEnd(row) || row + 1 == rows_.size())
        return textEnd;
    return std::max(rows_[row], Previous(textEnd));
}

int TextModel::XOf(std::size_t p, std::size_t row)
{
    return WalkRow(row, std::min(p, RowTextEnd(row)), [](std::size_t, int, int, std::size_t) { return true; });
}

std::size_t TextModel::PlaceAtX(std::size_t row, int x)
{
    const std::size_t last = RowLastPlace(row);
    std::size_t place = last;
    WalkRow(row, last, [&](std::size_t i, int left, int width, std::size_t) {
        // A character 10 wide at x 20 is chosen up to x 24; from 25 on the place after it is
        // nearer.
        if (x < left + width / 2) {
            place = i;
            return false;
        }
        return true;
    });
    return place;
}

} // namespace Win
