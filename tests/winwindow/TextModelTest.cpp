// The Windows text area's model: where rows wrap, the rows kept after edits
// against rows laid out afresh, steps of undo, and caret moves over line
// breaks and surrogate pairs.
#include "winwindow/TextModel.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using Win::EditKind;
using Win::TextModel;

namespace {

using Rows = std::vector<std::size_t>;

// Every character 10 pixels wide, a surrogate pair too; tab stops every 40:
// five characters to a row of 50 pixels.
constexpr int Wide = 10;
// Chosen so that expected rows can be counted by hand: a sixth character would reach 60 pixels.
constexpr int RowWidth = 50;

TextModel::Measure EvenWidths()
{
    TextModel::Measure measure;
    measure.Page = [](char16_t, std::span<int> widths) { std::fill(widths.begin(), widths.end(), Wide); };
    measure.Pair = [](char16_t, char16_t) { return Wide; };
    measure.Tab = 4 * Wide;
    return measure;
}

// Widths of 3 to 17 pixels by character, so that rows hold unlike counts.
TextModel::Measure UnevenWidths()
{
    TextModel::Measure measure;
    measure.Page = [](char16_t first, std::span<int> widths) {
        for (std::size_t i = 0; i < widths.size(); ++i)
            widths[i] = 3 + static_cast<int>((first + i) * 7 % 15);
    };
    measure.Pair = [](char16_t, char16_t) { return 14; };
    measure.Tab = 32;
    return measure;
}

TextModel Model(std::u16string_view text, TextModel::Measure measure = EvenWidths(), int width = RowWidth)
{
    TextModel model;
    model.SetMeasure(std::move(measure));
    model.SetWrapWidth(width);
    model.ReplaceAll(text);
    // Setting the text is itself a step of undo; it is cleared so that the tests count from their
    // own first edit.
    model.ClearHistory();
    return model;
}

std::u16string Text(const TextModel& model) { return std::u16string(model.Text()); }

void Type(TextModel& model, std::u16string_view keys)
{
    // Each key is a replacement of its own, as at a keyboard, which leaves it to the model to join
    // them into one step. A CR LF arrives as two keys.
    for (const char16_t key : keys)
        model.ReplaceSelection({&key, 1}, EditKind::Typing);
}

} // namespace

TEST_CASE("rows end after a line break, or after the last blank before the edge")
{
    // The expected rows are the offsets in UTF-16 units at which each row starts, so a surrogate
    // pair counts for two.
    struct Case {
        const char* name;
        std::u16string text;
        Rows rows;
    };
    // In "ab\tcd" the tab runs from 20 to 40 pixels, c reaches 50 and d no longer fits, so the row
    // ends after the tab, at offset 3. In "abcde   f" the three blanks stay on the full row and f
    // starts the next at 8.
    const Case cases[] = {
        {"empty text", u"", {0}},
        {"short line", u"abc", {0}},
        {"line breaks of every kind", u"a\r\nb\nc\rd\u2028e\u2029f", {0, 3, 5, 7, 9, 11}},
        {"a final line break gives an empty last row", u"ab\r\n", {0, 4}},
        {"two CRs are two breaks", u"a\r\r\nb", {0, 2, 4}},
        {"a row full to the edge", u"abcde", {0}},
        {"wraps after the last blank", u"abc defg", {0, 4}},
        {"a word longer than a row is cut", u"abcdefghijkl", {0, 5, 10}},
        {"blanks hang past the edge", u"abcde   f", {0, 8}},
        {"a tab runs to its stop", u"ab\tcd", {0, 3}},
        {"a surrogate pair is never cut", u"abcd\U0001F642x", {0, 6}},
        {"a surrogate pair past the edge moves whole", u"abcde\U0001F642", {0, 5}},
        {"a lone surrogate is one character", u"abcd\xD83Dx", {0, 5}},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        TextModel model = Model(c.text);
        CHECK(model.Rows() == c.rows);
    }
}

