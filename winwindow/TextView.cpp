/*
 * Runs a multi-line text editor as a window class that also answers many of an edit control's
 * messages. ViewProc makes a View at WM_NCCREATE, keeps its pointer in the window's extra bytes,
 * and sends messages to View::Handle until WM_NCDESTROY frees it. Handle turns keys, mouse, menu
 * and messages into calls on a TextModel, which holds the text, selection and rows; the View adds
 * the font, the first row shown and the caret. After an edit the scroll position must be clamped
 * before the caret is placed, which Changed does in that order.
 */
#include "winwindow/TextView.h"

#include "winwindow/MessageBox.h"
#include "winwindow/TextAccessible.h"
#include "winwindow/TextModel.h"

#include <imm.h>
#include <richedit.h> // EM_REDO, EM_CANREDO
#include <windowsx.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <exception>
#include <string>
#include <vector>

namespace Win::TextView {

namespace {

// Blank pixels around the text.
constexpr int Margin = 2;
// Rows one notch of the mouse wheel scrolls.
constexpr int WheelRows = 3;
// Tab stops, in average character widths.
constexpr int TabColumns = 8;

// The top bit of GetKeyState, and so the sign, says whether the key was down as of the message
// being handled.
bool KeyHeld(int key) { return GetKeyState(key) < 0; }

// The right-click menu, as the edit controls have it.
enum MenuId : UINT { MenuUndo = 1, MenuRedo, MenuCut, MenuCopy, MenuPaste, MenuDelete, MenuSelectAll };
struct MenuItem {
    MenuId Id;
    const wchar_t* Text;
    bool SeparatorBefore;
};
constexpr MenuItem MenuItems[] = {
    {MenuUndo, L"Annuler", false},
    {MenuRedo, L"R\u00e9tablir", false},
    {MenuCut, L"Couper", true},
    {MenuCopy, L"Copier", false},
    {MenuPaste, L"Coller", false},
    {MenuDelete, L"Supprimer", false},
    {MenuSelectAll, L"S\u00e9lectionner tout", true},
};

// Low and high words of a message's answer, as far as they reach.
LRESULT Words(std::size_t low, std::size_t high)
{
    // A position of 70000 is answered as 65535 instead of wrapping round to 4464.
    return MAKELRESULT(static_cast<WORD>(std::min<std::size_t>(low, 0xFFFF)),
                       static_cast<WORD>(std::min<std::size_t>(high, 0xFFFF)));
}

// A device context with the font shown, to ask its widths.
class FontContext {
public:
    FontContext()
        : dc_(CreateCompatibleDC(nullptr))
    {}
    ~FontContext()
    {
        if (dc_)
            DeleteDC(dc_);
    }
    // A copy would delete the same context twice.
    FontContext(const FontContext&) = delete;
    FontContext& operator=(const FontContext&) = delete;

    // The font's line height, and the widths for the model.
    int Select(HFONT font, TextModel& model)
    {
        // A null font stands for the system font, as in WM_SETFONT.
        SelectObject(dc_, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc_, &metrics);
        TextModel::Measure measure;
        // An average width of 7 puts the stops 56 pixels apart.
        measure.Tab = std::max<int>(metrics.tmAveCharWidth, 1) * TabColumns;
        // The callbacks hold the bare handle, so they are good only while this context lives and
        // the font stays selected in it.
        measure.Page = [dc = dc_](char16_t first, std::span<int> widths) {
            // GetCharWidth32W takes an inclusive range: 256 widths from 0x100 end at 0x1FF.
            const UINT last = first + static_cast<UINT>(widths.size()) - 1;
            GetCharWidth32W(dc, first, last, widths.data());
        };
        measure.Pair = [dc = dc_](char16_t high, char16_t low) {
            const wchar_t pair[2]{static_cast<wchar_t>(high), static_cast<wchar_t>(low)};
            // Stays 0 if the call fails, which the model raises to 1.
            SIZE size{};
            GetTextExtentPoint32W(dc, pair, 2, &size);
            return static_cast<int>(size.cx);
        };
        // This also drops the old font's widths and wraps the text again.
        model.SetMeasure(std::move(measure));
        // VisibleRows and PlaceAtPoint divide by the line height.
        return std::max<int>(metrics.tmHeight, 1);
    }

private:
    HDC dc_;
};

class View {
public:
    explicit View(HWND window)
        : window_(window)
    {
        // Until WM_SETFONT comes, the system font gives the widths and line height.
        lineHeight_ = fontContext_.Select(nullptr, model_);
    }

    std::u16string_view Text() const { return model_.Text(); }

    void SetAccessibleName(const wchar_t* name, const wchar_t* description)
    {
        // A wstring can't be built from null, so null becomes an empty text.
        accessibleName_ = name ? name : L"";
        accessibleDescription_ = description ? description : L"";
    }

    void ReplaceAll(std::u16string_view text)
    {
        model_.ReplaceAll(text);
        // The model has put the caret at the start, so the view goes to the first row as well.
        top_ = 0;
        Changed();
        TextChanged();
    }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

private:
    // --- The clipboard ------------------------------------------------------

