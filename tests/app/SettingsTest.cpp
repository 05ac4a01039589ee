// The settings file's rules: integers and Booleans as it holds them, the
// order of its reads and writes, the defaults and the limits, through a
// fake INI file and a fake window.
#include "app/Settings.h"
#include "app/Error.h"
#include "tests/app/AppTestSupport.h"

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

using App::Rect;
using App::Size;
using AppTestSupport::Utf8;

namespace {

// Runs the settings code against two fakes that share one log, so that a test can check the order
// of file and window calls as well as the outcome. LoadSettings reads a key, applies it to the
// window and goes on to the next; SaveSettings writes the window's bounds and the on-top flag.
// Other tests cover the conversions between text and values, the rule that keeps a window within
// reach, and the name of the settings file. The log must outlive both fakes, which hold it by
// reference.
constexpr std::int32_t Fallback = -7777;
// The ends of the 32-bit range, where a conversion that overflows or negates carelessly would
// show.
constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();

// What the settings did, in order, to the file and to the window.
using Log = std::vector<std::string>;

// An INI file held in memory. Writing `FailingKey` throws, as a full disk
// would.
class FakeIni : public App::IniStore {
public:
    // The log is kept by reference and the values by copy, so a test can go on using its own map
    // unchanged.
    FakeIni(Log& log, std::map<std::u16string, std::u16string> values = {})
        : Values(std::move(values))
        , log_(log)
    {}

    // The key alone is the index: WriteString stores under it whatever the section, and ReadString
    // finds it only for Form1.
    std::map<std::u16string, std::u16string> Values; // of section "Form1"
    // Empty unless a test sets it, and then it matches none of the five keys, so every write
    // succeeds.
    std::u16string FailingKey;

    // The read is logged before the lookup, so a key that is absent still shows in the order of
    // calls. The method is const yet can add to the log, because the log is a reference to an
    // object outside.
    std::u16string ReadString(std::u16string_view section, std::u16string_view key,
                              std::u16string_view fallback) const override
    {
        log_.push_back("read " + Utf8(section) + "/" + Utf8(key));
        const auto found = Values.find(std::u16string(key));
        return section == u"Form1" && found != Values.end() ? found->second : std::u16string(fallback);
    }

    void WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value) override
    {
        // Thrown before the log and the map are touched, so a failed write leaves no trace in
        // either, and earlier writes stay.
        if (key == FailingKey)
            throw App::CannotWriteError(u"/x/Korvanote.ini");
        log_.push_back("write " + Utf8(section) + "/" + Utf8(key) + "=" + Utf8(value));
        Values[std::u16string(key)] = value;
    }

private:
    Log& log_;
};

// A window on a 1920 x 1080 screen at (100, 50), of a desktop of 3840 x 1080,
// that can be no smaller than 200 x 100.
class FakeWindow : public App::WindowPlace {
public:
    // The default bounds differ from the centred place, 813, 321, so a load that left the window
    // alone would not pass for one that centred it.
    explicit FakeWindow(Log& log, Rect bounds = {841, 138, 493, 537})
        : Current(bounds)
        , log_(log)
    {}

    // The bounds as last set. Loading starts from them: a size missing from the file keeps the one
    // found here.
    Rect Current;
    // Starts at 100, 50 and not at 0, 0, so a calculation that forgets the screen's origin gives a
    // wrong place.
    Rect Screen{100, 50, 1920, 1080};
    // Wider than the screen, so the tests can tell a width limited by the desktop, 3840, from one
    // limited by the screen, 1920.
    Size Whole{3840, 1080};
    Size Least{200, 100};

    Rect Bounds() const override { return Current; }
    // Takes the bounds as they are, without any limit, so the limits seen in the tests' results
    // come from LoadSettings and not from the fake.
    void SetBounds(const Rect& bounds) override
    {
        log_.push_back("place " + std::to_string(bounds.Left) + "," + std::to_string(bounds.Top) + " "
                       + std::to_string(bounds.Width) + "x" + std::to_string(bounds.Height));
        Current = bounds;
    }
    Size Smallest() const override { return Least; }
    Rect PrimaryScreen() const override { return Screen; }
    Size Desktop() const override { return Whole; }

private:
    Log& log_;
};

// Bounds are compared as text so that a failed check prints both places in numbers.
std::string ToString(const Rect& r)
{
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + " " + std::to_string(r.Width) + "x"
           + std::to_string(r.Height);
}