TEST_CASE("the rows kept after edits, undo and redo are the rows laid out afresh")
{
    // Short lines, a long one, every kind of line break, blanks, tabs and
    // surrogate pairs; edits anywhere, CR LF split and joined included.
    const std::u16string pieces[] = {u"a",
                                     u"bc",
                                     u"déjà",
                                     u" ",
                                     u"  ",
                                     u"\t",
                                     u"\r\n",
                                     u"\r",
                                     u"\n",
                                     u"\u2028",
                                     u"\U0001F642",
                                     u"€uvre",
                                     u"xxxxxxxxxxxxxxxxxxxxxxxx"};
    // A width of 1 is less than the narrowest character's 3 pixels, so the layout must still move
    // forward in each row.
    for (const int width : {1, 37, 120}) {
        CAPTURE(width);
        std::mt19937 random(20261218u + static_cast<unsigned>(width));
        // Both ends are included, hence the "- 1" wherever it picks an index.
        const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
        std::u16string text;
        for (int i = 0; i < 200; ++i)
            text += pieces[pick(std::size(pieces) - 1)];
        TextModel model = Model(text, UnevenWidths(), width);
        std::vector<std::u16string> history{text};
        for (int edit = 0; edit < 300; ++edit) {
            // Offsets fall anywhere, so an edit may cut a surrogate pair or a CR LF in two, and
            // the model must take it as it is.
            const std::size_t start = pick(text.size());
            // Removes up to 36 characters, and none whenever either factor is 0, so plain
            // insertions come up often.
            const std::size_t end = std::min(text.size(), start + pick(3) * pick(12));
            std::u16string in;
            for (std::size_t n = pick(3); n > 0; --n)
                in += pieces[pick(std::size(pieces) - 1)];
            // One edit in fifty puts in a run of up to 400 characters without a blank, which must
            // be cut over many rows.
            if (edit % 50 == 49)
                in = std::u16string(pick(400), u'z');
            // An edit that neither removes nor adds is turned into an insertion, to keep the
            // history here level with the model's steps.
            if (start == end && in.empty())
                in = u"a";
            model.Replace(start, end, in);
            // The same edit on a plain string gives the text that the model is held to.
            text.replace(start, end - start, in);
            history.push_back(text);
            CAPTURE(edit);
            REQUIRE(Text(model) == text);
            REQUIRE(model.Rows() == model.RowsAfresh());
        }
        // Undo goes back through the last hundred texts, redo forward again.
        for (std::size_t step = 1; step <= TextModel::UndoSteps; ++step) {
            REQUIRE(model.Undo());
            // The last entry is the present text, so one step back is the entry before it: with
            // 301 entries, index 299.
            REQUIRE(Text(model) == history[history.size() - 1 - step]);
            REQUIRE(model.Rows() == model.RowsAfresh());
        }
        // There were 300 edits, more than the steps kept, so the undos stop well short of the
        // first text.
        CHECK_FALSE(model.Undo());
        for (std::size_t step = 0; step < TextModel::UndoSteps; ++step)
            REQUIRE(model.Redo());
        CHECK(Text(model) == text);
        CHECK(model.Rows() == model.RowsAfresh());
        // A new width lays every row out again.
        model.SetWrapWidth(width + 11);
        CHECK(model.Rows() == model.RowsAfresh());
    }
}

