// Tells a test what Windows itself knows of Korvanote's windows, where the
// X server can't show it under Wine: whether the main window is topmost, and
// the text of a message box.
//   window_probe topmost   prints "topmost" or "normal"
//   window_probe message   prints the message box's texts, one a line, in UTF-8
//   window_probe close     closes the main window as the taskbar does
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string Utf8(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(std::strlen(out.c_str()));
    return out;
}

BOOL CALLBACK PrintStatic(HWND child, LPARAM /*unused*/)
{
    wchar_t kind[32] = {};
    GetClassNameW(child, kind, 32);
    if (lstrcmpiW(kind, L"Static") == 0) {
        wchar_t text[4096] = {};
        GetWindowTextW(child, text, 4096);
        if (text[0])
            std::printf("%s\n", Utf8(text).c_str());
    }
    return TRUE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "topmost") == 0) {
        const HWND window = FindWindowW(L"TForm1", nullptr);
        if (!window) {
            std::puts("no window");
            return 1;
        }
        std::puts((GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) ? "topmost" : "normal");
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "message") == 0) {
        // A message box is a dialog, of the system's dialog class.
        const HWND box = FindWindowW(L"#32770", L"Korvanote");
        if (!box) {
            std::puts("no message box");
            return 1;
        }
        EnumChildWindows(box, PrintStatic, 0);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "close") == 0) {
        // Found by its class, not through its process, which lets no other
        // program read its name.
        const HWND window = FindWindowW(L"TForm1", nullptr);
        if (!window || !PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0)) {
            std::puts("no window");
            return 1;
        }
        return 0;
    }
    std::fputs("usage: window_probe topmost|message|close\n", stderr);
    return 2;
}