// The place of a 493 x 537 window centred on FakeWindow's screen.
constexpr int CentredLeft = 100 + (1920 - 493) / 2;
// Both halves are whole-number divisions that round down: 1427 / 2 = 713 gives a left of 813, and
// 543 / 2 = 271 gives a top of 321.
constexpr int CentredTop = 50 + (1080 - 537) / 2;

} // namespace

TEST_CASE("a settings value as an integer")
{
    struct Case {
        const char* name;
        std::u16string text;
        std::int32_t value; // Fallback when the text is no integer
    };
    // The accepted form is spaces, one optional sign, an optional hex mark ($, x, X, 0x or 0X),
    // then at least one digit and nothing after it. A decimal must fit in 32 signed bits with its
    // sign. Hex is read as a 32-bit pattern first and negated after: $FFFFFFFF is -1, so
    // -$FFFFFFFF is 1, and -$80000000 wraps back to the smallest value. Leading zeros don't count
    // towards the eight hex digits.
    const std::vector<Case> cases = {
        {"decimal", u"493", 493},
        {"zero", u"0", 0},
        {"leading zeros", u"000000000000537", 537},
        {"plus sign", u"+12", 12},
        {"minus sign", u"-12", -12},
        {"leading spaces", u"   12", 12},
        {"spaces then sign", u"  -12", -12},
        {"largest", u"2147483647", Max},
        {"one above the largest", u"2147483648", Fallback},
        {"smallest", u"-2147483648", Min},
        {"one below the smallest", u"-2147483649", Fallback},
        {"far too long", u"99999999999999999999", Fallback},
        {"0x", u"0x20", 32},
        {"0X", u"0X20", 32},
        {"dollar", u"$20", 32},
        {"x", u"x20", 32},
        {"X", u"X20", 32},
        {"hex digits of both cases", u"$aBcDeF", 0xABCDEF},
        {"hex after spaces and sign", u"  -0x10", -16},
        {"hex after plus", u"+$10", 16},
        {"eight hex digits as a pattern", u"$FFFFFFFF", -1},
        {"top bit alone", u"$80000000", Min},
        {"largest positive pattern", u"0x7FFFFFFF", Max},
        {"minus negates the pattern", u"-$FFFFFFFF", 1},
        {"minus of the top bit wraps", u"-$80000000", Min},
        {"nine significant hex digits", u"$100000000", Fallback},
        {"hex leading zeros are free", u"$000000000001", 1},
        {"empty", u"", Fallback},
        {"spaces only", u"   ", Fallback},
        {"sign only", u"-", Fallback},
        {"two signs", u"--5", Fallback},
        {"space after sign", u"- 5", Fallback},
        {"letters", u"abc", Fallback},
        {"trailing space", u"12 ", Fallback},
        {"trailing letter", u"12a", Fallback},
        {"inner space", u"1 2", Fallback},
        {"exponent", u"1e3", Fallback},
        {"decimal point", u"1.0", Fallback},
        {"leading tab", u"\t12", Fallback},
        {"non-ASCII digits", u"\u0661\u0662", Fallback},
        {"full-width digits", u"\uFF11\uFF12", Fallback},
        {"dollar alone", u"$", Fallback},
        {"0x alone", u"0x", Fallback},
        {"x alone", u"x", Fallback},
        {"sign and hex mark alone", u"-$", Fallback},
        {"not a hex digit", u"$1G", Fallback},
        {"hex with a sign inside", u"0x-5", Fallback},
        {"two hex marks", u"$$5", Fallback},
        {"0x then dollar", u"0x$5", Fallback},
        {"0 then space then x", u"0 x5", Fallback},
        {"NUL after digits", std::u16string(u"12\u0000", 3), Fallback},
    };
    for (const Case& c : cases) {
        INFO(c.name);
        // Fallback is a number that no case spells out, so a text that was refused can't be
        // mistaken for one that was read.
        CHECK(App::IntegerFromText(c.text, Fallback) == c.value);
        // The plain conversion agrees: "0x" only ever changes its spelling.
        CHECK(App::TextToInteger(c.text).value_or(Fallback) == c.value);
    }
}

TEST_CASE("a settings value as a Boolean")
{
    struct Case {
        const char* name;
        std::u16string text;
        bool fallback;
        bool value;
    };
    // The text goes through the integer rules first: any integer but 0 is true, so -1 and 0x1 are.
    // A text that is no integer gives the fallback, and that includes the word "true".
    const std::vector<Case> cases = {
        {"one", u"1", false, true},
        {"two", u"2", false, true},
        {"five", u"5", false, true},
        {"minus one", u"-1", false, true},
        {"hex one", u"0x1", false, true},
        {"zero", u"0", true, false},
        {"hex zero", u"$0", true, false},
        {"empty, fallback false", u"", false, false},
        {"empty, fallback true", u"", true, true},
        {"word, fallback false", u"abc", false, false},
        {"word, fallback true", u"abc", true, true},
        {"true is no integer", u"true", false, false},
    };
    for (const Case& c : cases) {
        INFO(c.name);
        CHECK(App::BoolFromText(c.text, c.fallback) == c.value);
    }
}

