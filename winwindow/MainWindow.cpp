/*
 * Runs the native Win32 main window: it creates the controls, scales them to the DPI and turns
 * window messages into calls on the App functions. RegisterClasses has to succeed before Create,
 * which builds the window and its pictures and then loads the settings; Show comes after. Keyboard
 * messages are meant to pass through PreTranslateMessage before dispatch, and dispatched ones
 * reach HandleMessage through the form pointer stored in the window. Both cipher buttons end in
 * RunCommand. WM_CLOSE only hides the window and ends the loop; the destructor saves the settings
 * while the window still exists, then frees everything.
 */
#include "winwindow/MainWindow.h"

#include "app/Command.h"
#include "app/Fingerprint.h"
#include "app/Help.h"
#include "app/Keys.h"
#include "app/Settings.h"
#include "base/SecureBytes.h"
#include "cipher/Cipher.h"
#include "winwindow/ExecutablePath.h"
#include "winwindow/IniFile.h"
#include "winwindow/MessageBox.h"
#include "winwindow/ResourceIds.h"
#include "winwindow/TextControls.h"
#include "winwindow/TextView.h"
#include "winwindow/Wintop.h"

#include <commctrl.h>
#include <richedit.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

// Points at the first form made without owning it; Create sets it and the destructor clears it.
TForm1* Form1 = nullptr;
// The live topmost state: LoadSettings fills it, F12 flips it, FormShow applies it and
// SaveSettings writes it back.
bool StayOnTop = false;

namespace {

constexpr wchar_t FormClass[] = L"TForm1";
constexpr wchar_t PanelClass[] = L"TPanel";
constexpr wchar_t Caption[] = L"Korvanote v250";

// The window description, in pixels at 96 dots per inch.
struct Place {
    int Left, Top, Width, Height;
};
constexpr Place DesignBounds{841, 138, 493, 537};
constexpr int PanelHeight = 41;
constexpr Place Label1Place{8, 21, 21, 13};
// The key box leaves room at its right end for the key's fingerprint and
// the eye that shows the key.
constexpr Place MdpPlace{32, 13, 113, 21};
// The row is packed tightly: the key box ends at 32 + 113 = 145, this square covers 148 to 164,
// the eye button 167 to 191, and the first command button starts at 200. Widening one of them
// means moving its neighbours.
constexpr Place FingerprintPlace{148, 15, 16, 16};
constexpr Place ShowKeyPlace{167, 13, 24, 21};
constexpr Place Button1Place{200, 9, 75, 25};
constexpr Place Button2Place{291, 9, 75, 25};
constexpr Place Button3Place{383, 9, 75, 25};
constexpr wchar_t FontName[] = L"MS Sans Serif";
// A negative height asks for that character height, without the internal leading; a positive one
// would mean the cell height and give smaller letters.
constexpr int FontHeight = -11;
constexpr UINT DesignDpi = USER_DEFAULT_SCREEN_DPI;

// Control ids; 1 and 2 are the dialog manager's OK and Cancel.
enum ControlId : int {
    Memo1Id = 101,
    Panel1Id,
    Label1Id,
    MdpId,
    Button1Id,
    Button2Id,
    Button3Id,
    FingerprintId,
    ShowKeyId
};

// The fingerprint's picture, in pixels of its 16 x 16 square at 96 dots per
// inch: cells of 3 x 3, the grid centred, a one-pixel frame in the colour.
constexpr int FingerprintSize = 16;
constexpr int FingerprintCell = 3;
constexpr COLORREF FingerprintBackground = RGB(0xF4, 0xF4, 0xF4);
constexpr wchar_t KeyMask = L'#';

// Converts design pixels to pixels at the given DPI, rounded to the nearest: 25 at 120 dpi is
// 31.25 and gives 31. A negative font height keeps its sign.
int Scale(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), static_cast<int>(DesignDpi)); }

// Windows 10's per-window DPI where there is one, the system's otherwise.
UINT DpiOf(HWND window)
{
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    // Looked up at run time, once, because a direct import would keep the program from starting
    // where user32.dll lacks the function.
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow) {
        if (const UINT dpi = getDpiForWindow(window))
            return dpi;
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : DesignDpi;
}

// The high bit of the state marks a key that is down, which makes the SHORT negative. GetKeyState
// matches the message being handled, not the keyboard at this very instant.
bool KeyHeld(int key) { return GetKeyState(key) < 0; }