TEST_CASE("keys typed in a row are one step of undo, a whole text another")
{
    SUBCASE("typing, then typing elsewhere")
    {
        TextModel model = Model(u"");
        Type(model, u"abc");
        // Moving the caret ends the run of typing, so "X\r\n" becomes a second step, line break
        // included.
        model.Select(1, 1);
        Type(model, u"X\r\n");
        CHECK(Text(model) == u"aX\r\nbc");
        REQUIRE(model.Undo());
        CHECK(Text(model) == u"abc");
        // Undo also puts the caret back where the undone typing began.
        CHECK(model.Caret() == 1);
        REQUIRE(model.Undo());
        CHECK(Text(model).empty());
        CHECK_FALSE(model.CanUndo());
    }
    SUBCASE("Backspace and Delete pressed in a row")
    {
        TextModel model = Model(u"one\r\ntwo");
        // Offset 5 is the start of "two". The first Backspace takes CR and LF together, the next
        // two take e and n, which leaves "otwo".
        model.Select(5, 5);
        for (int i = 0; i < 3; ++i)
            model.DeleteBackward(false);
        CHECK(Text(model) == u"otwo");
        for (int i = 0; i < 2; ++i)
            model.DeleteForward(false);
        CHECK(Text(model) == u"oo");
        // The two Deletes come back in one step and the three Backspaces in another: a change of
        // key starts a new step though the caret hasn't moved in between.
        REQUIRE(model.Undo());
        CHECK(Text(model) == u"otwo");
        REQUIRE(model.Undo());
        CHECK(Text(model) == u"one\r\ntwo");
        CHECK(model.Caret() == 5);
    }
    SUBCASE("a whole text replaced, undone and redone")
    {
        TextModel model = Model(u"plain");
        // The caret is at 0 after the model is filled, so the "!" lands before "plain".
        Type(model, u"!");
        model.ReplaceAll(u"CIPHER");
        CHECK(model.Caret() == 0);
        REQUIRE(model.Undo());
        CHECK(Text(model) == u"!plain");
        REQUIRE(model.Redo());
        CHECK(Text(model) == u"CIPHER");
        // Typing after an undo starts a step of its own, and drops the redo.
        REQUIRE(model.Undo());
        Type(model, u"?");
        CHECK_FALSE(model.CanRedo());
        REQUIRE(model.Undo());
        CHECK(Text(model) == u"!plain");
    }
    SUBCASE("the oldest steps go past the limit")
    {
        TextModel model = Model(u"");
        // This makes one replacement more than the steps kept. The step that led from the empty
        // text to "a" is dropped, so undoing all the rest ends at "a".
        for (std::size_t i = 0; i <= TextModel::UndoSteps; ++i)
            model.ReplaceAll(std::u16string(i + 1, u'a'));
        while (model.Undo()) {}
        CHECK(Text(model) == u"a");
    }
    SUBCASE("the oldest steps go past the characters they may hold, never the last")
    {
        TextModel model = Model(u"");
        model.SetHistoryLimit(25);
        for (const std::u16string_view text : {u"ten chars.", u"ten more..", u"and more..", u"end"})
            model.ReplaceAll(text);
        // Each step holds the text before it: 0 + 10 + 10 + 10 characters.
        REQUIRE(model.Undo());
        // The steps hold 30 characters against a limit of 25. Dropping the first frees none and
        // dropping the second leaves 20, so two undos remain.
        REQUIRE(model.Undo());
        CHECK(Text(model) == u"ten more..");
        CHECK_FALSE(model.Undo());
        // Even with no room at all the latest step is kept, so the last replacement can be undone.
        model.SetHistoryLimit(0);
        model.ReplaceAll(u"a text too long for any history");
        REQUIRE(model.Undo());
        CHECK(Text(model) == u"ten more..");
    }
}

TEST_CASE("the caret steps over a CR LF and a surrogate pair whole, and by words")
{
    // Offsets: a 0, b 1, CR 2, LF 3, the pair 4 and 5, the blank 6, c 7, d 8, the tab 9, e 10, f
    // 11, LF 12, and the end 13.
    const TextModel model = Model(u"ab\r\n\U0001F642 cd\tef\n");
    struct Case {
        const char* name;
        std::size_t from, next, previous, nextWord, previousWord;
    };
    // From 4 the next word is at 7, past both the pair and the blank. From 3, inside the CR LF, a
    // step either way leaves the pair of characters whole, at 4 or 2.
    const Case cases[] = {
        {"start", 0, 1, 0, 2, 0},
        {"before a CR LF", 2, 4, 1, 4, 0},
        {"after a CR LF, before a surrogate pair", 4, 6, 2, 7, 2},
        {"in a CR LF", 3, 4, 2, 4, 2},
        {"after a blank", 7, 8, 6, 10, 4},
        {"end, after a line break", 13, 13, 12, 13, 12},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        CHECK(model.Next(c.from) == c.next);
        CHECK(model.Previous(c.from) == c.previous);
        CHECK(model.NextWord(c.from) == c.nextWord);
        CHECK(model.PreviousWord(c.from) == c.previousWord);
    }
    // The end is exclusive: 7 to 9 is "cd", without the tab.
    CHECK(model.WordAt(8) == std::pair<std::size_t, std::size_t>{7, 9});
}