TEST_CASE("integers and Booleans as the settings file is given them")
{
    // Min is the hard one to write: its magnitude, 2147483648, does not fit in the type, so a
    // conversion that negates first and then writes the digits would overflow.
    for (const auto& [value, text] : std::vector<std::pair<std::int32_t, std::u16string>>{
             {0, u"0"}, {493, u"493"}, {-40, u"-40"}, {Max, u"2147483647"}, {Min, u"-2147483648"}}) {
        // Named anew: clang 14 (emscripten's) can't capture a structured binding.
        const std::int32_t shown = value;
        CAPTURE(shown);
        CHECK(App::IntegerText(value) == text);
        // Reading back the text just checked shows that writing and reading undo each other.
        CHECK(App::IntegerFromText(text, Fallback) == value);
    }
    CHECK(App::BoolText(true) == u"1");
    CHECK(App::BoolText(false) == u"0");
}

TEST_CASE("loading reads each key after the one before has taken effect")
{
    Log log;
    const FakeIni ini(
        log, {{u"Gauche", u"110"}, {u"Haut", u"60"}, {u"Largeur", u"300"}, {u"Hauteur", u"400"}, {u"TJD", u"1"}});
    // Opens at 841, 138 with 493 x 537, the numbers that show in the log until a key replaces
    // them.
    FakeWindow window(log);
    CHECK(App::LoadSettings(ini, window));
    // Each placement changes one number and carries over the other three, so the first is 110,138
    // with the old top and size. The final bounds lie within the screen, so no correcting
    // placement comes before TJD is read.
    CHECK(log
          == Log{"read Form1/Gauche", "place 110,138 493x537", "read Form1/Haut", "place 110,60 493x537",
                 "read Form1/Largeur", "place 110,60 300x537", "read Form1/Hauteur", "place 110,60 300x400",
                 "read Form1/TJD"});
}

TEST_CASE("a place no screen shows enough of is brought onto the nearest screen, last")
{
    Log log;
    const FakeIni ini(log, {{u"Gauche", u"5000"}, {u"Haut", u"60"}});
    FakeWindow window(log);
    // The result is the on-top flag and not success: TJD is not in the file, so it is false.
    CHECK_FALSE(App::LoadSettings(ini, window));
    // Largeur and Hauteur are absent, yet each still sets the bounds, with the present size. The
    // correction comes after all four, as it needs the final width: 100 + 1920 - 493 = 1527 puts
    // the right edge on the screen's. TJD does not concern the place and is read after it.
    CHECK(log
          == Log{"read Form1/Gauche", "place 5000,138 493x537", "read Form1/Haut", "place 5000,60 493x537",
                 "read Form1/Largeur", "place 5000,60 493x537", "read Form1/Hauteur", "place 5000,60 493x537",
                 "place 1527,60 493x537", "read Form1/TJD"});
}

