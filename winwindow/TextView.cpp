#include "TextView.h"

#include "TextControls.h"

#include <richedit.h> // EM_REDO, EM_CANREDO
#include <windowsx.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Win::TextView {

namespace {

// Blank pixels around the text.
constexpr int Margin = 2;
// Steps of undo kept.
constexpr std::size_t UndoSteps = 100;
// Rows one notch of the mouse wheel scrolls.
constexpr int WheelRows = 3;
// Tab stops, in average character widths.
constexpr int TabColumns = 8;
constexpr std::size_t NoRow = std::numeric_limits<std::size_t>::max();
// A text buffer is given this much room to grow beyond its text, and an
// eighth more: growing a buffer of megabytes costs a keystroke tens of
// milliseconds under Wine.
constexpr std::size_t Slack = std::size_t{1} << 12;
// Character widths are asked of the font this many at a time.
constexpr unsigned WidthPage = 256;

// Buffers that held a text are wiped before they go back to the heap, the
// old ones too when they grow.
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <class U>
    explicit WipingAllocator(const WipingAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept
    {
        Wipe(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept
    {
        return true;
    }
};
using Chars = std::vector<char16_t, WipingAllocator<char16_t>>;

bool IsBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029'; }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::size_t Room(std::size_t size) { return size + size / 8 + Slack; }

bool KeyHeld(int key) { return GetKeyState(key) < 0; }

// What an edit was, for grouping the keys typed in a row into one step.
enum class EditKind { Other, Typing, Backspace, Delete };

// One step of undo: at `At`, the text `Out` was taken away and `InLength`
// characters put in their place (they are in the text, so not kept here).
struct Step {
    std::size_t At = 0;
    Chars Out;
    std::size_t InLength = 0;
    std::size_t Anchor = 0; // the selection before the step
    std::size_t Caret = 0;
    EditKind Kind = EditKind::Other;
};

// The font's advance widths, asked a page at a time.
class Widths {
public:
    void SetFont(HFONT font)
    {
        if (!dc_)
            dc_ = CreateCompatibleDC(nullptr);
        SelectObject(dc_, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc_, &metrics);
        lineHeight_ = std::max<int>(metrics.tmHeight, 1);
        tab_ = std::max<int>(metrics.tmAveCharWidth, 1) * TabColumns;
        bmp_.assign(0x10000, 0);
        known_.assign(0x10000 / WidthPage, false);
        pairs_.clear();
    }
    ~Widths()
    {
        if (dc_)
            DeleteDC(dc_);
    }

    int LineHeight() const { return lineHeight_; }
    // Where a tab at `x` ends.
    int TabEnd(int x) const { return (x / tab_ + 1) * tab_; }

    // At least one pixel, so that a row always holds a bounded number of
    // characters.
    int Of(char16_t c)
    {
        const unsigned page = c / WidthPage;
        if (!known_[page]) {
            INT widths[WidthPage]{};
            GetCharWidth32W(dc_, page * WidthPage, page * WidthPage + WidthPage - 1, widths);
            for (unsigned i = 0; i < WidthPage; ++i)
                bmp_[page * WidthPage + i] = static_cast<std::uint16_t>(std::clamp(widths[i], 1, 0xFFFF));
            known_[page] = true;
        }
        return bmp_[c];
    }
    int OfPair(char16_t high, char16_t low)
    {
        const char32_t key = (char32_t{high} << 16) | low;
        if (const auto found = pairs_.find(key); found != pairs_.end())
            return found->second;
        const wchar_t pair[2]{static_cast<wchar_t>(high), static_cast<wchar_t>(low)};
        SIZE size{};
        GetTextExtentPoint32W(dc_, pair, 2, &size);
        const int width = std::max<int>(size.cx, 1);
        pairs_.emplace(key, width);
        return width;
    }

private:
    HDC dc_ = nullptr;
    int lineHeight_ = 1;
    int tab_ = TabColumns;
    std::vector<std::uint16_t> bmp_;
    std::vector<bool> known_;
    std::unordered_map<char32_t, int> pairs_;
};

class View {
public:
    explicit View(HWND window)
        : window_(window)
    {
        widths_.SetFont(nullptr);
        LayOutAll();
    }

    std::u16string_view Text() const { return {text_.data(), text_.size()}; }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    void ReplaceAll(std::u16string_view text)
    {
        Chars fresh;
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
        top_ = 0;
        Changed();
    }

private:
    // --- The text and its edits --------------------------------------------

    std::size_t SelStart() const { return std::min(anchor_, caret_); }
    std::size_t SelEnd() const { return std::max(anchor_, caret_); }

    std::size_t Next(std::size_t p) const
    {
        const std::size_t n = text_.size();
        if (p >= n)
            return n;
        if (p + 1 < n && ((text_[p] == u'\r' && text_[p + 1] == u'\n') || (IsHigh(text_[p]) && IsLow(text_[p + 1]))))
            return p + 2;
        return p + 1;
    }
    std::size_t Previous(std::size_t p) const
    {
        if (p == 0)
            return 0;
        if (p >= 2 && ((text_[p - 2] == u'\r' && text_[p - 1] == u'\n') || (IsHigh(text_[p - 2]) && IsLow(text_[p - 1]))))
            return p - 2;
        return p - 1;
    }
    std::size_t NextWord(std::size_t p) const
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
    std::size_t PreviousWord(std::size_t p) const
    {
        while (p > 0 && IsBlank(text_[p - 1]))
            --p;
        if (p > 0 && IsBreak(text_[p - 1]))
            return Previous(p);
        while (p > 0 && !IsBlank(text_[p - 1]) && !IsBreak(text_[p - 1]))
            --p;
        return p;
    }

    // Replaces [start, end) by `in`: one step of undo, merged into the last
    // one when both are keys typed in a row.
    void Replace(std::size_t start, std::size_t end, std::u16string_view in, EditKind kind)
    {
        start = std::min(start, text_.size());
        end = std::clamp(end, start, text_.size());
        if (start == end && in.empty())
            return;
        const auto from = text_.begin() + static_cast<std::ptrdiff_t>(start);
        const auto to = text_.begin() + static_cast<std::ptrdiff_t>(end);
        Step* last = undo_.empty() ? nullptr : &undo_.back();
        const bool merge = last && kind != EditKind::Other && last->Kind == kind && redo_.empty()
                           && ((kind == EditKind::Typing && end == start && last->At + last->InLength == start)
                               || (kind == EditKind::Backspace && in.empty() && last->InLength == 0
                                   && end == last->At)
                               || (kind == EditKind::Delete && in.empty() && last->InLength == 0
                                   && start == last->At));
        // What goes is kept before the text changes, and the history changes
        // only once the text has.
        Step step;
        step.At = start;
        step.Out.assign(from, to);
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
            last->Out.insert(last->Out.begin(), step.Out.begin(), step.Out.end());
            last->At = start;
        } else {
            last->Out.insert(last->Out.end(), step.Out.begin(), step.Out.end());
        }
        anchor_ = caret_ = start + in.size();
        Changed();
    }

    // The text change alone, and the rows laid out again.
    void Splice(std::size_t start, std::size_t end, std::u16string_view in)
    {
        const std::size_t removed = end - start;
        if (text_.size() - removed + in.size() > text_.capacity())
            text_.reserve(Room(text_.size() - removed + in.size()));
        const auto from = text_.begin() + static_cast<std::ptrdiff_t>(start);
        const std::size_t common = std::min(removed, in.size());
        std::copy_n(in.begin(), common, from);
        if (removed > common)
            text_.erase(from + static_cast<std::ptrdiff_t>(common), from + static_cast<std::ptrdiff_t>(removed));
        else if (in.size() > common)
            text_.insert(from + static_cast<std::ptrdiff_t>(common), in.begin() + static_cast<std::ptrdiff_t>(common),
                         in.end());
        LayOutEdit(start, removed, in.size());
    }

    void Record(Step step)
    {
        redo_.clear();
        undo_.push_back(std::move(step));
        if (undo_.size() > UndoSteps)
            undo_.pop_front();
    }

    // Takes the last step of `from` back and puts its reverse on `to`.
    bool Reverse(std::deque<Step>& from, std::deque<Step>& to, bool undoing)
    {
        if (from.empty())
            return false;
        Step step = std::move(from.back());
        from.pop_back();
        Step back;
        back.At = step.At;
        back.InLength = step.Out.size();
        back.Anchor = anchor_;
        back.Caret = caret_;
        const auto in = text_.begin() + static_cast<std::ptrdiff_t>(step.At);
        back.Out.assign(in, in + static_cast<std::ptrdiff_t>(step.InLength));
        Splice(step.At, step.At + step.InLength, {step.Out.data(), step.Out.size()});
        if (undoing) {
            anchor_ = std::min(step.Anchor, text_.size());
            caret_ = std::min(step.Caret, text_.size());
        } else {
            anchor_ = caret_ = step.At + step.Out.size();
        }
        to.push_back(std::move(back));
        if (to.size() > UndoSteps)
            to.pop_front();
        Changed();
        return true;
    }
    bool Undo() { return Reverse(undo_, redo_, true); }
    bool Redo() { return Reverse(redo_, undo_, false); }

    void ReplaceSelection(std::u16string_view in, EditKind kind) { Replace(SelStart(), SelEnd(), in, kind); }

    void DeleteBackward(bool word)
    {
        if (anchor_ != caret_)
            ReplaceSelection({}, EditKind::Other);
        else if (caret_ > 0)
            Replace(word ? PreviousWord(caret_) : Previous(caret_), caret_, {}, EditKind::Backspace);
    }
    void DeleteForward(bool word)
    {
        if (anchor_ != caret_)
            ReplaceSelection({}, EditKind::Other);
        else if (caret_ < text_.size())
            Replace(caret_, word ? NextWord(caret_) : Next(caret_), {}, EditKind::Delete);
    }

    // --- The clipboard ------------------------------------------------------

    void Copy()
    {
        const std::size_t start = SelStart();
        const std::size_t length = SelEnd() - start;
        if (length == 0 || !OpenClipboard(window_))
            return;
        EmptyClipboard();
        if (const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (length + 1) * sizeof(char16_t))) {
            auto* out = static_cast<char16_t*>(GlobalLock(memory));
            if (out) {
                std::copy_n(text_.data() + start, length, out);
                out[length] = 0;
                GlobalUnlock(memory);
                if (!SetClipboardData(CF_UNICODETEXT, memory))
                    GlobalFree(memory);
            } else {
                GlobalFree(memory);
            }
        }
        CloseClipboard();
    }

    // The clipboard's text goes in whole, as it is: its line breaks are kept.
    void Paste()
    {
        if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(window_))
            return;
        if (const HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
            if (const auto* in = static_cast<const char16_t*>(GlobalLock(memory))) {
                const std::size_t room = GlobalSize(memory) / sizeof(char16_t);
                const std::size_t length = static_cast<std::size_t>(std::find(in, in + room, u'\0') - in);
                ReplaceSelection({in, length}, EditKind::Other);
                GlobalUnlock(memory);
            }
        }
        CloseClipboard();
    }