// Both character types are 16 bits wide on Windows, so the units are copied one for one, surrogate
// pairs included.
std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// Shows the wait cursor for the lifetime of the object and puts the previous one back on every way
// out, an exception included. With busy false it does nothing. A copy would restore the cursor
// twice, hence the deleted operations.
class BusyCursor {
public:
    explicit BusyCursor(bool busy)
        : previous_(busy ? SetCursor(LoadCursorW(nullptr, IDC_WAIT)) : nullptr)
        , busy_(busy)
    {}
    ~BusyCursor()
    {
        if (busy_)
            SetCursor(previous_);
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    HCURSOR previous_;
    bool busy_;
};

// The window as the settings see it: its outer rectangle and the screens.
class WindowPlace final : public App::WindowPlace {
public:
    explicit WindowPlace(HWND window)
        : window_(window)
    {}
    // The bounds the window has, or would have again once restored when it
    // is minimised or maximised: a minimised window's own rectangle is a
    // title bar at -32000, -32000.
    App::Rect Bounds() const override
    {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        RECT r{};
        if (GetWindowPlacement(window_, &placement)) {
            r = placement.rcNormalPosition;
            // The placement is in workspace coordinates: from the corner of
            // the work area (without the taskbar), not of the screen.
            MONITORINFO info{};
            info.cbSize = sizeof info;
            // With a 60-pixel taskbar docked on the left, a workspace left of 100 becomes 160 on
            // the screen. With the taskbar at the bottom both offsets are 0.
            if (GetMonitorInfoW(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &info))
                OffsetRect(&r, info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top);
        } else {
            GetWindowRect(window_, &r);
        }
        return {r.left, r.top, r.right - r.left, r.bottom - r.top};
    }
    void SetBounds(const App::Rect& b) override
    {
        SetWindowPos(window_, nullptr, b.Left, b.Top, b.Width, b.Height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    App::Size Smallest() const override { return {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)}; }
    App::Rect PrimaryScreen() const override
    {
        // The primary monitor's top left corner is the origin of screen coordinates by definition,
        // so only its size is queried.
        return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    App::Size Desktop() const override
    {
        // The size of the rectangle around all monitors. Its corner is not given here and can be
        // negative when a monitor stands left of or above the primary one.
        return {GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    }
    // Each monitor's work area (without the taskbar).
    std::vector<App::Rect> Screens() const override
    {
        std::vector<App::Rect> screens;
        // The callback can't capture anything, so the vector travels through the LPARAM. The call
        // is synchronous, which keeps the pointer to the local vector valid.
        EnumDisplayMonitors(
            nullptr, nullptr,
            [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
                MONITORINFO info{};
                info.cbSize = sizeof info;
                if (GetMonitorInfoW(monitor, &info)) {
                    const RECT& r = info.rcWork;
                    reinterpret_cast<std::vector<App::Rect>*>(data)->push_back(
                        {r.left, r.top, r.right - r.left, r.bottom - r.top});
                }
                // Going on even when one monitor gives no information lets the others still be
                // listed.
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&screens));
        // Callers can count on at least one rectangle, even when the enumeration yields none.
        if (screens.empty())
            screens.push_back(PrimaryScreen());
        return screens;
    }

private:
    HWND window_;
};

std::u16string SettingsPath() { return App::SettingsPathFor(Win::ExecutablePath()); }

// The panel: a raised frame around its controls, whose notifications it
// hands to the window.
LRESULT CALLBACK PanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Controls send their notifications to their direct parent, which is the panel. Without this
    // forwarding the form would see neither the button clicks nor the key box's changes, nor would
    // it draw the fingerprint.
    switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM: return SendMessageW(GetParent(panel), message, wParam, lParam);
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(panel, &paint);
        RECT r{};
        GetClientRect(panel, &r);
        DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
        EndPaint(panel, &paint);
        return 0;
    }
    // The raised edge runs along the rim, so a new size needs a full repaint; otherwise the old
    // right edge would stay visible inside a widened panel.
    case WM_SIZE: InvalidateRect(panel, nullptr, TRUE); break;
    default: break;
    }
    return DefWindowProcW(panel, message, wParam, lParam);
}

// Takes 0xRRGGBB, whereas a COLORREF holds red in its lowest byte: 0x112233 becomes 0x00332211.
COLORREF ToColorRef(std::uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

void FillBox(HDC dc, int left, int top, int right, int bottom, COLORREF colour)
{
    const HBRUSH brush = CreateSolidBrush(colour);
    // FillRect leaves out the right and bottom edges, so boxes that share an edge value touch
    // without overlapping.
    const RECT r{left, top, right, bottom};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// The picture of the fingerprint (as in the Linux window), drawn in `area`
// whatever its size.
void DrawFingerprint(HDC dc, const RECT& area, const App::Fingerprint& print)
{
    const int size = area.right - area.left;
    // Edges are scaled from the picture's origin instead of scaling a cell width, so rounding
    // leaves no gaps between neighbours. In an area 20 pixels wide, design edges 4 and 7 land on 5
    // and 9, and the next cell starts at 9 again.
    const auto at = [size](int design) { return MulDiv(design, size, FingerprintSize); };
    FillBox(dc, area.left, area.top, area.right, area.bottom, FingerprintBackground);
    const COLORREF colour = ToColorRef(print.Colour);
    constexpr int left = (FingerprintSize - App::Fingerprint::Columns * FingerprintCell) / 2;
    constexpr int top = (FingerprintSize - App::Fingerprint::Rows * FingerprintCell) / 2;
    for (int row = 0; row < App::Fingerprint::Rows; ++row) {
        for (int column = 0; column < App::Fingerprint::Columns; ++column) {
            if (!print.Cell(row, column))
                continue;
            const int x = left + column * FingerprintCell;
            const int y = top + row * FingerprintCell;
            FillBox(dc, area.left + at(x), area.top + at(y), area.left + at(x + FingerprintCell),
                    area.top + at(y + FingerprintCell), colour);
        }
    }
    const HBRUSH frame = CreateSolidBrush(colour);
    const RECT outline{area.left, area.top, area.left + at(FingerprintSize), area.top + at(FingerprintSize)};
    FrameRect(dc, &outline, frame);
    DeleteObject(frame);
}

// An eye, crossed out while the key is masked, on the buttons' face colour.
HBITMAP EyePicture(int width, int height, UINT dpi, bool crossed)
{
    const HDC screen = GetDC(nullptr);
    const HDC dc = CreateCompatibleDC(screen);
    // Made from the screen's DC because a new memory DC starts with a monochrome bitmap, and a
    // bitmap compatible with that would have no colours.
    const HBITMAP picture = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    if (!dc || !picture) {
        if (dc)
            DeleteDC(dc);
        if (picture)
            DeleteObject(picture);
        // A null result means no picture; otherwise the caller owns the bitmap and has to delete
        // it.
        return nullptr;
    }
    const HGDIOBJ before = SelectObject(dc, picture);
    FillBox(dc, 0, 0, width, height, GetSysColor(COLOR_BTNFACE));
    const COLORREF ink = GetSysColor(COLOR_BTNTEXT);
    const HPEN pen = CreatePen(PS_SOLID, std::max(1, Scale(1, dpi)), ink);
    const HBRUSH pupil = CreateSolidBrush(ink);
    const HGDIOBJ oldPen = SelectObject(dc, pen);
    // The empty brush leaves the eye's outline unfilled; the pupil is then filled with the ink
    // colour.
    const HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    const int cx = width / 2;
    const int cy = height / 2;
    const int rx = Scale(7, dpi);
    const int ry = Scale(4, dpi);
    const int r = Scale(2, dpi);
    // Ellipse leaves out the right and bottom edges, and the added 1 makes up for it. At 96 dpi
    // the eye then reaches from cx - 7 to cx + 7, evenly around its centre.
    Ellipse(dc, cx - rx, cy - ry, cx + rx + 1, cy + ry + 1);
    SelectObject(dc, pupil);
    Ellipse(dc, cx - r, cy - r, cx + r + 1, cy + r + 1);
    if (crossed) {
        // Uses rx in both directions for a 45-degree stroke from lower left to upper right, at 96
        // dpi from (cx - 6, cy + 6) towards (cx + 6, cy - 6).
        MoveToEx(dc, cx - rx + 1, cy + rx - 1, nullptr);
        LineTo(dc, cx + rx - 1, cy - rx + 1);
    }
    // The pen and brush have to be out of the DC before they can be deleted, and the bitmap out of
    // it before a button can use it.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pupil);
    DeleteObject(pen);
    SelectObject(dc, before);
    DeleteDC(dc);
    return picture;
}

// The key box's buttons, clicked, leave the focus in the key box, so that
// typing goes on there; the Tab key still reaches them. The button holds
// this property from the press to the release of a click that began there.
constexpr wchar_t ClickFromKeyBox[] = L"KorvanoteClickFromKeyBox";

// Installed on both the fingerprint and the eye button, with the key box's handle as reference
// data. The mark is a window property, not a static variable, so each button keeps its own.
LRESULT CALLBACK KeyBoxButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/,
                                  DWORD_PTR keyBox)
{
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
        // Has to be read before the default handling, which moves the focus to the button. The
        // second press of a double click arrives as WM_LBUTTONDBLCLK and needs the same treatment.
        const bool fromKeyBox = GetFocus() == reinterpret_cast<HWND>(keyBox);
        const LRESULT result = DefSubclassProc(button, message, wParam, lParam);
        if (fromKeyBox)
            SetPropW(button, ClickFromKeyBox, reinterpret_cast<HANDLE>(1));
        return result;
    }
    // RemovePropW returns the stored value and clears it in one step; the value 1 serves only to
    // be non-null. The default handling comes first, so the click's command has run before the
    // focus goes back to the key box.
    if (message == WM_LBUTTONUP && RemovePropW(button, ClickFromKeyBox)) {
        const LRESULT result = DefSubclassProc(button, message, wParam, lParam);
        SetFocus(reinterpret_cast<HWND>(keyBox));
        return result;
    }
    // Covers a button destroyed between press and release, since properties have to be removed
    // before their window is gone.
    if (message == WM_NCDESTROY)
        RemovePropW(button, ClickFromKeyBox);
    return DefSubclassProc(button, message, wParam, lParam);
}

HWND CreateChild(HWND parent, const wchar_t* kind, const wchar_t* text, DWORD style, DWORD exStyle, int id)
{
    // Children start with no size at the corner; Layout gives them their place. For a child window
    // the menu argument carries the control id that later comes back in WM_COMMAND.
    return CreateWindowExW(exStyle, kind, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
}

} // namespace

bool TForm1::RegisterClasses(HINSTANCE instance)
{
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = WindowProc;
    form.hInstance = instance;
    form.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_WINDOW_ICON));
    form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour used as a class brush is passed as its index plus one, so that index 0
    // differs from no brush at all.
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.lpszClassName = FormClass;
    WNDCLASSEXW panel{};
    panel.cbSize = sizeof panel;
    panel.lpfnWndProc = PanelProc;
    panel.hInstance = instance;
    panel.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    panel.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    panel.lpszClassName = PanelClass;
    // All three classes are needed, and the first failure stops the rest. A second call in the
    // same process fails, as the names are then taken.
    return RegisterClassExW(&form) && RegisterClassExW(&panel) && Win::TextView::RegisterTextViewClass(instance);
}