    void Copy()
    {
        const std::size_t start = model_.SelStart();
        const std::size_t length = model_.SelEnd() - start;
        // With nothing selected the clipboard keeps what it held.
        if (length == 0 || !OpenClipboard(window_))
            return;
        EmptyClipboard();
        // The clipboard takes movable memory, and CF_UNICODETEXT ends with a zero, hence the extra
        // unit.
        if (const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (length + 1) * sizeof(char16_t))) {
            if (auto* out = static_cast<char16_t*>(GlobalLock(memory))) {
                std::copy_n(model_.Text().data() + start, length, out);
                out[length] = 0;
                GlobalUnlock(memory);
                // Once the clipboard accepts the memory the system owns it; it is freed here only
                // when refused.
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
                // The block can be larger than its text, so the text ends at the first zero, or at
                // the block's end if there is none.
                const std::size_t room = GlobalSize(memory) / sizeof(char16_t);
                const std::size_t length = static_cast<std::size_t>(std::find(in, in + room, u'\0') - in);
                try {
                    model_.ReplaceSelection({in, length});
                } catch (...) {
                    // The insertion may run out of memory. The block is unlocked and the clipboard
                    // closed before the exception travels on to ViewProc, or other programs could
                    // not open the clipboard.
                    GlobalUnlock(memory);
                    CloseClipboard();
                    throw;
                }
                GlobalUnlock(memory);
                // The same steps as in Edit, taken once the clipboard's memory is unlocked.
                goalX_ = -1;
                Changed();
                TextChanged();
            }
        }
        CloseClipboard();
    }

    void Cut()
    {
        // The copy comes first, while the selection still exists.
        Copy();
        Edit([this] { model_.ReplaceSelection({}); });
    }

    // --- Scrolling and the caret ---------------------------------------------

    int ClientWidth() const
    {
        RECT client{};
        GetClientRect(window_, &client);
        return client.right;
    }
    std::size_t VisibleRows() const
    {
        RECT client{};
        GetClientRect(window_, &client);
        // Counts whole rows: a height of 100 with rows of 16 gives (100 - 4) / 16 = 6. A tiny
        // window still counts one, so that paging moves.
        return static_cast<std::size_t>(std::max<int>((client.bottom - 2 * Margin) / lineHeight_, 1));
    }
    std::size_t LastTop() const
    {
        const std::size_t rows = model_.Rows().size();
        const std::size_t visible = VisibleRows();
        // The top that puts the last row at the bottom: 20 rows with 6 visible give 14.
        return rows > visible ? rows - visible : 0;
    }
    void ScrollTo(std::ptrdiff_t row)
    {
        const auto top = static_cast<std::size_t>(
            std::clamp<std::ptrdiff_t>(row, 0, static_cast<std::ptrdiff_t>(LastTop())));
        if (top != top_) {
            top_ = top;
            InvalidateRect(window_, nullptr, FALSE);
        }
        // Done even when the top stays, since ShowCaretRow leaves the placing of the caret to this
        // call when it scrolls.
        UpdateScrollBar();
        UpdateCaret();
    }
    void ScrollBy(std::ptrdiff_t rows) { ScrollTo(static_cast<std::ptrdiff_t>(top_) + rows); }

    void UpdateScrollBar()
    {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        // SIF_DISABLENOSCROLL greys the bar instead of hiding it; a bar that came and went would
        // change the client width, and with it the wrapping.
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
        info.nMin = 0;
        // The range is inclusive, and Windows stops the thumb at nMax - nPage + 1: for 20 rows and
        // 6 visible, 19 - 6 + 1 = 14, the same as LastTop.
        info.nMax = static_cast<int>(std::min<std::size_t>(model_.Rows().size() - 1, INT_MAX));
        info.nPage = static_cast<UINT>(VisibleRows());
        info.nPos = static_cast<int>(std::min<std::size_t>(top_, INT_MAX));
        SetScrollInfo(window_, SB_VERT, &info, TRUE);
    }

    void ShowCaretRow()
    {
        // Scrolls no further than needed: a row above becomes the top, and a row below the last
        // whole one. Row 20 with 6 visible gives a top of 15.
        const std::size_t row = model_.CaretRow();
        const std::size_t visible = VisibleRows();
        if (row < top_)
            ScrollTo(static_cast<std::ptrdiff_t>(row));
        else if (row >= top_ + visible)
            ScrollTo(static_cast<std::ptrdiff_t>(row - visible + 1));
        else
            UpdateCaret();
    }

    // Where the caret shows, in the client area.
    POINT CaretPoint()
    {
        const std::size_t row = model_.CaretRow();
        // Signed, as the caret's row may lie above the first one shown: row 3 under a top of 5 is
        // two line heights up.
        const auto rows = static_cast<std::ptrdiff_t>(row) - static_cast<std::ptrdiff_t>(top_);
        return {Margin + model_.CaretX(), Margin + static_cast<int>(rows) * lineHeight_};
    }

    // An input method composes at the caret, in the text's font.
    void PlaceComposition()
    {
        const HIMC context = ImmGetContext(window_);
        if (!context)
            return;
        COMPOSITIONFORM form{};
        form.dwStyle = CFS_POINT;
        // Client coordinates, which CFS_POINT expects.
        form.ptCurrentPos = CaretPoint();
        ImmSetCompositionWindow(context, &form);
        LOGFONTW font{};
        if (GetObjectW(font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(SYSTEM_FONT), sizeof font, &font))
            ImmSetCompositionFontW(context, &font);
        // A context got from ImmGetContext has to be given back.
        ImmReleaseContext(window_, context);
    }

