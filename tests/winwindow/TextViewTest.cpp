// The Windows text area as a window: the edit control's messages through
// which screen readers read it, its accessible object, the right-click menu,
// Home and End on a wrapped row, and characters from an input method.
#include "winwindow/TextView.h"

#include <doctest/doctest.h>

#include <commctrl.h>
#include <imm.h>
#include <oleacc.h>
#include <richedit.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr wchar_t HostClass[] = L"KorvanoteTextViewTestHost";

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// A shown window holding a text area of `width` by `height` pixels, with the
// focus.
class Fixture {
public:
    // The host's size includes its caption and borders, so the extra 100 pixels each way leave the
    // view unclipped in the client area. Each step needs the one before: classes, host, child,
    // font, then focus.
    explicit Fixture(int width = 400, int height = 300)
    {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        // Window classes last for the whole process and a second registration of the same name
        // fails, so the first fixture registers both and later ones reuse the answer. It reports
        // the text view's class; a missing host class shows as a null `host_`.
        static const bool registered = [instance] {
            WNDCLASSEXW host{};
            host.cbSize = sizeof host;
            host.lpfnWndProc = HostProc;
            host.hInstance = instance;
            host.lpszClassName = HostClass;
            RegisterClassExW(&host);
            return Win::TextView::RegisterTextViewClass(instance);
        }();
        REQUIRE(registered);
        host_ = CreateWindowExW(0, HostClass, L"H\u00f4te", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, width + 100,
                                height + 100, nullptr, nullptr, instance, nullptr);
        REQUIRE(host_);
        view = CreateWindowExW(0, Win::TextView::ClassName, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, width,
                               height, host_, nullptr, instance, nullptr);
        REQUIRE(view);
        // Row breaks and character places depend on the font, so it is set before a test measures
        // anything. A stock font needs no deleting.
        SendMessageW(view, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        SetForegroundWindow(host_);
        SetFocus(view);
        Pump();
    }
    // Destroying the host destroys its child too, so `view` needs no call of its own.
    ~Fixture() { DestroyWindow(host_); }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    // The view belongs to this thread, so its window procedure runs inside the call, past the
    // message queue, and its effects can be checked as soon as this returns.
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return SendMessageW(view, message, wParam, lParam);
    }
    void SetText(const std::u16string& text) const { Send(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())); }
    std::u16string Text() const { return std::u16string(Win::TextView::Text(view)); }
    void Select(std::size_t start, std::size_t end) const { Send(EM_SETSEL, start, static_cast<LPARAM>(end)); }
    std::pair<DWORD, DWORD> Selection() const
    {
        DWORD start = 0;
        DWORD end = 0;
        // The message's return value packs both ends into 16 bits each; the two pointers receive
        // them in full.
        Send(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        return {start, end};
    }
    std::u16string Line(std::size_t line) const
    {
        std::u16string buffer(256, u'\0');
        // EM_GETLINE reads the buffer's capacity from its first character and writes no
        // terminator. The count it returns sets the final length, so a line that doesn't exist
        // comes back as an empty string.
        buffer[0] = static_cast<char16_t>(buffer.size());
        const auto length = static_cast<std::size_t>(Send(EM_GETLINE, line, reinterpret_cast<LPARAM>(buffer.data())));
        buffer.resize(length);
        return buffer;
    }
    POINT PosFromChar(std::size_t p) const
    {
        const auto answer = static_cast<DWORD>(Send(EM_POSFROMCHAR, p));
        // Going through short keeps the sign of a place scrolled out of sight: a y of -13 arrives
        // as FFF3 and would otherwise read as 65523. The -1 for an offset past the text would
        // become (-1, -1) here, so that case is tested on the raw answer.
        return {static_cast<short>(LOWORD(answer)), static_cast<short>(HIWORD(answer))};
    }
    // Sent straight to the view, the key never meets TranslateMessage, so no WM_CHAR follows it.
    void Key(WPARAM key) const { Send(WM_KEYDOWN, key, 1); }

    // Handles what is already queued and returns without waiting for more.
    static void Pump()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    HWND view = nullptr;

private:
    HWND host_ = nullptr;
};

// An empty `text` leaves the clipboard with no text format at all, which is how the menu test gets
// nothing to paste.
void PutClipboard(HWND owner, const std::u16string& text)
{
    REQUIRE(OpenClipboard(owner));
    EmptyClipboard();
    if (!text.empty()) {
        // The clipboard takes only movable memory, and CF_UNICODETEXT ends at a null, hence the
        // one extra character.
        const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
        auto* out = static_cast<char16_t*>(GlobalLock(memory));
        std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
        GlobalUnlock(memory);
        // From here the system owns the memory, so it is not freed.
        SetClipboardData(CF_UNICODETEXT, memory);
    }
    CloseClipboard();
}