TEST_CASE("a place in a row: up to its line break, short of the next row where it wraps")
{
    TextModel model = Model(u"abcdefgh\r\nij");
    REQUIRE(model.Rows() == Rows{0, 5, 10});
    CHECK(model.RowTextEnd(1) == 8);
    // Row 0 wraps, so place 5 already belongs to row 1 and the last place of its own is 4. Row 1
    // ends in a line break and can keep place 8, just before it.
    CHECK(model.RowLastPlace(0) == 4);
    CHECK(model.RowLastPlace(1) == 8);
    CHECK(model.RowLastPlace(2) == 12);
    CHECK(model.PlaceAtX(0, 0) == 0);
    // The nearer edge of a character wins: the second one spans 10 to 20 pixels, so 14 falls back
    // to place 1 and 16 goes on to 2.
    CHECK(model.PlaceAtX(0, 14) == 1);
    CHECK(model.PlaceAtX(0, 16) == 2);
    CHECK(model.PlaceAtX(0, 500) == 4);
    CHECK(model.PlaceAtX(1, 500) == 8);
    CHECK(model.XOf(7) == 20);
    CHECK(model.XOf(10) == 0);
}

TEST_CASE("Home and End: a wrapped row's end is past its last character, and the caret stays on that row")
{
    // Rows "abcde", "fgh\r\n", "ij".
    struct Case {
        const char* name;
        std::size_t from;
        bool fromRowEnd;
        std::size_t end;
        std::size_t row;
        int x;
        std::size_t home;
    };
    const Case cases[] = {
        {"inside a wrapped row", 2, false, 5, 0, 5 * Wide, 0},
        {"at a wrapped row's end already", 5, true, 5, 0, 5 * Wide, 0},
        {"at the start of the row after a wrapped one", 5, false, 8, 1, 3 * Wide, 5},
        {"before a CR LF", 6, false, 8, 1, 3 * Wide, 5},
        {"in the last row", 10, false, 12, 2, 2 * Wide, 10},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        TextModel model = Model(u"abcdefgh\r\nij");
        REQUIRE(model.Rows() == Rows{0, 5, 10});
        // Offset 5 is both the end of row 0 and the start of row 1. The flag says which is meant,
        // and the second and third cases differ in it alone.
        model.Select(c.from, c.from, c.fromRowEnd);
        model.ToRowEnd(false);
        CHECK(model.Caret() == c.end);
        CHECK(model.Anchor() == c.end);
        CHECK(model.CaretRow() == c.row);
        CHECK(model.CaretX() == c.x);
        model.ToRowEnd(false); // End again stays
        CHECK(model.Caret() == c.end);
        CHECK(model.CaretRow() == c.row);
        // With true the anchor stays at the row's end while the caret moves, so the row becomes
        // selected. With false, as above, both move together.
        model.ToRowStart(true);
        CHECK(model.Caret() == c.home);
        CHECK(model.Anchor() == c.end);
        CHECK(model.CaretRow() == c.row);
    }

    SUBCASE("typing at a wrapped row's end goes on after its last character")
    {
        TextModel model = Model(u"abcdefgh\r\nij");
        model.Select(1, 1);
        model.ToRowEnd(true);
        CHECK(model.SelStart() == 1);
        CHECK(model.SelEnd() == 5);
        // The caret stands at offset 5 but is shown on row 0. The X still goes in at 5, and
        // afterwards the caret is on the row that plain RowOf gives for offset 6.
        model.Select(5, 5, true);
        Type(model, u"X");
        CHECK(Text(model) == u"abcdeXfgh\r\nij");
        CHECK(model.Caret() == 6);
        CHECK(model.CaretRow() == model.RowOf(6));
    }
}