    void UpdateCaret()
    {
        // The caret is shared by the thread's windows and belongs to the one with the focus.
        if (GetFocus() != window_)
            return;
        const std::size_t row = model_.CaretRow();
        // The row just below the whole ones may show in part, so the caret is still placed there.
        // Further off it is parked outside the client area, which leaves the count of ShowCaret
        // and HideCaret calls alone.
        if (row < top_ || row > top_ + VisibleRows()) {
            SetCaretPos(-16, -2 * lineHeight_);
            return;
        }
        const POINT caret = CaretPoint();
        SetCaretPos(caret.x, caret.y);
        // The composition window follows the caret when the text scrolls under it.
        if (composing_)
            PlaceComposition();
    }

    // After the text or the selection changed.
    void Changed()
    {
        // An edit may leave fewer rows than the old top. The clamp comes first because
        // ShowCaretRow measures from top_.
        top_ = std::min(top_, LastTop());
        InvalidateRect(window_, nullptr, FALSE);
        UpdateScrollBar();
        ShowCaretRow();
    }

    // Tells screen readers.
    void TextChanged() { NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, window_, OBJID_CLIENT, CHILDID_SELF); }

    // Runs an edit of the model, and shows it.
    template <class Change>
    void Edit(Change change)
    {
        goalX_ = -1;
        // If this throws, the steps below are skipped and ViewProc reports the error.
        change();
        Changed();
        TextChanged();
    }

    // Moves the caret; with `extend` the anchor stays, selecting between.
    void MoveTo(std::size_t place, bool extend, bool keepGoal = false)
    {
        // Select gets no `rowEnd` here, so the caret loses the place End gave it at a wrapped
        // row's end. ToRowEnd goes through Moved for that reason.
        model_.Select(extend ? model_.Anchor() : place, place);
        if (!keepGoal)
            goalX_ = -1;
        InvalidateRect(window_, nullptr, FALSE);
        ShowCaretRow();
    }
    template <class Move>
    void Moved(Move move)
    {
        move();
        goalX_ = -1;
        InvalidateRect(window_, nullptr, FALSE);
        ShowCaretRow();
    }