std::u16string Clipboard(HWND owner)
{
    std::u16string text;
    REQUIRE(OpenClipboard(owner));
    // The handle stays the clipboard's: its text is copied before the clipboard closes, and it is
    // unlocked but not freed. Without Unicode text the result is empty.
    if (const HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
        text = static_cast<const char16_t*>(GlobalLock(memory));
        GlobalUnlock(memory);
    }
    CloseClipboard();
    return text;
}

} // namespace

TEST_CASE("the edit messages give the lines, the selection and the places of a text")
{
    Fixture f;
    // Lines "un", "deux", "", "trois", each after a CR LF.
    const std::u16string text = u"un\r\ndeux\r\n\r\ntrois";
    f.SetText(text);
    CHECK(f.Send(WM_GETTEXTLENGTH) == static_cast<LRESULT>(text.size()));
    CHECK(f.Send(EM_GETLINECOUNT) == 4);
    CHECK(f.Send(EM_GETFIRSTVISIBLELINE) == 0);
    struct Line {
        const char* name;
        std::size_t index;
        std::u16string text;
    };
    // Each index is the previous one plus that line's length and 2 for its CR LF: 0 + 2 + 2 = 4, 4
    // + 4 + 2 = 10, 10 + 0 + 2 = 12.
    const Line lines[] = {{"first", 0, u"un"}, {"second", 4, u"deux"}, {"empty", 10, u""}, {"last", 12, u"trois"}};
    int previousY = -1;
    for (std::size_t line = 0; line < std::size(lines); ++line) {
        const Line& l = lines[line];
        CAPTURE(l.name);
        CHECK(f.Send(EM_LINEINDEX, line) == static_cast<LRESULT>(l.index));
        CHECK(f.Line(line) == l.text);
        // EM_LINELENGTH takes a character's offset, not a line number, and leaves out the CR LF.
        CHECK(f.Send(EM_LINELENGTH, l.index) == static_cast<LRESULT>(l.text.size()));
        CHECK(f.Send(EM_LINEFROMCHAR, l.index) == static_cast<LRESULT>(line));
        // The offset just after a line's last character, before its CR, still belongs to that
        // line.
        CHECK(f.Send(EM_LINEFROMCHAR, l.index + l.text.size()) == static_cast<LRESULT>(line));
        // Each line lower than the one before, starting at the same x.
        const POINT start = f.PosFromChar(l.index);
        CHECK(start.x == f.PosFromChar(0).x);
        CHECK(start.y > previousY);
        previousY = start.y;
        // A point on a character gives the character and its line back.
        if (!l.text.empty()) {
            const POINT second = f.PosFromChar(l.index + 1);
            // One pixel in from the character's top left corner, so that the point lies on it and
            // not on the edge it shares with its neighbour.
            const POINT inside{second.x + 1, second.y + 1};
            // The answer holds the character in its low word and the line in its high word: for
            // the "e" of "deux", 5 and 1.
            CHECK(f.Send(EM_CHARFROMPOS, 0, MAKELPARAM(inside.x, inside.y)) == MAKELRESULT(l.index + 1, line));
            CHECK(second.x > start.x);
        }
    }
    CHECK(f.Send(EM_LINEINDEX, 4) == -1);
    CHECK(f.Line(4).empty());
    CHECK(f.PosFromChar(text.size()).x > f.PosFromChar(12).x);
    // Offset 17, the end of the text, still has a place, just after the last character; 18 has
    // none.
    CHECK(f.Send(EM_POSFROMCHAR, text.size() + 1) == -1);

    // -1 stands for the caret's line, or the lines the selection touches.
    f.Select(5, 7); // "eu" in "deux"
    CHECK(f.Selection() == std::pair<DWORD, DWORD>{5, 7});
    CHECK(f.Send(EM_LINEFROMCHAR, static_cast<WPARAM>(-1)) == 1);
    CHECK(f.Send(EM_LINEINDEX, static_cast<WPARAM>(-1)) == 4);
    // With -1 the message counts what the selection leaves out of the lines it touches: the 4
    // characters of "deux" less the 2 selected.
    CHECK(f.Send(EM_LINELENGTH, static_cast<WPARAM>(-1)) == 2);
    f.Select(1, 13); // from "n" to "t": "u" and "rois" stay
    CHECK(f.Send(EM_LINELENGTH, static_cast<WPARAM>(-1)) == 1 + 4);

    std::u16string all(64, u'\0');
    CHECK(f.Send(WM_GETTEXT, all.size(), reinterpret_cast<LPARAM>(all.data())) == static_cast<LRESULT>(text.size()));
    // `all` still has its 64 characters, so the comparison goes through c_str() to stop at the
    // terminator.
    CHECK(all.c_str() == text);
}