TEST_CASE("what loading makes of the file's values")
{
    struct Case {
        const char* name;
        std::map<std::u16string, std::u16string> values;
        Rect bounds;
        bool onTop;
    };
    // Sizes are limited to the desktop and not to the screen, which is why 3840 x 1080 at 100, 50
    // stays: enough of it shows. In the last case the width is raised to 200, so the left becomes
    // 100 + 1920 - 200 = 1820; the height is cut to 1080, which fits the screen only at a top of
    // 50, so the centred 321 is given up.
    const std::vector<Case> cases = {
        {"no file: centred on the primary screen", {}, {CentredLeft, CentredTop, 493, 537}, false},
        {"all five keys",
         {{u"Gauche", u"100"}, {u"Haut", u"50"}, {u"Largeur", u"600"}, {u"Hauteur", u"400"}, {u"TJD", u"1"}},
         {100, 50, 600, 400},
         true},
        // The centred place is worked out before the size is applied.
        {"Largeur without Gauche", {{u"Largeur", u"800"}}, {CentredLeft, CentredTop, 800, 537}, false},
        {"Hauteur without Haut", {{u"Hauteur", u"300"}}, {CentredLeft, CentredTop, 493, 300}, false},
        {"Gauche 0x20", {{u"Gauche", u"0x20"}}, {32, CentredTop, 493, 537}, false},
        {"Gauche $20", {{u"Gauche", u"$20"}}, {32, CentredTop, 493, 537}, false},
        {"Gauche abc", {{u"Gauche", u"abc"}, {u"Haut", u"70"}}, {CentredLeft, 70, 493, 537}, false},
        {"negative place", {{u"Gauche", u"-100"}, {u"Haut", u"40"}}, {-100, 40, 493, 537}, false},
        {"TJD 5", {{u"TJD", u"5"}}, {CentredLeft, CentredTop, 493, 537}, true},
        {"TJD 0", {{u"TJD", u"0"}}, {CentredLeft, CentredTop, 493, 537}, false},
        {"TJD empty", {{u"TJD", u""}}, {CentredLeft, CentredTop, 493, 537}, false},
        {"TJD abc", {{u"TJD", u"abc"}}, {CentredLeft, CentredTop, 493, 537}, false},
        // Places beyond every screen (window systems keep them within 16
        // bits) bring the window onto the nearest screen.
        {"places beyond 16 bits", {{u"Gauche", u"100000"}, {u"Haut", u"70000"}}, {1527, 593, 493, 537}, false},
        {"places below 16 bits", {{u"Gauche", u"-2147483648"}, {u"Haut", u"-32769"}}, {100, 50, 493, 537}, false},
        {"largest places", {{u"Gauche", u"32767"}, {u"Haut", u"-32768"}}, {1527, 50, 493, 537}, false},
        // No smaller than the controls need, no larger than the desktop.
        {"sizes beyond the desktop",
         {{u"Gauche", u"100"}, {u"Haut", u"50"}, {u"Largeur", u"100000"}, {u"Hauteur", u"2147483647"}},
         {100, 50, 3840, 1080},
         false},
        {"sizes below the smallest",
         {{u"Gauche", u"100"}, {u"Haut", u"50"}, {u"Largeur", u"-5"}, {u"Hauteur", u"0"}},
         {100, 50, 200, 100},
         false},
        {"largest and smallest ints",
         {{u"Gauche", u"$7FFFFFFF"}, {u"Largeur", u"$80000000"}, {u"Hauteur", u"$7FFFFFFF"}},
         {1820, 50, 200, 1080},
         false},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        Log log;
        const FakeIni ini(log, c.values);
        // A new window for each case, because loading starts from the window's present bounds and
        // a reused one would bring in the case before.
        FakeWindow window(log);
        CHECK(App::LoadSettings(ini, window) == c.onTop);
        CHECK(ToString(window.Current) == ToString(c.bounds));
    }
}

TEST_CASE("a window stays where a screen shows enough of it and its title bar")
{
    // The second screen covers 1920 to 3200 across and 200 to 1224 down. Its lower top edge leaves
    // an area beside the first screen that no screen covers.
    const std::vector<Rect> screens = {{0, 0, 1920, 1080}, {1920, 200, 1280, 1024}};
    struct Case {
        const char* name;
        Rect window;
        Rect want;
    };
    // A window stays if at least 48 pixels of its width show and its top is neither too far above
    // nor too near the bottom of a screen. At a left of -446 only 47 pixels show, so it moves to
    // 0; at a top of 1033 only 47 rows are left, so it moves up to 1080 - 537 = 543. A window that
    // must move goes just far enough to lie wholly on the nearest screen, and is cut to that
    // screen's size if it is larger.
    const std::vector<Case> cases = {
        {"inside the first screen", {100, 100, 493, 537}, {100, 100, 493, 537}},
        {"across the two screens", {1700, 300, 493, 537}, {1700, 300, 493, 537}},
        {"partly off to the left", {-400, 100, 493, 537}, {-400, 100, 493, 537}},
        {"the title bar's lower part shows", {100, -20, 493, 537}, {100, -20, 493, 537}},
        {"only the bottom shows", {100, -500, 493, 537}, {100, 0, 493, 537}},
        {"48 pixels across show", {1920 - 48, 100, 493, 537}, {1920 - 48, 100, 493, 537}},
        {"47 pixels across show", {-493 + 47, 100, 493, 537}, {0, 100, 493, 537}},
        {"top edge too low", {100, 1080 - 47, 493, 537}, {100, 1080 - 537, 493, 537}},
        {"where a second screen was", {3500, 300, 493, 537}, {3200 - 493, 300, 493, 537}},
        {"above the second screen, beside the first", {2500, 0, 493, 537}, {2500, 200, 493, 537}},
        {"too large for the nearest screen", {5000, 300, 2000, 1500}, {1920, 200, 1280, 1024}},
    };
    for (const Case& c : cases) {
        INFO(c.name);
        CHECK(App::ReachablePlace(c.window, screens) == c.want);
    }
    // With no screen known there is nothing to move it to, so the window comes back unchanged.
    CHECK(App::ReachablePlace({5000, 5000, 10, 10}, {}) == Rect{5000, 5000, 10, 10});
}

