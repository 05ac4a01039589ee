#pragma once

#include <windows.h>

#include <string_view>

// The text area: a multi-line plain-text control of the program's own.
//
// The system's edit and rich-edit controls lay a long line out again on
// every change, and under Wine they take minutes over a text of a megabyte
// (a ciphertext is one line). This control holds the text in one buffer,
// wraps it into rows with a table of character widths, and after an edit
// lays out again only the rows from the edit until they fall back in step
// with the old ones.
//
// It answers the edit control's messages that the window sends (WM_SETTEXT,
// EM_SETSEL, EM_REPLACESEL, EM_UNDO, EM_REDO, EM_CANUNDO, EM_EMPTYUNDOBUFFER,
// WM_COPY, WM_CUT, WM_PASTE, WM_CLEAR), and those through which the
// system's accessibility reads an edit control (WM_GETTEXT, EM_GETSEL,
// EM_GETLINECOUNT, EM_LINEFROMCHAR, EM_LINEINDEX, EM_LINELENGTH, EM_GETLINE,
// EM_POSFROMCHAR, EM_CHARFROMPOS, EM_GETFIRSTVISIBLELINE, EM_GETRECT): its
// lines are the rows shown. Tab is left to the dialog navigation and Ctrl+Tab
// types a tab. The right button, Shift+F10 and the menu key open a menu of
// the edit commands; an input method composes at the caret.
namespace Win::TextView {

inline constexpr wchar_t ClassName[] = L"KorvanoteText";

// Registers the window class; once, before the first text area.
bool RegisterTextViewClass(HINSTANCE instance);

// The text as it is held: what was typed, pasted or written, its line
// breaks as they came ("\r\n" from the keyboard and the clipboard). Valid
// until the text changes.
[[nodiscard]] std::u16string_view Text(HWND view);

// Replaces the whole text as one step that undo takes back; the caret goes
// to the start.
void ReplaceAll(HWND view, std::u16string_view text);

// What screen readers call the text area.
void SetAccessibleName(HWND view, const wchar_t* name, const wchar_t* description);

} // namespace Win::TextView