    // --- Rows ---------------------------------------------------------------

    int WrapWidth() const
    {
        RECT client{};
        GetClientRect(window_, &client);
        return std::max<int>(client.right - 2 * Margin, 1);
    }

    // Where the row that starts at `p` ends and the next one starts, or
    // NoRow when it runs to the end of the text. A row ends after a line
    // break, or before the character that would pass the right edge: after
    // the last blank before it where there is one. Blanks may hang past the
    // edge.
    std::size_t RowAfter(std::size_t p)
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
            int width;
            if (c == u'\t') {
                width = widths_.TabEnd(x) - x;
            } else if (IsHigh(c) && i + 1 < n && IsLow(text[i + 1])) {
                width = widths_.OfPair(c, text[i + 1]);
                length = 2;
            } else {
                width = widths_.Of(c);
            }
            if (x + width > wrapWidth_ && i > p && c != u' ') {
                if (afterBlank != NoRow)
                    return afterBlank;
                return i;
            }
            x += width;
            i += length;
            if (IsBlank(c))
                afterBlank = i;
        }
        return NoRow;
    }

    void LayOutAll()
    {
        wrapWidth_ = WrapWidth();
        rows_.assign(1, 0);
        for (std::size_t p = 0; (p = RowAfter(p)) != NoRow;)
            rows_.push_back(p);
    }

    // After [start, start + removed) became `inserted` characters: the rows
    // from the one before the edit are laid out again until one starts where
    // an old one did, past the edit; from there on the old rows hold, moved.
    void LayOutEdit(std::size_t start, std::size_t removed, std::size_t inserted)
    {
        if (wrapWidth_ != WrapWidth()) {
            LayOutAll();
            return;
        }
        const auto shift = static_cast<std::ptrdiff_t>(inserted) - static_cast<std::ptrdiff_t>(removed);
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
            if (p >= start + inserted) {
                const std::size_t was = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p) - shift);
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

    std::size_t RowOf(std::size_t p) const
    {
        return static_cast<std::size_t>(std::upper_bound(rows_.begin(), rows_.end(), p) - rows_.begin()) - 1;
    }
    std::size_t RowEnd(std::size_t row) const { return row + 1 < rows_.size() ? rows_[row + 1] : text_.size(); }
    // The row's end without its line break.
    std::size_t RowTextEnd(std::size_t row) const
    {
        const std::size_t start = rows_[row];
        std::size_t end = RowEnd(row);
        if (end > start && IsBreak(text_[end - 1])) {
            --end;
            if (end > start && text_[end] == u'\n' && text_[end - 1] == u'\r')
                --end;
        }
        return end;
    }
    // The last place the caret may take in the row: before its line break,
    // or before its last character where the row wraps.
    std::size_t RowLastPlace(std::size_t row) const
    {
        const std::size_t textEnd = RowTextEnd(row);
        if (textEnd < RowEnd(row) || row + 1 == rows_.size())
            return textEnd;
        return std::max(rows_[row], Previous(textEnd));
    }

    // Calls `each(position, x, width, length)` for the row's characters up
    // to `end`; stops when it returns false. Returns the x reached.
    template <class Each>
    int WalkRow(std::size_t row, std::size_t end, Each each)
    {
        int x = 0;
        for (std::size_t i = rows_[row]; i < end;) {
            const char16_t c = text_[i];
            std::size_t length = 1;
            int width;
            if (c == u'\t') {
                width = widths_.TabEnd(x) - x;
            } else if (IsHigh(c) && i + 1 < text_.size() && IsLow(text_[i + 1])) {
                width = widths_.OfPair(c, text_[i + 1]);
                length = 2;
            } else {
                width = widths_.Of(c);
            }
            if (!each(i, x, width, length))
                return x;
            x += width;
            i += length;
        }
        return x;
    }

    int XOf(std::size_t p)
    {
        const std::size_t row = RowOf(p);
        return WalkRow(row, std::min(p, RowTextEnd(row)), [](std::size_t, int, int, std::size_t) { return true; });
    }

    std::size_t PlaceAtX(std::size_t row, int x)
    {
        const std::size_t last = RowLastPlace(row);
        std::size_t place = last;
        WalkRow(row, last, [&](std::size_t i, int left, int width, std::size_t) {
            if (x < left + width / 2) {
                place = i;
                return false;
            }
            return true;
        });
        return place;
    }

    std::size_t PlaceAtPoint(int x, int y)
    {
        const int line = widths_.LineHeight();
        const std::ptrdiff_t offset = y >= Margin ? (y - Margin) / line : -1 - (Margin - y) / line;
        const std::ptrdiff_t row = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(top_) + offset, 0,
                                                              static_cast<std::ptrdiff_t>(rows_.size()) - 1);
        return PlaceAtX(static_cast<std::size_t>(row), x - Margin);
    }

    // --- Scrolling and the caret ---------------------------------------------

    std::size_t VisibleRows() const
    {
        RECT client{};
        GetClientRect(window_, &client);
        return static_cast<std::size_t>(std::max<int>((client.bottom - 2 * Margin) / widths_.LineHeight(), 1));
    }
    std::size_t LastTop() const
    {
        const std::size_t visible = VisibleRows();
        return rows_.size() > visible ? rows_.size() - visible : 0;
    }
    void ScrollTo(std::ptrdiff_t row)
    {
        const auto top = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(row, 0, static_cast<std::ptrdiff_t>(LastTop())));
        if (top != top_) {
            top_ = top;
            InvalidateRect(window_, nullptr, FALSE);
        }
        UpdateScrollBar();
        UpdateCaret();
    }
    void ScrollBy(std::ptrdiff_t rows) { ScrollTo(static_cast<std::ptrdiff_t>(top_) + rows); }

    void UpdateScrollBar()
    {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
        info.nMin = 0;
        info.nMax = static_cast<int>(std::min<std::size_t>(rows_.size() - 1, INT_MAX));
        info.nPage = static_cast<UINT>(VisibleRows());
        info.nPos = static_cast<int>(std::min<std::size_t>(top_, INT_MAX));
        SetScrollInfo(window_, SB_VERT, &info, TRUE);
    }

    void ShowCaretRow()
    {
        const std::size_t row = RowOf(caret_);
        const std::size_t visible = VisibleRows();
        if (row < top_)
            ScrollTo(static_cast<std::ptrdiff_t>(row));
        else if (row >= top_ + visible)
            ScrollTo(static_cast<std::ptrdiff_t>(row - visible + 1));
        else
            UpdateCaret();
    }

    void UpdateCaret()
    {
        if (GetFocus() != window_)
            return;
        const std::size_t row = RowOf(caret_);
        if (row < top_ || row >= top_ + VisibleRows() + 1) {
            SetCaretPos(-16, -widths_.LineHeight() * 2);
            return;
        }
        SetCaretPos(Margin + XOf(caret_), Margin + static_cast<int>(row - top_) * widths_.LineHeight());
    }

    // After the text or the selection changed.
    void Changed()
    {
        if (top_ > LastTop())
            top_ = LastTop();
        InvalidateRect(window_, nullptr, FALSE);
        UpdateScrollBar();
        ShowCaretRow();
    }

    // Moves the caret; with `extend` the anchor stays, selecting between.
    void MoveTo(std::size_t place, bool extend, bool keepGoal = false)
    {
        caret_ = std::min(place, text_.size());
        if (!extend)
            anchor_ = caret_;
        if (!keepGoal)
            goalX_ = -1;
        InvalidateRect(window_, nullptr, FALSE);
        ShowCaretRow();
    }

    void MoveRows(std::ptrdiff_t by, bool extend)
    {
        if (goalX_ < 0)
            goalX_ = XOf(caret_);
        const auto row = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(RowOf(caret_)) + by, 0,
                                                    static_cast<std::ptrdiff_t>(rows_.size()) - 1);
        MoveTo(PlaceAtX(static_cast<std::size_t>(row), goalX_), extend, true);
    }

    // --- Painting -------------------------------------------------------------

    void Paint()
    {
        PAINTSTRUCT paint;
        const HDC screen = BeginPaint(window_, &paint);
        RECT client{};
        GetClientRect(window_, &client);
        const HDC dc = CreateCompatibleDC(screen);
        const HBITMAP bitmap = CreateCompatibleBitmap(screen, std::max<int>(client.right, 1), std::max<int>(client.bottom, 1));
        const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        const HGDIOBJ oldFont = SelectObject(dc, font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(SYSTEM_FONT));
        FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
        const int line = widths_.LineHeight();
        const std::size_t selStart = SelStart();
        const std::size_t selEnd = SelEnd();
        std::vector<wchar_t> glyphs;
        std::vector<INT> advances;
        for (std::size_t row = top_; row < rows_.size(); ++row) {
            const int y = Margin + static_cast<int>(row - top_) * line;
            if (y >= client.bottom)
                break;
            const std::size_t textEnd = RowTextEnd(row);
            glyphs.clear();
            advances.clear();
            int selLeft = -1;
            int selRight = -1;
            const int width = WalkRow(row, textEnd, [&](std::size_t i, int x, int w, std::size_t length) {
                // A tab shows as a blank as wide as its stop.
                glyphs.push_back(text_[i] == u'\t' ? L' ' : static_cast<wchar_t>(text_[i]));
                advances.push_back(w);
                if (length == 2) {
                    glyphs.push_back(static_cast<wchar_t>(text_[i + 1]));
                    advances.push_back(0);
                }
                if (i >= selStart && i < selEnd) {
                    if (selLeft < 0)
                        selLeft = x;
                    selRight = x + w;
                }
                return true;
            });
            // A selected line break shows as a blank's width.
            if (textEnd < RowEnd(row) && textEnd >= selStart && textEnd < selEnd) {
                if (selLeft < 0)
                    selLeft = width;
                selRight = width + widths_.Of(u' ');
            }
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            ExtTextOutW(dc, Margin, y, 0, nullptr, glyphs.data(), static_cast<UINT>(glyphs.size()), advances.data());
            if (selLeft >= 0) {
                const RECT selected{Margin + selLeft, y, Margin + selRight, y + line};
                SetBkMode(dc, OPAQUE);
                SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
                SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
                ExtTextOutW(dc, Margin, y, ETO_OPAQUE | ETO_CLIPPED, &selected, glyphs.data(),
                            static_cast<UINT>(glyphs.size()), advances.data());
            }
        }
        BitBlt(screen, paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right - paint.rcPaint.left,
               paint.rcPaint.bottom - paint.rcPaint.top, dc, paint.rcPaint.left, paint.rcPaint.top, SRCCOPY);
        SelectObject(dc, oldFont);
        SelectObject(dc, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
        EndPaint(window_, &paint);
    }

    // --- Keys and the mouse -----------------------------------------------------

    bool KeyDown(WPARAM key)
    {
        const bool shift = KeyHeld(VK_SHIFT);
        const bool ctrl = KeyHeld(VK_CONTROL);
        // Ctrl with Alt is AltGr, which types characters.
        const bool command = ctrl && !KeyHeld(VK_MENU);
        switch (key) {
        case VK_LEFT:
            if (anchor_ != caret_ && !shift)
                MoveTo(SelStart(), false);
            else
                MoveTo(ctrl ? PreviousWord(caret_) : Previous(caret_), shift);
            return true;
        case VK_RIGHT:
            if (anchor_ != caret_ && !shift)
                MoveTo(SelEnd(), false);
            else
                MoveTo(ctrl ? NextWord(caret_) : Next(caret_), shift);
            return true;
        case VK_UP:
            MoveRows(-1, shift);
            return true;
        case VK_DOWN:
            MoveRows(1, shift);
            return true;
        case VK_PRIOR:
            MoveRows(-static_cast<std::ptrdiff_t>(VisibleRows()), shift);
            return true;
        case VK_NEXT:
            MoveRows(static_cast<std::ptrdiff_t>(VisibleRows()), shift);
            return true;
        case VK_HOME:
            MoveTo(ctrl ? 0 : rows_[RowOf(caret_)], shift);
            return true;
        case VK_END:
            MoveTo(ctrl ? text_.size() : RowLastPlace(RowOf(caret_)), shift);
            return true;
        case VK_BACK:
            DeleteBackward(ctrl);
            return true;
        case VK_DELETE:
            if (shift && !ctrl) {
                Copy();
                ReplaceSelection({}, EditKind::Other);
            } else {
                DeleteForward(ctrl);
            }
            return true;
        case VK_INSERT:
            if (ctrl && !shift)
                Copy();
            else if (shift && !ctrl)
                Paste();
            return true;
        case VK_TAB:
            if (ctrl) {
                ReplaceSelection(u"\t", EditKind::Typing);
                return true;
            }
            return false;
        default:
            break;
        }
        if (!command)
            return false;
        switch (key) {
        case 'A':
            anchor_ = 0;
            MoveTo(text_.size(), true);
            return true;
        case 'C':
            Copy();
            return true;
        case 'X':
            Copy();
            ReplaceSelection({}, EditKind::Other);
            return true;
        case 'V':
            Paste();
            return true;
        case 'Z':
            if (shift)
                Redo();
            else
                Undo();
            return true;
        case 'Y':
            Redo();
            return true;
        default:
            return false;
        }
    }

    void Char(WPARAM ch)
    {
        if (ch == L'\r') {
            ReplaceSelection(u"\r\n", EditKind::Typing);
        } else if (ch == L'\t') {
            // Ctrl+Tab typed its tab on the key itself.
            if (!KeyHeld(VK_CONTROL))
                ReplaceSelection(u"\t", EditKind::Typing);
        } else if (ch >= 0x20 && ch != 0x7F) {
            const char16_t typed = static_cast<char16_t>(ch);
            ReplaceSelection({&typed, 1}, EditKind::Typing);
        }
    }

    void SelectWordAt(std::size_t p)
    {
        std::size_t start = p;
        std::size_t end = p;
        const auto inWord = [this](std::size_t i) { return !IsBlank(text_[i]) && !IsBreak(text_[i]); };
        while (start > 0 && inWord(start - 1))
            --start;
        while (end < text_.size() && inWord(end))
            ++end;
        anchor_ = start;
        MoveTo(end, true);
    }

    void SetFont(HFONT font, bool redraw)
    {
        font_ = font;
        widths_.SetFont(font);
        LayOutAll();
        if (GetFocus() == window_) {
            CreateCaret(window_, nullptr, 1, widths_.LineHeight());
            ShowCaret(window_);
        }
        top_ = std::min(top_, LastTop());
        UpdateScrollBar();
        UpdateCaret();
        if (redraw)
            InvalidateRect(window_, nullptr, FALSE);
    }

    HWND window_;
    HFONT font_ = nullptr;
    Widths widths_;
    Chars text_;
    // Where each row starts; the first row starts at 0.
    std::vector<std::size_t> rows_;
    int wrapWidth_ = 1;
    std::size_t top_ = 0; // the first row shown
    std::size_t anchor_ = 0;
    std::size_t caret_ = 0;
    int goalX_ = -1; // where Up and Down aim, kept across rows
    std::deque<Step> undo_;
    std::deque<Step> redo_;
    bool dragging_ = false;
    int wheel_ = 0;
};