    void MoveRows(std::ptrdiff_t by, bool extend)
    {
        // The x is taken at the first of a series of moves and then kept, so that passing through
        // a short row doesn't pull the caret to the left. Other moves and edits put it back to -1.
        if (goalX_ < 0)
            goalX_ = model_.CaretX();
        // Past either end the row stays the first or the last, and the caret still goes to the
        // goal's x in it.
        const auto row = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(model_.CaretRow()) + by, 0,
                                                    static_cast<std::ptrdiff_t>(model_.Rows().size()) - 1);
        MoveTo(model_.PlaceAtX(static_cast<std::size_t>(row), goalX_), extend, true);
    }

    std::size_t PlaceAtPoint(int x, int y)
    {
        // Division rounds towards zero, so places above the text are counted apart: with rows of
        // 16, y -20 gives -1 - 22 / 16 = -2, two rows above the top.
        const std::ptrdiff_t offset = y >= Margin ? (y - Margin) / lineHeight_ : -1 - (Margin - y) / lineHeight_;
        const std::ptrdiff_t row = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(top_) + offset, 0,
                                                              static_cast<std::ptrdiff_t>(model_.Rows().size()) - 1);
        // An x left of the margin turns negative and gives the row's start.
        return model_.PlaceAtX(static_cast<std::size_t>(row), x - Margin);
    }

    // --- The right-click menu ------------------------------------------------

    bool CanAct(MenuId id) const
    {
        const bool selected = model_.SelStart() != model_.SelEnd();
        switch (id) {
        case MenuUndo: return model_.CanUndo();
        case MenuRedo: return model_.CanRedo();
        case MenuCut:
        case MenuCopy:
        case MenuDelete: return selected;
        case MenuPaste: return IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE;
        // Greyed when everything is selected already, and for an empty text.
        case MenuSelectAll: return model_.SelEnd() - model_.SelStart() < model_.Text().size();
        }
        return false;
    }

    // The menu's items act as their keys do.
    void Act(MenuId id)
    {
        switch (id) {
        case MenuUndo: Edit([this] { model_.Undo(); }); break;
        case MenuRedo: Edit([this] { model_.Redo(); }); break;
        case MenuCut: Cut(); break;
        case MenuCopy: Copy(); break;
        case MenuPaste: Paste(); break;
        case MenuDelete: Edit([this] { model_.ReplaceSelection({}); }); break;
        case MenuSelectAll: SelectAll(); break;
        }
    }

    void SelectAll()
    {
        // Sets the anchor at 0; MoveTo then keeps it while it repaints and shows the caret at the
        // end.
        model_.Select(0, model_.Text().size());
        MoveTo(model_.Text().size(), true);
    }

    // At `screen`, or under the caret when opened from the keyboard.
    void ContextMenu(POINT screen, bool fromKeyboard)
    {
        if (GetFocus() != window_)
            SetFocus(window_);
        if (fromKeyboard) {
            // One line below the caret's top, so that the menu doesn't cover its row. The caret
            // may be scrolled out of sight, hence the clamping to the client area before the
            // change to screen coordinates.
            screen = CaretPoint();
            screen.y += lineHeight_;
            RECT client{};
            GetClientRect(window_, &client);
            screen.x = std::clamp<LONG>(screen.x, 0, client.right);
            screen.y = std::clamp<LONG>(screen.y, 0, client.bottom);
            ClientToScreen(window_, &screen);
        }
        const HMENU menu = CreatePopupMenu();
        if (!menu)
            return;
        for (const MenuItem& item : MenuItems) {
            if (item.SeparatorBefore)
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            // What can be done is settled as the menu opens, and asked again when WM_COMMAND
            // arrives.
            AppendMenuW(menu, MF_STRING | (CanAct(item.Id) ? MF_ENABLED : MF_GRAYED), item.Id, item.Text);
        }
        // The chosen item comes back as WM_COMMAND.
        TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, 0, window_, nullptr);
        DestroyMenu(menu);
    }

    // --- Painting -------------------------------------------------------------

    void Paint()
    {
        PAINTSTRUCT paint;
        const HDC screen = BeginPaint(window_, &paint);
        RECT client{};
        GetClientRect(window_, &client);
        // Drawn off screen first, so that a row never flickers.
        const HDC dc = CreateCompatibleDC(screen);
        // Made to match the screen, since a new memory context holds a monochrome bitmap. A
        // minimised window has an empty client area, hence at least one pixel each way.
        const HBITMAP bitmap = CreateCompatibleBitmap(screen, std::max<int>(client.right, 1),
                                                      std::max<int>(client.bottom, 1));
        const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        const HGDIOBJ oldFont = SelectObject(dc, font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(SYSTEM_FONT));
        FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
        const std::u16string_view text = model_.Text();
        const std::size_t selStart = model_.SelStart();
        const std::size_t selEnd = model_.SelEnd();
        const std::size_t rows = model_.Rows().size();
        // Starts at the top row and stops below the client area, so the cost depends on the window
        // and not on the text's length.
        for (std::size_t row = top_; row < rows; ++row) {
            const int y = Margin + static_cast<int>(row - top_) * lineHeight_;
            if (y >= client.bottom)
                break;
            const std::size_t textEnd = model_.RowTextEnd(row);
            // Clearing keeps the capacity, so later rows seldom allocate.
            glyphs_.clear();
            advances_.clear();
            // -1 means that nothing in the row is selected.
            int selLeft = -1;
            int selRight = -1;
            // The same walk places the caret and finds clicks. Its widths are handed to
            // ExtTextOutW as advances, so that what is drawn stands where a click looks for it.
            const int width = model_.WalkRow(row, textEnd, [&](std::size_t i, int x, int w, std::size_t length) {
                // A tab shows as a blank as wide as its stop.
                glyphs_.push_back(text[i] == u'\t' ? L' ' : static_cast<wchar_t>(text[i]));
                advances_.push_back(w);
                // ExtTextOutW wants an advance for each code unit: the pair's width stands at its
                // first half and 0 at its second.
                if (length == 2) {
                    glyphs_.push_back(static_cast<wchar_t>(text[i + 1]));
                    advances_.push_back(0);
                }
                if (i >= selStart && i < selEnd) {
                    if (selLeft < 0)
                        selLeft = x;
                    selRight = x + w;
                }
                return true;
            });
            // A selected line break shows as a blank's width.
            if (textEnd < model_.RowEnd(row) && textEnd >= selStart && textEnd < selEnd) {
                // An empty row, or one selected only at its break, starts its highlight at the end
                // of its text.
                if (selLeft < 0)
                    selLeft = width;
                selRight = width + model_.WidthOf(u' ');
            }
            const auto count = static_cast<UINT>(glyphs_.size());
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            ExtTextOutW(dc, Margin, y, 0, nullptr, glyphs_.data(), count, advances_.data());
            // The whole row is drawn again in the highlight colours but clipped to the selection,
            // so glyphs don't shift at its edges. The opaque rectangle also fills the line break's
            // blank, which has no glyph: pixels 30 to 50 of the row become 32 to 52 in the window.
            if (selLeft >= 0) {
                const RECT selected{Margin + selLeft, y, Margin + selRight, y + lineHeight_};
                SetBkMode(dc, OPAQUE);
                SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
                SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
                ExtTextOutW(dc, Margin, y, ETO_OPAQUE | ETO_CLIPPED, &selected, glyphs_.data(), count,
                            advances_.data());
            }
        }
        // Only the part that needs painting is copied to the screen.
        BitBlt(screen, paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right - paint.rcPaint.left,
               paint.rcPaint.bottom - paint.rcPaint.top, dc, paint.rcPaint.left, paint.rcPaint.top, SRCCOPY);
        // The bitmap has to leave the context before it can be deleted, so the old objects go back
        // in first.
        SelectObject(dc, oldFont);
        SelectObject(dc, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
        EndPaint(window_, &paint);
    }

    // --- Keys and the mouse -----------------------------------------------------

    bool KeyDown(WPARAM key)
    {
        // True tells Handle that the key is used up; on false it goes on to DefWindowProcW.
        const bool shift = KeyHeld(VK_SHIFT);
        const bool ctrl = KeyHeld(VK_CONTROL);
        // Ctrl with Alt is AltGr, which types characters.
        const bool command = ctrl && !KeyHeld(VK_MENU);
        const std::size_t caret = model_.Caret();
        const bool selected = model_.Anchor() != caret;
        switch (key) {
        case VK_LEFT:
            // A plain arrow drops the selection and stops at its edge, without a further step;
            // Right does the same at the other edge.
            if (selected && !shift)
                MoveTo(model_.SelStart(), false);
            else
                MoveTo(ctrl ? model_.PreviousWord(caret) : model_.Previous(caret), shift);
            return true;
        case VK_RIGHT:
            if (selected && !shift)
                MoveTo(model_.SelEnd(), false);
            else
                MoveTo(ctrl ? model_.NextWord(caret) : model_.Next(caret), shift);
            return true;
        case VK_UP: MoveRows(-1, shift); return true;
        case VK_DOWN: MoveRows(1, shift); return true;
        // A page is the number of whole rows shown, and the caret keeps its goal x as with Up and
        // Down.
        case VK_PRIOR: MoveRows(-static_cast<std::ptrdiff_t>(VisibleRows()), shift); return true;
        case VK_NEXT: MoveRows(static_cast<std::ptrdiff_t>(VisibleRows()), shift); return true;
        case VK_HOME:
            if (ctrl)
                MoveTo(0, shift);
            else
                Moved([&] { model_.ToRowStart(shift); });
            return true;
        case VK_END:
            if (ctrl)
                MoveTo(model_.Text().size(), shift);
            else
                Moved([&] { model_.ToRowEnd(shift); });
            return true;
        // The key also arrives as a character, 0x08 or with Ctrl 0x7F, which Char ignores; so one
        // press deletes once.
        case VK_BACK: Edit([&] { model_.DeleteBackward(ctrl); }); return true;
        case VK_DELETE:
            if (shift && !ctrl)
                Cut();
            else
                Edit([&] { model_.DeleteForward(ctrl); });
            return true;
        case VK_INSERT:
            if (ctrl && !shift)
                Copy();
            else if (shift && !ctrl)
                Paste();
            return true;
        case VK_TAB:
            if (ctrl) {
                // Typed on the key because Char passes over a tab while Ctrl is held. A plain Tab
                // that gets here returns false and is inserted by Char.
                Edit([this] { model_.ReplaceSelection(u"\t", EditKind::Typing); });
                return true;
            }
            return false;
        default: break;
        }
        if (!command)
            return false;
        // These keys also send control characters, such as 1 for Ctrl+A and 26 for Ctrl+Z, which
        // Char drops.
        switch (key) {
        case 'A': SelectAll(); return true;
        case 'C': Copy(); return true;
        case 'X': Cut(); return true;
        case 'V': Paste(); return true;
        case 'Z': Edit([&] { shift ? model_.Redo() : model_.Undo(); }); return true;
        case 'Y': Edit([this] { model_.Redo(); }); return true;
        default: return false;
        }
    }

    void Char(WPARAM ch)
    {
        if (ch == L'\r') {
            // Two code units in one edit, so one undo never splits the line break.
            Edit([this] { model_.ReplaceSelection(u"\r\n", EditKind::Typing); });
        } else if (ch == L'\t') {
            // Ctrl+Tab typed its tab on the key itself.
            if (!KeyHeld(VK_CONTROL))
                Edit([this] { model_.ReplaceSelection(u"\t", EditKind::Typing); });
        } else if (ch >= 0x20 && ch != 0x7F) {
            // A character beyond U+FFFF comes as two messages with one surrogate each. The second
            // follows on from the first, so as Typing they merge into one undo step.
            const char16_t typed = static_cast<char16_t>(ch);
            Edit([&] { model_.ReplaceSelection({&typed, 1}, EditKind::Typing); });
        }
    }

    void SetFont(HFONT font, bool redraw)
    {
        font_ = font;
        // Measuring the new font also wraps the text again, so the row count may change; the top
        // is clamped below for that.
        lineHeight_ = fontContext_.Select(font, model_);
        if (GetFocus() == window_) {
            // The caret's height is fixed when it is made, so a new line height needs a new caret.
            // It replaces the old one and starts hidden.
            CreateCaret(window_, nullptr, 1, lineHeight_);
            ShowCaret(window_);
        }
        top_ = std::min(top_, LastTop());
        UpdateScrollBar();
        UpdateCaret();
        if (redraw)
            InvalidateRect(window_, nullptr, FALSE);
    }

    HWND window_;
    // Borrowed from the sender of WM_SETFONT and not deleted here; null means the system font.
    HFONT font_ = nullptr;
    TextModel model_;
    FontContext fontContext_;
    int lineHeight_ = 1;
    std::size_t top_ = 0; // the first row shown
    int goalX_ = -1;      // where Up and Down aim, kept across rows
    // Set by a press of the left button, and cleared when the window loses the mouse capture.
    bool dragging_ = false;
    // Wheel movement that has not yet made a whole notch.
    int wheel_ = 0;
    // While an input method composes, UpdateCaret moves its window along.
    bool composing_ = false;
    std::wstring accessibleName_;
    std::wstring accessibleDescription_;
    // A row's characters and advances as they are drawn.
    std::vector<wchar_t> glyphs_;
    std::vector<INT> advances_;
};

