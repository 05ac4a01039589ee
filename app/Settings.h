#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The settings file: the window's position, size and stay-on-top state in
// section "Form1" of an INI file. The rules live here; a front end gives
// the file and the window through the two small faces below.
namespace App {

// An INI file read and written one value at a time.
class IniStore {
public:
    virtual ~IniStore() = default;
    // The value, or `fallback` when the file, section or key is missing.
    [[nodiscard]] virtual std::u16string ReadString(std::u16string_view section, std::u16string_view key,
                                                    std::u16string_view fallback) const = 0;
    // Throws App::Error « Impossible d'écrire dans <file> » when the value
    // can't be written.
    virtual void WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value) = 0;
};

struct Rect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size {
    int Width = 0;
    int Height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// The window as the settings see it, in screen pixels.
class WindowPlace {
public:
    virtual ~WindowPlace() = default;
    // The outer rectangle, frame included.
    [[nodiscard]] virtual Rect Bounds() const = 0;
    virtual void SetBounds(const Rect& bounds) = 0;
    // The smallest outer size the window's controls allow.
    [[nodiscard]] virtual Size Smallest() const = 0;
    // The primary screen's rectangle, and the size of all screens together.
    [[nodiscard]] virtual Rect PrimaryScreen() const = 0;
    [[nodiscard]] virtual Size Desktop() const = 0;
    // Every screen's rectangle; the primary screen alone unless a front end
    // knows better.
    [[nodiscard]] virtual std::vector<Rect> Screens() const { return {PrimaryScreen()}; }
};

// How much of a window a screen must show for it to stay where it is: at
// least this many pixels across, with its top edge no more than
// TitleAllowance above the screen (the title bar's lower part still shows)
// and no lower than VisibleEnough above the screen's bottom.
inline constexpr int VisibleEnough = 48;
inline constexpr int TitleAllowance = 24;

// Where a window of `bounds` opens: where it is when a screen shows enough
// of it and its title bar; otherwise on the nearest screen, its size kept as
// far as the screen holds it. (A second monitor unplugged, or a file written
// at another scale, would open the window where nobody sees it.)
[[nodiscard]] Rect ReachablePlace(const Rect& bounds, const std::vector<Rect>& screens);

inline constexpr std::u16string_view SettingsSection = u"Form1";
inline constexpr std::u16string_view LeftKey = u"Gauche";
inline constexpr std::u16string_view TopKey = u"Haut";
inline constexpr std::u16string_view WidthKey = u"Largeur";
inline constexpr std::u16string_view HeightKey = u"Hauteur";
inline constexpr std::u16string_view OnTopKey = u"TJD";

// Reads Gauche, Haut, Largeur, Hauteur and TJD in that order, each taking
// effect before the next is read (a missing place centres the window on the
// primary screen at the size it has then), then brings the window where a
// screen shows it (ReachablePlace); returns the stay-on-top state.
[[nodiscard]] bool LoadSettings(const IniStore& ini, WindowPlace& window);

// Writes the five values in the same order; a failed write throws and leaves
// the later keys unwritten.
void SaveSettings(IniStore& ini, const WindowPlace& window, bool stayOnTop);

// The settings file's path: `executable` with the extension of its file name
// replaced by ".ini", or ".ini" appended when it has none. Either separator
// ("/" or "\") ends a folder name.
[[nodiscard]] std::u16string SettingsPathFor(std::u16string_view executable);

// Integers and Booleans as the settings file holds them.
// Converts the whole of `text`, or gives nothing. Leading spaces are skipped
// and one "+" or "-" may follow. "$", "x", "X", "0x" or "0X" mark up to eight
// significant hexadecimal digits read as a 32-bit pattern ("$FFFFFFFF" is -1),
// which a minus negates; otherwise the digits are decimal and must lie in the
// signed 32-bit range. Trailing characters, an empty text or nothing after
// the hexadecimal mark give nothing.
[[nodiscard]] std::optional<std::int32_t> TextToInteger(std::u16string_view text);
// A settings value as an integer: a leading "0x" or "0X" of a text longer
// than two characters is read as "$", then the text is converted; `fallback`
// when it does not convert.
[[nodiscard]] std::int32_t IntegerFromText(std::u16string_view text, std::int32_t fallback);
// Any integer but zero is true; `fallback` when the text is not an integer.
[[nodiscard]] bool BoolFromText(std::u16string_view text, bool fallback);
// In decimal, with a minus sign when negative; "1" or "0".
[[nodiscard]] std::u16string IntegerText(std::int32_t value);
[[nodiscard]] std::u16string BoolText(bool value);

} // namespace App