TEST_CASE("the lines of a wrapped text are its rows, and scrolling shows in the first visible line")
{
    Fixture f(120, 60);
    std::u16string text;
    // Sixty words of five characters, spaces included, and no line break: every line counted below
    // comes from wrapping.
    for (int i = 0; i < 60; ++i)
        text += u"mot" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u" ";
    f.SetText(text);
    const auto count = static_cast<std::size_t>(f.Send(EM_GETLINECOUNT));
    REQUIRE(count > 4);
    std::u16string joined;
    for (std::size_t line = 0; line < count; ++line) {
        CAPTURE(line);
        const auto index = static_cast<std::size_t>(f.Send(EM_LINEINDEX, line));
        // Each row must start exactly where the rows before it end, so no character, not even a
        // space at a wrap, is lost or counted twice.
        CHECK(index == joined.size());
        // An offset on the border of two rows counts as the start of the later one.
        CHECK(f.Send(EM_LINEFROMCHAR, index) == static_cast<LRESULT>(line));
        joined += f.Line(line);
    }
    CHECK(joined == text);
    f.Send(EM_LINESCROLL, 0, 2);
    CHECK(f.Send(EM_GETFIRSTVISIBLELINE) == 2);
    // A place scrolled out of sight lies above the client area.
    CHECK(f.PosFromChar(0).y < 0);
}

TEST_CASE("screen readers read the text area as a named, multi-line edit control")
{
    // SUCCEEDED also accepts S_FALSE, given when COM was already started on this thread; that too
    // must be matched by CoUninitialize. The inner block makes the fixture end before that call.
    REQUIRE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        Fixture f;
        Win::TextView::SetAccessibleName(f.view, L"Texte", L"Le texte \u00e0 chiffrer.");
        const std::u16string text = u"Premi\u00e8re ligne\r\ndeuxi\u00e8me";
        f.SetText(text);
        IAccessible* object = nullptr;
        MESSAGE("afw " << AccessibleObjectFromWindow(f.view, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                                     reinterpret_cast<void**>(&object)));
        REQUIRE(SUCCEEDED(AccessibleObjectFromWindow(f.view, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                                     reinterpret_cast<void**>(&object))));
        REQUIRE(object);
        // CHILDID_SELF asks about the object itself and not one of its children.
        VARIANT self{};
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        VARIANT role{};
        CHECK(SUCCEEDED(object->get_accRole(self, &role)));
        CHECK(role.vt == VT_I4);
        CHECK(role.lVal == ROLE_SYSTEM_TEXT);
        // The three getters share one signature, so a pointer to member picks between them. The
        // caller owns the returned string and frees it; a failed call or a null string reads as
        // empty, and SysFreeString accepts null.
        const auto read = [&](auto getter) {
            BSTR got = nullptr;
            std::u16string value;
            if (SUCCEEDED((object->*getter)(self, &got)) && got)
                value.assign(reinterpret_cast<const char16_t*>(got), SysStringLen(got));
            SysFreeString(got);
            return value;
        };
        CHECK(read(&IAccessible::get_accValue) == text);
        CHECK(read(&IAccessible::get_accName) == u"Texte");
        CHECK(read(&IAccessible::get_accDescription) == u"Le texte \u00e0 chiffrer.");
        object->Release();
    }
    CoUninitialize();
}