std::unique_ptr<TForm1> TForm1::Create(HINSTANCE instance)
{
    std::unique_ptr<TForm1> form(new TForm1);
    // The first window made is the main window, known as such from the start.
    if (!Form1)
        Form1 = form.get();
    // The form travels as the creation parameter: WindowProc picks it up in WM_NCCREATE and fills
    // handle_ before this call returns.
    const HWND handle = CreateWindowExW(WS_EX_CONTROLPARENT, FormClass, Caption, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                        DesignBounds.Left, DesignBounds.Top, DesignBounds.Width, DesignBounds.Height,
                                        nullptr, nullptr, instance, form.get());
    if (!handle) {
        if (Form1 == form.get())
            Form1 = nullptr;
        return nullptr;
    }
    form->CreateControls();
    const UINT dpi = DpiOf(handle);
    // The DPI is known only once the window exists. At 144 dpi the 493 x 537 design grows to 740 x
    // 806, while the position stays as designed.
    if (dpi != DesignDpi)
        SetWindowPos(handle, nullptr, 0, 0, Scale(DesignBounds.Width, dpi), Scale(DesignBounds.Height, dpi),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Needs the controls to exist, and comes before FormCreate so that the settings are applied to
    // a window already at its scaled size.
    form->ApplyDpi(dpi);
    const HICON big = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_WINDOW_ICON), IMAGE_ICON,
                                                    GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    const HICON small = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_WINDOW_ICON), IMAGE_ICON,
                                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    // WM_SETICON doesn't hand over ownership, so the form keeps both icons and destroys them after
    // the window.
    form->bigIcon_ = big;
    form->smallIcon_ = small;
    SendMessageW(handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    SendMessageW(handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    form->FormCreate();
    return form;
}

void TForm1::CreateControls()
{
    // In the description's order; the panel then goes first in the tab order.
    memo1_ = CreateChild(handle_, Win::TextView::ClassName, L"", WS_TABSTOP | WS_VSCROLL, WS_EX_CLIENTEDGE, Memo1Id);
    Win::TextView::SetAccessibleName(
        memo1_, L"Texte", L"Le texte \u00e0 chiffrer ou \u00e0 d\u00e9chiffrer ; le r\u00e9sultat le remplace.");
    // WS_EX_CONTROLPARENT lets the Tab key and the Alt mnemonics look inside the panel for its
    // controls.
    panel1_ = CreateChild(handle_, PanelClass, L"", WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, Panel1Id);
    label1_ = CreateChild(panel1_, WC_STATICW, L"Cl\u00e9 :", SS_LEFT | SS_NOPREFIX, 0, Label1Id);
    mdp_ = CreateChild(panel1_, WC_EDITW, L"", WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, MdpId);
    // A button that the Tab key reaches, whose window text (with the code)
    // names it for screen readers. Hidden while there is no key the cipher
    // would take.
    fingerprint_ = CreateChild(panel1_, WC_BUTTONW, L"", WS_TABSTOP | BS_OWNERDRAW, 0, FingerprintId);
    ShowWindow(fingerprint_, SW_HIDE);
    // A push button that stays down while the key is shown; the Tab key
    // reaches it right after the key box, Space presses it.
    showKey_ = CreateChild(panel1_, WC_BUTTONW, L"", WS_TABSTOP | BS_AUTOCHECKBOX | BS_PUSHLIKE | BS_BITMAP, 0,
                           ShowKeyId);
    button1_ = CreateChild(panel1_, WC_BUTTONW, L"&Encrypter", WS_TABSTOP | BS_PUSHBUTTON, 0, Button1Id);
    button2_ = CreateChild(panel1_, WC_BUTTONW, L"&D\u00e9crypter", WS_TABSTOP | BS_PUSHBUTTON, 0, Button2Id);
    button3_ = CreateChild(panel1_, WC_BUTTONW, L"&Quitter", WS_TABSTOP | BS_PUSHBUTTON, 0, Button3Id);
    SetWindowPos(panel1_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    SendMessageW(mdp_, EM_SETPASSWORDCHAR, KeyMask, 0);
    // The tooltip belongs to no window: a topmost popup owned by the window
    // would take the window's place at the top of the order, and the window
    // would never become topmost itself.
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                               reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(handle_, GWLP_HINSTANCE)), nullptr);
    for (HWND tool : {fingerprint_, showKey_}) {
        TOOLINFOW info{};
        info.cbSize = sizeof info;
        // TTF_IDISHWND makes the tool's window its identifier, and TTF_SUBCLASS lets the tooltip
        // watch the mouse by itself. SetToolTip has to use the same hwnd and uId pair to find the
        // tool again. The empty text keeps the tip from appearing until there is a label.
        info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        info.hwnd = panel1_;
        info.uId = reinterpret_cast<UINT_PTR>(tool);
        info.lpszText = const_cast<wchar_t*>(L"");
        SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    }
    // Zero asks for the largest limit the edit control allows, in place of its default one; it
    // doesn't forbid typing.
    SendMessageW(mdp_, EM_SETLIMITTEXT, 0, 0);
    for (HWND button : {fingerprint_, showKey_})
        SetWindowSubclass(button, KeyBoxButtonProc, 0, reinterpret_cast<DWORD_PTR>(mdp_));
}

