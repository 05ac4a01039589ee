/*
 * Restores a window's place and its stay-on-top choice from an ini store, and writes them back.
 * Values travel as text: loading parses each one leniently, falls back to a default when it
 * doesn't parse, and clamps it before the window gets it. Once all four bounds are applied, the
 * window is moved, and shrunk if need be, when too little of it would show on the screens. Saving
 * writes plain decimal numbers and "1" or "0", which the same parsers read back.
 */
#include "app/Settings.h"

#include <algorithm>
#include <string>

namespace App {

namespace {

int HexDigit(char16_t ch)
{
    if (ch >= u'0' && ch <= u'9')
        return ch - u'0';
    if (ch >= u'a' && ch <= u'f')
        return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F')
        return ch - u'A' + 10;
    return -1;
}

bool IsHexMark(char16_t ch) { return ch == u'x' || ch == u'X'; }

// Window systems keep coordinates within 16 bits; beyond, a place would wrap
// around to the other side.
int PlaceWithinReach(int value) { return std::clamp(value, -32768, 32767); }

// A window is no smaller than its controls need, and no larger than the
// whole desktop (past that its buffers would take gigabytes): a size outside
// those bounds would not be the size the window gets.
int SizeWithinReach(int value, int smallest, int desktop)
{
    // std::clamp needs its bounds in order, so the upper one is raised to `smallest` when the
    // desktop is smaller than that; the smallest size then wins.
    return std::clamp(value, smallest, std::max(desktop, smallest));
}

std::int32_t ReadInteger(const IniStore& ini, std::u16string_view key, std::int32_t fallback)
{
    return IntegerFromText(ini.ReadString(SettingsSection, key, {}), fallback);
}

} // namespace

// Takes leading spaces, one sign, then decimal digits, or hexadecimal ones after "$", "x" or "0x".
// The digits must run to the end of the text, so even a trailing space makes it no number.
std::optional<std::int32_t> TextToInteger(std::u16string_view text)
{
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && (text[i] == u'$' || IsHexMark(text[i]))) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && IsHexMark(text[i + 1])) {
        hex = true;
        i += 2;
    }
    // A sign or a prefix alone, like an empty text, is no number.
    if (i == n)
        return std::nullopt;

    if (hex) {
        std::uint32_t value = 0;
        for (; i < n; ++i) {
            const int digit = HexDigit(text[i]);
            // Leading zeros are free; a ninth significant digit overflows.
            if (digit < 0 || value > 0x0FFFFFFFu)
                return std::nullopt;
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        // Hexadecimal covers all 32 bits, so "$FFFFFFFF" is -1. Negating as unsigned avoids signed
        // overflow: "-$80000000" stays the most negative value.
        return static_cast<std::int32_t>(negative ? 0u - value : value);
    }

    // The magnitude of the most negative value is one more than the largest.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t value = 0;
    for (; i < n; ++i) {
        const char16_t ch = text[i];
        if (ch < u'0' || ch > u'9')
            return std::nullopt;
        value = value * 10 + (ch - u'0');
        // Checked after each digit, so `value` is at most `limit` before the next multiplication
        // and can't overflow 64 bits, however long the text. "2147483648" is refused here,
        // "-2147483648" is not.
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::int32_t IntegerFromText(std::u16string_view text, std::int32_t fallback)
{
    if (text.size() > 2 && text[0] == u'0' && IsHexMark(text[1]))
        return TextToInteger(u"$" + std::u16string(text.substr(2))).value_or(fallback);
    return TextToInteger(text).value_or(fallback);
}

// Any number but zero is true; a text that is no number gives `fallback`, so the word "true" does
// too.
bool BoolFromText(std::u16string_view text, bool fallback) { return IntegerFromText(text, fallback ? 1 : 0) != 0; }

std::u16string IntegerText(std::int32_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

std::u16string BoolText(bool value) { return value ? u"1" : u"0"; }

std::u16string SettingsPathFor(std::u16string_view executable)
{
    const std::size_t name = executable.find_last_of(u"/\\");
    const std::size_t dot = executable.rfind(u'.');
    // A dot before the last separator belongs to a folder: "/opt/app.d/tool" has no extension and
    // becomes "/opt/app.d/tool.ini".
    const bool hasExtension = dot != std::u16string_view::npos && (name == std::u16string_view::npos || dot > name);
    return std::u16string(hasExtension ? executable.substr(0, dot) : executable) + u".ini";
}

namespace {

// Asks for a wide enough horizontal overlap and a top edge within the screen's reach. The window's
// bottom doesn't count, so one that hangs off below can still pass.
bool ShowsEnough(const Rect& window, const Rect& screen)
{
    const int left = std::max(window.Left, screen.Left);
    const int right = std::min(window.Left + window.Width, screen.Left + screen.Width);
    return right - left >= VisibleEnough && window.Top >= screen.Top - TitleAllowance
           && window.Top <= screen.Top + screen.Height - VisibleEnough;
}

// How far apart two rectangles are: 0 when they overlap.
long long Distance(const Rect& a, const Rect& b)
{
    const auto gap = [](int startA, int lengthA, int startB, int lengthB) -> long long {
        if (startA + lengthA <= startB)
            return static_cast<long long>(startB) - (startA + lengthA);
        if (startB + lengthB <= startA)
            return static_cast<long long>(startA) - (startB + lengthB);
        return 0;
    };
    const long long dx = gap(a.Left, a.Width, b.Left, b.Width);
    const long long dy = gap(a.Top, a.Height, b.Top, b.Height);
    // The squared distance orders the screens as well as the distance would, without a root. It
    // needs the wide type: a gap of 60000 squares to 3.6 billion, more than a 32-bit int holds.
    return dx * dx + dy * dy;
}

} // namespace

Rect ReachablePlace(const Rect& bounds, const std::vector<Rect>& screens)
{
    if (screens.empty())
        return bounds;
    for (const Rect& screen : screens)
        if (ShowsEnough(bounds, screen))
            return bounds;
    // A screen the window overlaps too little to pass is at distance 0, so it wins over those it
    // doesn't touch. On a tie the earlier screen in the list stays.
    const Rect* nearest = &screens.front();
    for (const Rect& screen : screens)
        if (Distance(bounds, screen) < Distance(bounds, *nearest))
            nearest = &screen;
    Rect placed = bounds;
    // The size is cut to the screen's first, which keeps the upper bounds of the two clamps below
    // from falling under the lower ones. On a screen from 0 to 1920, a window 800 wide at 3000
    // moves to 1120.
    placed.Width = std::min(bounds.Width, nearest->Width);
    placed.Height = std::min(bounds.Height, nearest->Height);
    placed.Left = std::clamp(bounds.Left, nearest->Left, nearest->Left + nearest->Width - placed.Width);
    placed.Top = std::clamp(bounds.Top, nearest->Top, nearest->Top + nearest->Height - placed.Height);
    return placed;
}

bool LoadSettings(const IniStore& ini, WindowPlace& window)
{
    const Rect screen = window.PrimaryScreen();
    const Size desktop = window.Desktop();
    const Size smallest = window.Smallest();
    // Each value takes effect before the next is read, so the centred
    // defaults use the size the window has before the file's size applies.
    Rect bounds = window.Bounds();
    // Without a usable value the window is centred: on a screen 1920 wide starting at 0, a window
    // 400 wide goes to 760.
    bounds.Left = PlaceWithinReach(ReadInteger(ini, LeftKey, screen.Left + (screen.Width - bounds.Width) / 2));
    window.SetBounds(bounds);
    // Read back after each change, so that the next step builds on the bounds the window reports,
    // not on those asked for.
    bounds = window.Bounds();
    bounds.Top = PlaceWithinReach(ReadInteger(ini, TopKey, screen.Top + (screen.Height - bounds.Height) / 2));
    window.SetBounds(bounds);
    bounds = window.Bounds();
    bounds.Width = SizeWithinReach(ReadInteger(ini, WidthKey, bounds.Width), smallest.Width, desktop.Width);
    window.SetBounds(bounds);
    bounds = window.Bounds();
    bounds.Height = SizeWithinReach(ReadInteger(ini, HeightKey, bounds.Height), smallest.Height, desktop.Height);
    window.SetBounds(bounds);
    bounds = window.Bounds();
    // Done last, because whether enough of the window shows depends on its final place and size
    // together.
    if (const Rect reachable = ReachablePlace(bounds, window.Screens()); reachable != bounds)
        window.SetBounds(reachable);
    // Stay-on-top is only returned, not applied to the window: that is left to the caller.
    return BoolFromText(ini.ReadString(SettingsSection, OnTopKey, {}), false);
}

void SaveSettings(IniStore& ini, const WindowPlace& window, bool stayOnTop)
{
    // Taken once, so that the four numbers written describe the same moment.
    const Rect bounds = window.Bounds();
    ini.WriteString(SettingsSection, LeftKey, IntegerText(bounds.Left));
    ini.WriteString(SettingsSection, TopKey, IntegerText(bounds.Top));
    ini.WriteString(SettingsSection, WidthKey, IntegerText(bounds.Width));
    ini.WriteString(SettingsSection, HeightKey, IntegerText(bounds.Height));
    ini.WriteString(SettingsSection, OnTopKey, BoolText(stayOnTop));
}

} // namespace App