TEST_CASE("a desktop smaller than the smallest window gives the smallest")
{
    Log log;
    const FakeIni ini(log, {{u"Largeur", u"5000"}, {u"Hauteur", u"50"}});
    FakeWindow window(log);
    // The upper limit is now below the lower one on both axes, and the lower one must win: a width
    // of 5000 is cut to 150 and raised again to 200, and a height of 50 becomes 100.
    window.Whole = {150, 80};
    (void)App::LoadSettings(ini, window);
    CHECK(window.Current.Width == 200);
    CHECK(window.Current.Height == 100);
}

TEST_CASE("saving writes the five values in order")
{
    for (const bool onTop : {false, true}) {
        CAPTURE(onTop);
        Log log;
        FakeIni ini(log);
        // Const, as saving only reads the bounds. The negative left is written as it is: bringing
        // a window within reach is left to loading.
        const FakeWindow window(log, {-40, 60, 700, 450});
        App::SaveSettings(ini, window, onTop);
        // No read or placement may appear either, since the whole log is compared.
        CHECK(log
              == Log{"write Form1/Gauche=-40", "write Form1/Haut=60", "write Form1/Largeur=700",
                     "write Form1/Hauteur=450", std::string("write Form1/TJD=") + (onTop ? "1" : "0")});
    }
}

TEST_CASE("a failed write stops the save at its key")
{
    Log log;
    FakeIni ini(log);
    // The third of the five keys, so the test sees writes both before and after the failure point.
    ini.FailingKey = u"Largeur";
    const FakeWindow window(log, {10, 20, 300, 200});
    try {
        App::SaveSettings(ini, window, true);
        // FAIL leaves the test by an exception of doctest's own, which the handler for App::Error
        // does not catch.
        FAIL("no error");
    } catch (const App::Error& error) {
        CHECK(error.Text() == u"Impossible d'écrire dans /x/Korvanote.ini");
        CHECK(error.Subject() == u"/x/Korvanote.ini");
    }
    // The two values before the failure stay written, and Hauteur and TJD are not tried: a save is
    // not undone as a whole.
    CHECK(log == Log{"write Form1/Gauche=10", "write Form1/Haut=20"});
}

TEST_CASE("what is saved loads back as it was")
{
    Log log;
    FakeIni ini(log);
    App::SaveSettings(ini, FakeWindow(log, {-7, 45, 612, 333}), true);
    // Opens at the default bounds, so the saved ones can only have come through the file.
    FakeWindow window(log);
    CHECK(App::LoadSettings(ini, window));
    // The place is partly off the screen, 107 pixels to the left and 5 above, but enough shows for
    // loading to leave it alone.
    CHECK(window.Current == Rect{-7, 45, 612, 333});
}

TEST_CASE("the settings file beside the executable")
{
    // Only an extension in the last part of the path is replaced, and only its last dot counts:
    // Korvanote.tar.gz becomes Korvanote.tar.ini. A dot in a folder's name, as in korvanote.d,
    // must not be taken for one, after either kind of separator. Without an extension, .ini is
    // added.
    for (const auto& [executable, path] : std::vector<std::pair<std::u16string, std::u16string>>{
             {u"/opt/korvanote/Korvanote", u"/opt/korvanote/Korvanote.ini"},
             {u"/opt/korvanote/Korvanote.bin", u"/opt/korvanote/Korvanote.ini"},
             {u"/opt/korvanote.d/Korvanote", u"/opt/korvanote.d/Korvanote.ini"},
             {u"/opt/Korvanote.tar.gz", u"/opt/Korvanote.tar.ini"},
             {u"C:\\Programmes\\Korvanote.exe", u"C:\\Programmes\\Korvanote.ini"},
             {u"C:\\Programmes.d\\Korvanote", u"C:\\Programmes.d\\Korvanote.ini"},
             {u"Korvanote", u"Korvanote.ini"}}) {
        const std::string shown = Utf8(executable); // clang 14 can't capture a structured binding
        CAPTURE(shown);
        CHECK(App::SettingsPathFor(executable) == path);
    }
}