// Rebuilds all that depends on the DPI: the font, the layout and the eye's two pictures. Create
// calls it once, and WM_DPICHANGED each time the window moves to a monitor of another density.
void TForm1::ApplyDpi(UINT dpi)
{
    dpi_ = dpi;
    const HFONT font = CreateFontW(Scale(FontHeight, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                   DEFAULT_PITCH | FF_DONTCARE, FontName);
    // The controls get the new font before the old one is deleted, so none is left holding a dead
    // handle. The two picture buttons show no text and need no font.
    for (HWND control : {memo1_, label1_, mdp_, button1_, button2_, button3_})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (font_)
        DeleteObject(font_);
    font_ = font;
    // Layout measures the label with font_ and scales with dpi_, so both have to be set by now.
    Layout();
    // The eye's pictures at this size.
    for (HBITMAP& eye : eyes_) {
        if (eye)
            DeleteObject(eye);
    }
    // The picture has to fit inside the button's border on both sides: with 2-pixel edges at 96
    // dpi, 24 x 21 leaves 20 x 17.
    const int eyeWidth = Scale(ShowKeyPlace.Width, dpi) - 2 * GetSystemMetrics(SM_CXEDGE);
    const int eyeHeight = Scale(ShowKeyPlace.Height, dpi) - 2 * GetSystemMetrics(SM_CYEDGE);
    eyes_[0] = EyePicture(eyeWidth, eyeHeight, dpi, true);
    eyes_[1] = EyePicture(eyeWidth, eyeHeight, dpi, false);
    // The button still refers to a deleted picture here; ShowKey gives it the matching new one and
    // keeps the key shown or masked as it was.
    ShowKey(SendMessageW(showKey_, BM_GETCHECK, 0, 0) == BST_CHECKED);
}

// Brings the button, the key box, the picture and the label to one state. The button's check mark
// is the only record of that state, and other methods read it back from there. BM_SETCHECK sends
// no BN_CLICKED, so this doesn't call itself again.
void TForm1::ShowKey(bool shown)
{
    SendMessageW(showKey_, BM_SETCHECK, shown ? BST_CHECKED : BST_UNCHECKED, 0);
    // A password character of 0 makes the edit control show its text in clear.
    SendMessageW(mdp_, EM_SETPASSWORDCHAR, shown ? 0 : KeyMask, 0);
    InvalidateRect(mdp_, nullptr, TRUE);
    SendMessageW(showKey_, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(eyes_[shown ? 1 : 0]));
    const std::wstring label = Wide(App::ShowKeyLabel(shown));
    SetWindowTextW(showKey_, label.c_str());
    SetToolTip(showKey_, label);
}

void TForm1::UpdateFingerprint()
{
    // The key's characters, wiped once the fingerprint is taken.
    std::u16string key(static_cast<std::size_t>(GetWindowTextLengthW(mdp_)) + 1, u'\0');
    // The buffer has one element more for the null that GetWindowTextW writes. For "abc" it holds
    // 4, the call returns 3 and the string shrinks to 3.
    key.resize(static_cast<std::size_t>(
        GetWindowTextW(mdp_, reinterpret_cast<wchar_t*>(key.data()), static_cast<int>(key.size()))));
    print_ = App::KeyTextFingerprint(key);
    Base::Wipe(key.data(), key.size() * sizeof(char16_t));
    const std::wstring label = print_ ? Wide(App::FingerprintLabel(*print_)) : std::wstring();
    SetWindowTextW(fingerprint_, label.c_str());
    SetToolTip(fingerprint_, label);
    // SW_SHOWNA shows the button without activating anything, so typing in the key box isn't
    // disturbed.
    ShowWindow(fingerprint_, print_ ? SW_SHOWNA : SW_HIDE);
    InvalidateRect(fingerprint_, nullptr, TRUE);
}

void TForm1::SetToolTip(HWND tool, const std::wstring& text)
{
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = panel1_;
    info.uId = reinterpret_cast<UINT_PTR>(tool);
    info.lpszText = const_cast<wchar_t*>(text.c_str());
    // hwnd and uId name the tool as it was registered in CreateControls; with another pair the
    // text would reach no tool.
    SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

void TForm1::Layout()
{
    RECT client{};
    GetClientRect(handle_, &client);
    const int width = client.right;
    const int panelHeight = Scale(PanelHeight, dpi_);
    // A window lower than the panel gives the text area a height of 0, not a negative one.
    const int below = client.bottom > panelHeight ? client.bottom - panelHeight : 0;
    auto place = [this](HWND control, const Place& p) {
        SetWindowPos(control, nullptr, Scale(p.Left, dpi_), Scale(p.Top, dpi_), Scale(p.Width, dpi_),
                     Scale(p.Height, dpi_), SWP_NOZORDER | SWP_NOACTIVATE);
    };
    SetWindowPos(panel1_, nullptr, 0, 0, width, panelHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(memo1_, nullptr, 0, panelHeight, width, below, SWP_NOZORDER | SWP_NOACTIVATE);
    // The label fits its caption, in whatever font stands in.
    Place label = Label1Place;
    if (const HDC dc = GetDC(label1_)) {
        // Text is measured with the font selected in the DC, which isn't the control's own by
        // default.
        const HGDIOBJ before = SelectObject(dc, font_);
        SIZE extent{};
        // The width goes back to design pixels because place scales it again, and the 1 makes up
        // for rounding. At 240 dpi a caption of 41 pixels gives 16, which would scale to only 40;
        // 17 gives 43. When measuring fails the designed width stays.
        if (GetTextExtentPoint32W(dc, L"Cl\u00e9 :", 5, &extent))
            label.Width = MulDiv(extent.cx, static_cast<int>(DesignDpi), static_cast<int>(dpi_)) + 1;
        SelectObject(dc, before);
        ReleaseDC(label1_, dc);
    }
    place(label1_, label);
    place(mdp_, MdpPlace);
    place(fingerprint_, FingerprintPlace);
    place(showKey_, ShowKeyPlace);
    place(button1_, Button1Place);
    place(button2_, Button2Place);
    place(button3_, Button3Place);
}

TForm1::~TForm1()
{
    // Comes first because saving reads the bounds from the live window. Nothing may leave a
    // destructor as an exception, so a failed write ends in a message.
    try {
        FormDestroy();
    } catch (const std::exception& error) {
        Win::ShowException(nullptr, error);
    } catch (...) {
        Win::ShowUnknownException(nullptr);
    }
    // Destroying the window runs WM_NCDESTROY, which unlinks it from this object. The font, icons
    // and pictures go afterwards, as the controls use them until then.
    if (handle_)
        DestroyWindow(handle_);
    if (font_)
        DeleteObject(font_);
    for (HICON icon : {bigIcon_, smallIcon_}) {
        if (icon)
            DestroyIcon(icon);
    }
    for (HBITMAP eye : eyes_) {
        if (eye)
            DeleteObject(eye);
    }
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::Show()
{
    ShowWindow(handle_, SW_SHOWNORMAL);
    UpdateWindow(handle_);
    // Gives the key box the focus at the start, once the window is visible.
    SetFocus(mdp_);
    FormShow();
}

// Returns true when the message has been dealt with and must not be dispatched again. Messages for
// windows other than the form and its children are left alone.
bool TForm1::PreTranslateMessage(MSG& message)
{
    if (!handle_ || (message.hwnd != handle_ && !IsChild(handle_, message.hwnd)))
        return false;
    if (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) {
        const bool shift = KeyHeld(VK_SHIFT);
        const bool ctrl = KeyHeld(VK_CONTROL);
        const bool alt = KeyHeld(VK_MENU);
        // Key preview: the window sees the key first; the control still gets it.
        FormKeyDown(static_cast<WORD>(message.wParam), shift, alt, ctrl);
        // Undo (Ctrl+Z) and redo (Ctrl+Y, Ctrl+Shift+Z) reach the text area
        // from the buttons too; the key box keeps its own.
        const HWND focus = GetFocus();
        // Ctrl+Z undoes; Ctrl+Shift+Z and Ctrl+Y redo; Ctrl+Shift+Y does neither.
        const bool undo = message.wParam == 'Z' && !shift;
        const bool redo = (message.wParam == 'Z' && shift) || (message.wParam == 'Y' && !shift);
        // Ctrl with Alt is left out, since AltGr reports itself as both. The text area is excluded
        // because it gets the key itself and would otherwise act twice.
        if (message.message == WM_KEYDOWN && ctrl && !alt && (undo || redo) && focus != mdp_ && focus != memo1_) {
            SendMessageW(memo1_, undo ? EM_UNDO : EM_REDO, 0, 0);
            return true;
        }
    }
    // An Alt key presses its button; the focus stays where it was, unless
    // the command itself moved it.
    const HWND focusBefore = message.message == WM_SYSCHAR ? GetFocus() : nullptr;
    // Cleared for each message, because IsDialogMessageW runs a button's command before it
    // returns; a true value afterwards therefore comes from this very message.
    focusMoved_ = false;
    const bool handled = IsDialogMessageW(handle_, &message);
    // The visibility test matters for the quit button's Alt key, whose command hides the window:
    // there is then no focus to put back.
    if (focusBefore && !focusMoved_ && GetFocus() != focusBefore && IsWindowVisible(handle_)
        && IsWindowEnabled(focusBefore))
        SetFocus(focusBefore);
    return handled;
}

void TForm1::FormCreate()
{
    StayOnTop = false;
    LoadSettings();
    SetWindowTextW(memo1_, L"");
    // Empties the history as well, so that undo has nothing to bring back from before the start.
    SendMessageW(memo1_, EM_EMPTYUNDOBUFFER, 0, 0);
    Cipher::WorkText.Clear();
    Cipher::KeyText.Clear();
    SetWindowTextW(mdp_, L"");
}

void TForm1::FormShow() { SetStayOnTop(handle_, StayOnTop); }

void TForm1::FormResize()
{
    // The panel and text area follow the client width, while the controls inside the panel keep
    // their places.
    Layout();
    InvalidateRect(memo1_, nullptr, TRUE);
}

void TForm1::FormKeyDown(WORD Key, bool shift, bool alt, bool ctrl)
{
    // Reduces the virtual key to the few that matter here, so that the rule on modifiers stays in
    // App::KeyDownAction.
    const App::FunctionKey key = Key == VK_F1    ? App::FunctionKey::F1
                                 : Key == VK_F12 ? App::FunctionKey::F12
                                                 : App::FunctionKey::Other;
    switch (App::KeyDownAction(key, shift, alt, ctrl)) {
    case App::KeyAction::ShowHelp: ShowHelp(); break;
    case App::KeyAction::ToggleStayOnTop:
        StayOnTop = !StayOnTop;
        // The flag changes first, then the window follows it; SaveSettings later stores the flag,
        // not the window's actual state.
        SetStayOnTop(handle_, StayOnTop);
        break;
    case App::KeyAction::None: break;
    }
}

void TForm1::Button1Click() { RunCommand(button1_, true); }

void TForm1::Button2Click() { RunCommand(button2_, false); }

// Ends in one of four ways: an exception shown, a refusal shown, a warning shown with the focus in
// the text area, or a silent success.
void TForm1::RunCommand(HWND button, bool encrypt)
{
    // Disabling the button while the command runs moves the focus away; it
    // comes back where it was.
    const HWND focus = GetFocus();
    const auto restoreFocus = [focus] {
        // The control may have been destroyed while the command ran, and there may have been no
        // focus at all.
        if (focus && IsWindow(focus))
            SetFocus(focus);
    };
    Win::TextControls controls(mdp_, memo1_, button);
    App::CommandResult result;
    try {
        // Lives only inside the try block, so the normal cursor is back before any message box
        // opens, after an exception too.
        BusyCursor busy(controls.TextLength() > App::BusyTextLength);
        result = App::RunCommand(encrypt ? App::Command::Encrypt : App::Command::Decrypt, controls);
    } catch (const std::exception& error) {
        // The focus returns before the box opens, because the window's deactivation then records
        // the focused control in focus_ and gives it back when the box closes.
        restoreFocus();
        Win::ShowException(handle_, error);
        return;
    } catch (...) {
        restoreFocus();
        Win::ShowUnknownException(handle_);
        return;
    }
    if (result.Outcome == App::CommandOutcome::Refused) {
        restoreFocus();
        Win::ShowMessage({.Owner = handle_, .Text = result.Message, .Icon = Win::MessageIcon::Warning});
    } else if (!result.Warning.empty()) {
        // The warning's advice, Ctrl+Z, then takes the text back: in the key
        // box it would act on the key. The focus comes back here when the
        // message closes.
        SetFocus(memo1_);
        // Tells PreTranslateMessage that this move was meant; otherwise a command started by its
        // Alt key would have the focus put back afterwards.
        focusMoved_ = true;
        Win::ShowMessage({.Owner = handle_, .Text = result.Warning, .Icon = Win::MessageIcon::Warning});
    } else {
        restoreFocus();
    }
}

// Takes the same way out as the title bar's close button.
void TForm1::Button3Click() { SendMessageW(handle_, WM_CLOSE, 0, 0); }

void TForm1::FormDestroy() { SaveSettings(); }

void TForm1::ShowHelp()
{
    const std::u16string executable = Win::ExecutablePath();
    // Keeps the last separator: "C:\Tools\a.exe" gives "C:\Tools\". When no separator is found,
    // npos + 1 wraps to 0 and the folder is empty.
    const std::u16string folder = executable.substr(0, executable.find_last_of(u"\\/") + 1);
    const std::u16string path = App::HelpPath(folder, u'\\');
    RECT bounds{};
    GetWindowRect(handle_, &bounds);
    const App::MessagePlace place = App::HelpMessagePlace(bounds.left, bounds.top);
    auto show = [&](const std::u16string& text) {
        Win::ShowMessage({.Owner = handle_, .Text = text, .Left = place.Left, .Top = place.Top});
    };
    const std::wstring widePath = Wide(path);
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    // A folder of that name counts as a missing help file.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        show(App::HelpNotFoundMessage(path));
        return;
    }
    bool shown = false;
    try {
        const HINSTANCE result = ShellExecuteW(handle_, L"open", widePath.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        // ShellExecuteW reports success with a value above 32; lower ones are error codes, not
        // real handles.
        shown = reinterpret_cast<UINT_PTR>(result) > 32;
    } catch (...) {
        shown = false;
    }
    if (!shown)
        show(App::HelpNotShownMessage(path));
}

void TForm1::LoadSettings()
{
    const Win::TIniFile ini(SettingsPath());
    WindowPlace place(handle_);
    // The place is applied to the window during this call, but the topmost state is only noted;
    // FormShow applies it.
    StayOnTop = App::LoadSettings(ini, place);
}

void TForm1::SaveSettings()
{
    Win::TIniFile ini(SettingsPath());
    const WindowPlace place(handle_);
    // A failed write throws from here, and the destructor that called FormDestroy shows the error.
    App::SaveSettings(ini, place, StayOnTop);
}

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        // WM_NCCREATE carries the form given to CreateWindowExW. Setting handle_ here lets
        // HandleMessage serve the messages that arrive while that call is still running.
        auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->handle_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages sent before WM_NCCREATE or after WM_NCDESTROY find no form and get the default
    // handling.
    if (!form)
        return DefWindowProcW(window, message, wParam, lParam);
    return form->HandleMessage(message, wParam, lParam);
}

LRESULT TForm1::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A copy, because WM_NCDESTROY clears handle_ while the default handling at the end still
    // needs the window.
    const HWND window = handle_;
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) {
            switch (LOWORD(wParam)) {
            case Button1Id: Button1Click(); return 0;
            case Button2Id: Button2Click(); return 0;
            case Button3Id: Button3Click(); return 0;
            // An auto check box has already switched its mark when the click is reported, so the
            // state read is the new one.
            case ShowKeyId: ShowKey(SendMessageW(showKey_, BM_GETCHECK, 0, 0) == BST_CHECKED); return 0;
            // Escape, sent as id 2 by IsDialogMessageW, ends up here and does nothing; it doesn't
            // close the window.
            default: break;
            }
        }
        if (HIWORD(wParam) == EN_CHANGE && LOWORD(wParam) == MdpId)
            UpdateFingerprint();
        return 0;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // Without a fingerprint there is nothing to draw; the button is hidden then anyway.
        if (item->CtlID == FingerprintId && print_) {
            DrawFingerprint(item->hDC, item->rcItem, *print_);
            if (item->itemState & ODS_FOCUS) {
                RECT inside = item->rcItem;
                // Moves the focus mark inside the one-pixel frame, so that the frame's colour
                // stays visible.
                InflateRect(&inside, -1, -1);
                DrawFocusRect(item->hDC, &inside);
            }
        }
        return TRUE;
    }
    case WM_SIZE:
        // A size message can arrive while the window is being created, before there are controls
        // to lay out.
        if (memo1_)
            FormResize();
        return 0;
    case WM_ACTIVATE:
        // The focus comes back to the control that had it.
        if (LOWORD(wParam) == WA_INACTIVE) {
            // Opening one of the program's own message boxes also deactivates the window, so it
            // too records the focus and masks the key.
            focus_ = GetFocus();
            // A key shown in clear is masked again once the person looks away.
            ShowKey(false);
        } else if (focus_ && IsWindow(focus_) && IsChild(handle_, focus_)) {
            SetFocus(focus_);
            // Returning here skips the default handling, which would give the focus to the window
            // itself.
            return 0;
        }
        break;
    case 0x02E0: { // WM_DPICHANGED
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(handle_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        // The high word holds the new DPI. The resize above has already laid the controls out at
        // the old one, and this call does it again at the right scale.
        ApplyDpi(HIWORD(wParam));
        return 0;
    }
    case WM_CLOSE:
        // Closing ends the message loop; the window is destroyed afterwards,
        // when the settings are saved.
        ShowWindow(handle_, SW_HIDE);
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        // The last message the window receives: cutting both links keeps the destructor from
        // destroying the window a second time.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        handle_ = nullptr;
        break;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