namespace {

struct MenuEntry {
    std::u16string Text;
    UINT Id;
    bool Enabled;
};

// The menu as it opened: the view's own messages are watched for the menu
// that it shows, which is then closed.
std::vector<MenuEntry> OpenMenu(const Fixture& f, LPARAM at)
{
    // A subclass procedure is a plain function pointer, so the lambda can't capture; it reaches
    // the local `entries` through this static pointer, which is cleared before `entries` goes.
    static std::vector<MenuEntry>* seen = nullptr;
    std::vector<MenuEntry> entries;
    seen = &entries;
    const auto watch = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) -> LRESULT {
        // Sent just before the menu appears, with the menu's handle in wParam.
        if (message == WM_INITMENUPOPUP && seen) {
            const auto menu = reinterpret_cast<HMENU>(wParam);
            for (int i = 0; i < GetMenuItemCount(menu); ++i) {
                wchar_t text[64]{};
                // Made anew for each item, because the call overwrites `cch`, the buffer's
                // capacity, with the length of the text it found. TRUE below makes `i` a position,
                // not an identifier.
                MENUITEMINFOW info{};
                info.cbSize = sizeof info;
                info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
                info.dwTypeData = text;
                info.cch = static_cast<UINT>(std::size(text));
                GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
                // Separators are left out so that the entries line up with `MenuTexts` and the
                // `enabled` lists.
                if (info.fType & MFT_SEPARATOR)
                    continue;
                seen->push_back({reinterpret_cast<const char16_t*>(text), info.wID, !(info.fState & MFS_GRAYED)});
            }
            // Ends the menu's own message loop; without it the WM_CONTEXTMENU call below would
            // wait for somebody to choose.
            EndMenu();
        }
        return DefSubclassProc(window, message, wParam, lParam);
    };
    SetWindowSubclass(f.view, watch, 1, 0);
    // Returns once the menu has closed, with `entries` filled. `at` is in screen coordinates, and
    // (-1, -1) means the menu was asked for from the keyboard.
    f.Send(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(f.view), at);
    RemoveWindowSubclass(f.view, watch, 1);
    seen = nullptr;
    return entries;
}

const std::u16string MenuTexts[] = {u"Annuler",   u"R\u00e9tablir",         u"Couper", u"Copier", u"Coller",
                                    u"Supprimer", u"S\u00e9lectionner tout"};

// Chooses the item of that text, as the menu does.
void Choose(const Fixture& f, const std::u16string& text)
{
    for (const MenuEntry& entry : OpenMenu(f, MAKELPARAM(-1, -1)))
        if (entry.Text == text) {
            // OpenMenu closes the menu without choosing, so the command is sent here. `Enabled` is
            // not looked at: a greyed item's command would be sent too.
            f.Send(WM_COMMAND, MAKEWPARAM(entry.Id, 0), 0);
            return;
        }
    FAIL("no item " << std::string(text.begin(), text.end()));
}

} // namespace

TEST_CASE("the right-click menu: its items greyed where they cannot act")
{
    struct Case {
        const char* name;
        std::u16string text;
        std::pair<std::size_t, std::size_t> selection;
        bool typed;
        std::u16string clipboard;
        // Annuler, Rétablir, Couper, Copier, Coller, Supprimer, Sélectionner tout
        std::vector<bool> enabled;
    };
    // Annuler is on only after typing, so setting a text must leave nothing to undo. Sélectionner
    // tout is off when the text is empty or already wholly selected: {0, 7} covers all of "abc
    // def", {0, 3} does not.
    const Case cases[] = {
        {"empty, nothing to paste", u"", {0, 0}, false, u"", {false, false, false, false, false, false, false}},
        {"a text, the caret inside", u"abc def", {2, 2}, false, u"", {false, false, false, false, false, false, true}},
        {"a word selected, text to paste",
         u"abc def",
         {0, 3},
         false,
         u"x",
         {false, false, true, true, true, true, true}},
        {"all selected", u"abc def", {0, 7}, false, u"", {false, false, true, true, false, true, false}},
        {"after typing", u"abc", {3, 3}, true, u"", {true, false, false, false, false, false, true}},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        // A new view for each case, so no undo history carries over.
        Fixture f;
        f.SetText(c.text);
        f.Select(c.selection.first, c.selection.second);
        // Set even when empty: the clipboard outlives the fixture, and the "x" of one case would
        // turn Coller on in the next.
        PutClipboard(f.view, c.clipboard);
        if (c.typed) {
            f.Send(WM_CHAR, L'!', 1);
            // Moving the caret after typing must not take the undo away.
            f.Send(WM_KEYDOWN, VK_LEFT, 1);
        }
        for (const LPARAM at : {MAKELPARAM(-1, -1), MAKELPARAM(20, 20)}) {
            const std::vector<MenuEntry> menu = OpenMenu(f, at);
            // Stops the test on a wrong count, since the loop below indexes `MenuTexts` and
            // `enabled` by the menu's positions.
            REQUIRE(menu.size() == std::size(MenuTexts));
            for (std::size_t i = 0; i < menu.size(); ++i) {
                CAPTURE(i);
                CHECK(menu[i].Text == MenuTexts[i]);
                CHECK(menu[i].Enabled == c.enabled[i]);
            }
        }
    }
}