LRESULT View::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        // Read as a multi-line edit control by the system's accessibility.
        SetWindowLongPtrW(window_, GWL_STYLE, GetWindowLongPtrW(window_, GWL_STYLE) | ES_MULTILINE);
        return 0;
    case WM_PAINT: Paint(); return 0;
    // Paint fills the whole client area itself, so erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SIZE:
        // Rows first: the clamp and the scroll bar below depend on their number. A change of
        // height alone keeps the rows, as the model ignores an equal width.
        model_.SetWrapWidth(ClientWidth() - 2 * Margin);
        top_ = std::min(top_, LastTop());
        UpdateScrollBar();
        ShowCaretRow();
        InvalidateRect(window_, nullptr, FALSE);
        return 0;
    case WM_SETFONT: SetFont(reinterpret_cast<HFONT>(wParam), LOWORD(lParam) != 0); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(font_);
    case WM_SETFOCUS:
        // A window makes its caret on getting the focus and destroys it on losing it. It is put in
        // place before it is shown, so that it doesn't flash elsewhere.
        CreateCaret(window_, nullptr, 1, lineHeight_);
        UpdateCaret();
        ShowCaret(window_);
        return 0;
    case WM_KILLFOCUS:
        HideCaret(window_);
        DestroyCaret();
        return 0;
    case WM_GETDLGCODE: {
        // DLGC_HASSETSEL tells a dialog that EM_SETSEL works here; it uses this to select the text
        // when Tab moves to the control.
        LRESULT code = DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL | DLGC_WANTALLKEYS;
        // Tab goes to the next control; Ctrl+Tab stays and types a tab.
        const auto* pending = reinterpret_cast<const MSG*>(lParam);
        // lParam is null when the dialog asks in general and not about one key.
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
    case WM_IME_CHAR: // a composed character, UTF-16 as WM_CHAR's
        // Returning here keeps DefWindowProcW from turning WM_IME_CHAR into a WM_CHAR, which would
        // insert the character twice.
        Char(wParam);
        return 0;
    case WM_IME_STARTCOMPOSITION:
        composing_ = true;
        // The default handling that follows opens the composition window, so its place is set
        // beforehand.
        PlaceComposition();
        break;
    case WM_IME_COMPOSITION: PlaceComposition(); break;
    case WM_IME_ENDCOMPOSITION: composing_ = false; break;
    case WM_CONTEXTMENU: {
        const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Both coordinates are -1 when the menu key or Shift+F10 asked for the menu.
        ContextMenu(at, at.x == -1 && at.y == -1);
        return 0;
    }
    case WM_COMMAND:
        // Zero in both means a menu item and not a control or an accelerator.
        if (HIWORD(wParam) == 0 && lParam == 0) {
            // The clipboard or the selection may have changed while the menu was open, so CanAct
            // is asked again before acting.
            for (const MenuItem& item : MenuItems)
                if (item.Id == LOWORD(wParam) && CanAct(item.Id))
                    Act(item.Id);
            return 0;
        }
        break;
    case WM_GETOBJECT:
        if (const LRESULT answer = AnswerGetObject(window_, wParam, lParam, accessibleName_.c_str(),
                                                   accessibleDescription_.c_str()))
            return answer;
        break;
    case WM_LBUTTONDOWN: {
        if (GetFocus() != window_)
            SetFocus(window_);
        const std::size_t place = PlaceAtPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        MoveTo(place, (wParam & MK_SHIFT) != 0);
        dragging_ = true;
        // Captured, so that a drag goes on when the pointer leaves the window.
        SetCapture(window_);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        const auto [start, end] = model_.WordAt(PlaceAtPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        // Anchor at the word's start and caret at its end, so that Shift with an arrow then
        // extends from the end.
        model_.Select(start, start);
        MoveTo(end, true);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (dragging_) {
            const int y = GET_Y_LPARAM(lParam);
            RECT client{};
            GetClientRect(window_, &client);
            // Scrolls before the place is looked up, so that the selection reaches the row that
            // has just come into view. Each mouse message outside the window moves one row.
            if (y < 0)
                ScrollBy(-1);
            else if (y >= client.bottom)
                ScrollBy(1);
            MoveTo(PlaceAtPoint(GET_X_LPARAM(lParam), y), true);
        }
        return 0;
    case WM_LBUTTONUP:
        // Releasing sends WM_CAPTURECHANGED, which clears dragging_; a capture taken by another
        // window ends the drag in the same way.
        if (dragging_)
            ReleaseCapture();
        return 0;
    case WM_CAPTURECHANGED: dragging_ = false; return 0;
    case WM_MOUSEWHEEL: {
        // Fine wheels send less than a notch's 120 at a time: three moves of 50 make 150, which
        // scrolls one notch and leaves 30. Turning forward is positive and scrolls up, hence the
        // minus below.
        wheel_ += GET_WHEEL_DELTA_WPARAM(wParam);
        const int notches = wheel_ / WHEEL_DELTA;
        wheel_ -= notches * WHEEL_DELTA;
        ScrollBy(-static_cast<std::ptrdiff_t>(notches) * WheelRows);
        return 0;
    }
    case WM_VSCROLL: {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        // The message carries the thumb's position in 16 bits only; asking for nTrackPos gives all
        // 32, which texts beyond 65535 rows need.
        info.fMask = SIF_TRACKPOS;
        GetScrollInfo(window_, SB_VERT, &info);
        const auto page = static_cast<std::ptrdiff_t>(VisibleRows());
        switch (LOWORD(wParam)) {
        case SB_LINEUP: ScrollBy(-1); break;
        case SB_LINEDOWN: ScrollBy(1); break;
        case SB_PAGEUP: ScrollBy(-page); break;
        case SB_PAGEDOWN: ScrollBy(page); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: ScrollTo(info.nTrackPos); break;
        case SB_TOP: ScrollTo(0); break;
        case SB_BOTTOM: ScrollTo(static_cast<std::ptrdiff_t>(LastTop())); break;
        default: break;
        }
        return 0;
    }
    case WM_SETTEXT: {
        const auto* in = reinterpret_cast<const char16_t*>(lParam);
        ReplaceAll(in ? std::u16string_view(in) : std::u16string_view());
        // ReplaceAll has just recorded a step; dropping it means that undo can't bring back the
        // text from before WM_SETTEXT.
        model_.ClearHistory();
        return TRUE;
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(std::min<std::size_t>(model_.Text().size(), INT_MAX));
    case WM_GETTEXT: {
        if (wParam == 0 || lParam == 0)
            return 0;
        // wParam counts the terminator: room for 5 gives 4 characters and a zero.
        const std::size_t length = std::min<std::size_t>(model_.Text().size(), wParam - 1);
        auto* out = reinterpret_cast<char16_t*>(lParam);
        std::copy_n(model_.Text().data(), length, out);
        out[length] = 0;
        return static_cast<LRESULT>(length);
    }
    case EM_GETSEL: {
        const auto start = static_cast<DWORD>(std::min<std::size_t>(model_.SelStart(), MAXDWORD));
        const auto end = static_cast<DWORD>(std::min<std::size_t>(model_.SelEnd(), MAXDWORD));
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = start;
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = end;
        // The pointers get the full positions, whereas each half of the answer stops at 65535.
        return MAKELRESULT(std::min<DWORD>(start, 0xFFFF), std::min<DWORD>(end, 0xFFFF));
    }
    case EM_GETLINECOUNT: return static_cast<LRESULT>(model_.Rows().size());
    case EM_GETFIRSTVISIBLELINE: return static_cast<LRESULT>(top_);
    case EM_LINEFROMCHAR: {
        // -1: the row where the selection starts.
        const std::size_t p = static_cast<int>(wParam) < 0 ? model_.SelStart() : wParam;
        // A position past the end counts as the end, and so gives the last row.
        return static_cast<LRESULT>(model_.RowOf(std::min(p, model_.Text().size())));
    }
    case EM_LINEINDEX: {
        // A negative index asks for the caret's row, and a row past the last answers -1.
        const std::size_t row = static_cast<int>(wParam) < 0 ? model_.CaretRow() : wParam;
        return row < model_.Rows().size() ? static_cast<LRESULT>(model_.Rows()[row]) : -1;
    }
    case EM_LINELENGTH: {
        const std::size_t size = model_.Text().size();
        if (static_cast<int>(wParam) < 0) {
            // The characters not selected on the rows the selection touches.
            const std::size_t first = model_.RowOf(model_.SelStart());
            const std::size_t last = model_.RowOf(model_.SelEnd());
            // One row from 0 to 10 with 3 to 7 selected gives 3 + (10 - 7) = 6. The minimum keeps
            // a selection that ends inside a line break from taking the difference below zero.
            return static_cast<LRESULT>(
                (model_.SelStart() - model_.Rows()[first])
                + (model_.RowTextEnd(last) - std::min(model_.SelEnd(), model_.RowTextEnd(last))));
        }
        const std::size_t row = model_.RowOf(std::min<std::size_t>(wParam, size));
        return static_cast<LRESULT>(model_.RowTextEnd(row) - model_.Rows()[row]);
    }
    case EM_GETLINE: {
        // The row's characters without its line break, unterminated; the
        // buffer's first word gives its room.
        auto* out = reinterpret_cast<char16_t*>(lParam);
        if (!out || wParam >= model_.Rows().size())
            return 0;
        // Read before the copy, which overwrites it.
        const std::size_t room = *reinterpret_cast<const WORD*>(out);
        const std::size_t start = model_.Rows()[wParam];
        const std::size_t length = std::min(model_.RowTextEnd(wParam) - start, room);
        std::copy_n(model_.Text().data() + start, length, out);
        return static_cast<LRESULT>(length);
    }
    case EM_POSFROMCHAR: {
        // The text's end has a place too, past its last character.
        if (wParam > model_.Text().size())
            return -1;
        const std::size_t row = model_.RowOf(wParam);
        const auto rows = static_cast<std::ptrdiff_t>(row) - static_cast<std::ptrdiff_t>(top_);
        const int x = Margin + model_.XOf(wParam, row);
        const int y = Margin + static_cast<int>(rows) * lineHeight_;
        // Narrowed through short, so that a place above or left of the client area keeps its sign
        // in its half of the answer.
        return MAKELRESULT(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y)));
    }
    case EM_CHARFROMPOS: {
        const std::size_t place = PlaceAtPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        // Position in the low word and row in the high one.
        return Words(place, model_.RowOf(place));
    }
    case EM_GETRECT:
        if (auto* rect = reinterpret_cast<RECT*>(lParam)) {
            GetClientRect(window_, rect);
            InflateRect(rect, -Margin, -Margin);
        }
        return 0;
    case EM_GETPASSWORDCHAR: return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(MAXDWORD >> 1);
    case EM_GETMARGINS: return MAKELRESULT(Margin, Margin);
    case EM_LINESCROLL: ScrollBy(static_cast<int>(lParam)); return TRUE;
    case EM_SCROLLCARET: ShowCaretRow(); return 0;
    case EM_SETSEL: {
        // Taken through int, so that -1 counts as negative however the sender widened it.
        const auto start = static_cast<std::ptrdiff_t>(static_cast<int>(wParam));
        const auto end = static_cast<std::ptrdiff_t>(static_cast<int>(lParam));
        if (start < 0) {
            // A negative start drops the selection and leaves the caret where it is.
            MoveTo(model_.Caret(), false);
        } else {
            // The start becomes the anchor and the end the caret, so 0 and -1 select everything.
            // The model pulls values past the text back to its end.
            model_.Select(static_cast<std::size_t>(start), model_.Caret());
            MoveTo(end < 0 ? model_.Text().size() : static_cast<std::size_t>(end), true);
        }
        return 0;
    }
    case EM_REPLACESEL: {
        const auto* in = reinterpret_cast<const char16_t*>(lParam);
        Edit([&] { model_.ReplaceSelection(in ? std::u16string_view(in) : std::u16string_view()); });
        return 0;
    }
    case EM_CANUNDO: return model_.CanUndo() ? TRUE : FALSE;
    case EM_CANREDO: return model_.CanRedo() ? TRUE : FALSE;
    case EM_UNDO:
    case WM_UNDO: {
        bool done = false;
        // Edit runs the change before it returns, so `done` is set by the time it is read. With
        // nothing to undo the view is merely refreshed.
        Edit([&] { done = model_.Undo(); });
        return done ? TRUE : FALSE;
    }
    case EM_REDO: {
        bool done = false;
        Edit([&] { done = model_.Redo(); });
        return done ? TRUE : FALSE;
    }
    case EM_EMPTYUNDOBUFFER: model_.ClearHistory(); return 0;
    case WM_COPY: Copy(); return 0;
    case WM_CUT: Cut(); return 0;
    case WM_PASTE: Paste(); return 0;
    case WM_CLEAR: Edit([this] { model_.ReplaceSelection({}); }); return 0;
    default: break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

// Null until ViewProc has stored the pointer, and again after WM_NCDESTROY. It reads the window's
// extra bytes, so it is meant for windows of this class.
View* ViewOf(HWND window) { return reinterpret_cast<View*>(GetWindowLongPtrW(window, 0)); }

LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        try {
            SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(new View(window)));
        } catch (...) {
            // An exception must not leave a window procedure; FALSE makes the window's creation
            // fail instead.
            return FALSE;
        }
    }
    View* view = ViewOf(window);
    if (message == WM_NCDESTROY) {
        // Cleared before the delete, so that a message sent later finds no view and takes the
        // default path.
        SetWindowLongPtrW(window, 0, 0);
        delete view;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // Some messages arrive before WM_NCCREATE, when there is no view. WM_NCCREATE itself also
    // needs the default handling, which stores the window's title.
    if (!view || message == WM_NCCREATE)
        return DefWindowProcW(window, message, wParam, lParam);
    try {
        return view->Handle(message, wParam, lParam);
    } catch (const std::exception& error) {
        // An edit without the memory it needs did not happen: the text is as
        // it was.
        ShowException(GetAncestor(window, GA_ROOT), error);
        return 0;
    }
}

} // namespace

bool RegisterTextViewClass(HINSTANCE instance)
{
    WNDCLASSEXW view{};
    view.cbSize = sizeof view;
    // Without this style a second click comes as another WM_LBUTTONDOWN, and words could not be
    // selected by a double click.
    view.style = CS_DBLCLKS;
    view.lpfnWndProc = ViewProc;
    // Room for the View's pointer at offset 0; Windows fills it with zeros, which ViewOf reads as
    // no view.
    view.cbWndExtra = sizeof(View*);
    view.hInstance = instance;
    view.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    view.lpszClassName = ClassName;
    return RegisterClassExW(&view) != 0;
}

std::u16string_view Text(HWND view)
{
    const View* v = ViewOf(view);
    // The view points into the model's buffer, so it holds only until the next edit or the
    // window's end.
    return v ? v->Text() : std::u16string_view();
}

void ReplaceAll(HWND view, std::u16string_view text)
{
    if (View* v = ViewOf(view))
        v->ReplaceAll(text);
}

void SetAccessibleName(HWND view, const wchar_t* name, const wchar_t* description)
{
    if (View* v = ViewOf(view))
        v->SetAccessibleName(name, description);
}

} // namespace Win::TextView