LRESULT View::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SIZE:
        if (WrapWidth() != wrapWidth_)
            LayOutAll();
        top_ = std::min(top_, LastTop());
        UpdateScrollBar();
        ShowCaretRow();
        InvalidateRect(window_, nullptr, FALSE);
        return 0;
    case WM_SETFONT:
        SetFont(reinterpret_cast<HFONT>(wParam), LOWORD(lParam) != 0);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
    case WM_SETFOCUS:
        CreateCaret(window_, nullptr, 1, widths_.LineHeight());
        UpdateCaret();
        ShowCaret(window_);
        return 0;
    case WM_KILLFOCUS:
        HideCaret(window_);
        DestroyCaret();
        return 0;
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL | DLGC_WANTALLKEYS;
        // Tab goes to the next control; Ctrl+Tab stays and types a tab.
        const auto* pending = reinterpret_cast<const MSG*>(lParam);
        if (pending && (pending->message == WM_KEYDOWN || pending->message == WM_CHAR) && pending->wParam == VK_TAB) {
            if (KeyHeld(VK_CONTROL))
                code |= DLGC_WANTMESSAGE;
            else
                code &= ~(DLGC_WANTMESSAGE | DLGC_WANTALLKEYS);
        }
        return code;
    }
    case WM_KEYDOWN:
        if (KeyDown(wParam))
            return 0;
        break;
    case WM_CHAR:
        Char(wParam);
        return 0;
    case WM_LBUTTONDOWN: {
        if (GetFocus() != window_)
            SetFocus(window_);
        const std::size_t place = PlaceAtPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        MoveTo(place, (wParam & MK_SHIFT) != 0);
        dragging_ = true;
        SetCapture(window_);
        return 0;
    }
    case WM_LBUTTONDBLCLK:
        SelectWordAt(PlaceAtPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        return 0;
    case WM_MOUSEMOVE:
        if (dragging_) {
            const int y = GET_Y_LPARAM(lParam);
            RECT client{};
            GetClientRect(window_, &client);
            if (y < 0)
                ScrollBy(-1);
            else if (y >= client.bottom)
                ScrollBy(1);
            MoveTo(PlaceAtPoint(GET_X_LPARAM(lParam), y), true);
        }
        return 0;
    case WM_LBUTTONUP:
        if (dragging_)
            ReleaseCapture();
        return 0;
    case WM_CAPTURECHANGED:
        dragging_ = false;
        return 0;
    case WM_MOUSEWHEEL: {
        wheel_ += GET_WHEEL_DELTA_WPARAM(wParam);
        const int notches = wheel_ / WHEEL_DELTA;
        wheel_ -= notches * WHEEL_DELTA;
        ScrollBy(-static_cast<std::ptrdiff_t>(notches) * WheelRows);
        return 0;
    }
    case WM_VSCROLL: {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_TRACKPOS;
        GetScrollInfo(window_, SB_VERT, &info);
        const auto page = static_cast<std::ptrdiff_t>(VisibleRows());
        switch (LOWORD(wParam)) {
        case SB_LINEUP:
            ScrollBy(-1);
            break;
        case SB_LINEDOWN:
            ScrollBy(1);
            break;
        case SB_PAGEUP:
            ScrollBy(-page);
            break;
        case SB_PAGEDOWN:
            ScrollBy(page);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            ScrollTo(info.nTrackPos);
            break;
        case SB_TOP:
            ScrollTo(0);
            break;
        case SB_BOTTOM:
            ScrollTo(static_cast<std::ptrdiff_t>(LastTop()));
            break;
        default:
            break;
        }
        return 0;
    }
    case WM_SETTEXT: {
        const auto* in = reinterpret_cast<const char16_t*>(lParam);
        ReplaceAll(in ? std::u16string_view(in) : std::u16string_view());
        undo_.clear();
        redo_.clear();
        return TRUE;
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(std::min<std::size_t>(text_.size(), INT_MAX));
    case WM_GETTEXT: {
        if (wParam == 0 || lParam == 0)
            return 0;
        const std::size_t length = std::min<std::size_t>(text_.size(), wParam - 1);
        auto* out = reinterpret_cast<char16_t*>(lParam);
        std::copy_n(text_.data(), length, out);
        out[length] = 0;
        return static_cast<LRESULT>(length);
    }
    case EM_GETSEL: {
        const auto start = static_cast<DWORD>(std::min<std::size_t>(SelStart(), MAXDWORD));
        const auto end = static_cast<DWORD>(std::min<std::size_t>(SelEnd(), MAXDWORD));
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = start;
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = end;
        return MAKELRESULT(std::min<DWORD>(start, 0xFFFF), std::min<DWORD>(end, 0xFFFF));
    }
    case EM_SETSEL: {
        const auto start = static_cast<std::ptrdiff_t>(static_cast<int>(wParam));
        const auto end = static_cast<std::ptrdiff_t>(static_cast<int>(lParam));
        if (start < 0) {
            MoveTo(caret_, false);
        } else {
            anchor_ = std::min(static_cast<std::size_t>(start), text_.size());
            MoveTo(end < 0 ? text_.size() : static_cast<std::size_t>(end), true);
        }
        return 0;
    }
    case EM_REPLACESEL: {
        const auto* in = reinterpret_cast<const char16_t*>(lParam);
        ReplaceSelection(in ? std::u16string_view(in) : std::u16string_view(), EditKind::Other);
        return 0;
    }
    case EM_CANUNDO:
        return undo_.empty() ? FALSE : TRUE;
    case EM_CANREDO:
        return redo_.empty() ? FALSE : TRUE;
    case EM_UNDO:
    case WM_UNDO:
        return Undo() ? TRUE : FALSE;
    case EM_REDO:
        return Redo() ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER:
        undo_.clear();
        redo_.clear();
        return 0;
    case WM_COPY:
        Copy();
        return 0;
    case WM_CUT:
        Copy();
        ReplaceSelection({}, EditKind::Other);
        return 0;
    case WM_PASTE:
        Paste();
        return 0;
    case WM_CLEAR:
        ReplaceSelection({}, EditKind::Other);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

View* ViewOf(HWND window) { return reinterpret_cast<View*>(GetWindowLongPtrW(window, 0)); }

LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* view = new (std::nothrow) View(window);
        if (!view)
            return FALSE;
        SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(view));
    }
    View* view = ViewOf(window);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, 0, 0);
        delete view;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (!view || message == WM_NCCREATE)
        return DefWindowProcW(window, message, wParam, lParam);
    try {
        return view->Handle(message, wParam, lParam);
    } catch (const std::bad_alloc&) {
        // The edit did not happen; the text is as it was.
        MessageBeep(MB_ICONERROR);
        return 0;
    }
}

} // namespace

bool RegisterTextViewClass(HINSTANCE instance)
{
    WNDCLASSEXW view{};
    view.cbSize = sizeof view;
    view.style = CS_DBLCLKS;
    view.lpfnWndProc = ViewProc;
    view.cbWndExtra = sizeof(View*);
    view.hInstance = instance;
    view.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    view.lpszClassName = ClassName;
    return RegisterClassExW(&view) != 0;
}

std::u16string_view Text(HWND view)
{
    const View* v = ViewOf(view);
    return v ? v->Text() : std::u16string_view();
}

void ReplaceAll(HWND view, std::u16string_view text)
{
    if (View* v = ViewOf(view))
        v->ReplaceAll(text);
}

} // namespace Win::TextView