TEST_CASE("the right-click menu's items act as their keys: exact paste, one step of undo each")
{
    Fixture f;
    f.SetText(u"un deux trois");
    Choose(f, u"S\u00e9lectionner tout");
    CHECK(f.Selection() == std::pair<DWORD, DWORD>{0, 13});

    f.Select(3, 7);
    Choose(f, u"Copier");
    CHECK(Clipboard(f.view) == u"deux");
    Choose(f, u"Couper");
    CHECK(f.Text() == u"un  trois");
    CHECK(Clipboard(f.view) == u"deux");

    // Line breaks of every kind go in as they are.
    PutClipboard(f.view, u"a\rb\nc\r\nd");
    // The cut left the caret at 3, between the two spaces, and the paste goes in there.
    Choose(f, u"Coller");
    CHECK(f.Text() == u"un a\rb\nc\r\nd trois");
    Choose(f, u"Annuler");
    // One undo takes back the whole paste and leaves the earlier cut in place.
    CHECK(f.Text() == u"un  trois");
    Choose(f, u"R\u00e9tablir");
    CHECK(f.Text() == u"un a\rb\nc\r\nd trois");

    f.Select(0, 3);
    Choose(f, u"Supprimer");
    CHECK(f.Text() == u"a\rb\nc\r\nd trois");
    // Supprimer removed "un " but left the clipboard alone, unlike Couper.
    CHECK(Clipboard(f.view) == u"a\rb\nc\r\nd");
    Choose(f, u"Annuler");
    CHECK(f.Text() == u"un a\rb\nc\r\nd trois");
}

TEST_CASE("End on a wrapped row goes past its last character and the caret stays on that row")
{
    Fixture f(120, 200);
    f.SetText(u"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz");
    // With no space to break at, the letters wrap mid-word. This offset is both the end of the
    // first row and the start of the second.
    const auto second = static_cast<std::size_t>(f.Send(EM_LINEINDEX, 1));
    REQUIRE(second > 1);
    const POINT firstRow = f.PosFromChar(0);
    f.Select(1, 1);
    f.Key(VK_END);
    CHECK(f.Selection() == std::pair<DWORD, DWORD>(second, second));
    POINT caret{};
    // The selection can't tell which of the two rows the caret is on, as both give the same
    // offset; only the caret's drawn place can.
    REQUIRE(GetCaretPos(&caret));
    CHECK(caret.y == firstRow.y);
    CHECK(caret.x > f.PosFromChar(second - 1).x);
    // Home from there goes to the start of that row, not the next.
    f.Key(VK_HOME);
    // Had the caret counted as being on the second row, Home would have stayed at `second`.
    CHECK(f.Selection() == std::pair<DWORD, DWORD>(0, 0));
    // From the start of the next row, End goes to that row's end.
    f.Select(second, second);
    f.Key(VK_END);
    const auto third = static_cast<std::size_t>(f.Send(EM_LINEINDEX, 2));
    CHECK(f.Selection() == std::pair<DWORD, DWORD>(third, third));
    REQUIRE(GetCaretPos(&caret));
    // `second` itself is placed on the second row, so its y is that row's height in the view.
    CHECK(caret.y == f.PosFromChar(second).y);
}

TEST_CASE("an input method composes at the caret, and its characters are typed")
{
    Fixture f;
    f.SetText(u"ab\r\ncd");
    f.Select(5, 5);
    f.Send(WM_IME_STARTCOMPOSITION);
    // Without an input method there may be no context; only the place of the composition window
    // then goes unchecked.
    if (const HIMC context = ImmGetContext(f.view)) {
        COMPOSITIONFORM form{};
        CHECK(ImmGetCompositionWindow(context, &form));
        // CFS_POINT gives the place in client coordinates, the same as PosFromChar.
        CHECK(form.dwStyle == CFS_POINT);
        const POINT caret = f.PosFromChar(5);
        CHECK(form.ptCurrentPos.x == caret.x);
        CHECK(form.ptCurrentPos.y == caret.y);
        ImmReleaseContext(f.view, context);
    } else {
        MESSAGE("no input method context here");
    }
    // Composed characters, a surrogate pair among them, are typed text.
    for (const char16_t c : std::u16string(u"\u65e5\u672c\U0001F600"))
        f.Send(WM_IME_CHAR, c, 1);
    f.Send(WM_IME_ENDCOMPOSITION);
    CHECK(f.Text() == u"ab\r\nc\u65e5\u672c\U0001F600d");
    // The caret moves from 5 by four UTF-16 units: two characters of one unit and a surrogate pair
    // of two.
    CHECK(f.Selection() == std::pair<DWORD, DWORD>{9, 9});
    // One undo removes all that was composed, though it came as four messages.
    f.Send(EM_UNDO);
    CHECK(f.Text() == u"ab\r\ncd");
}
