// The code-page conversions against a plain model written here from the
// rules alone: UTF-8 to Windows-1252 and back, and UTF-16 to Windows-1252 and
// back, with each version of the vector loops, the text cut into random
// pieces. Results, failures and where they are must all agree.
//
// Input: four bytes that seed the cuts, then the text. The UTF-16 checks
// read the text as little-endian code units.
#include "base/LoopChoice.h"
#include "text/AnsiUtf8.h"
#include "text/Utf16.h"

#include "fuzz/Cuts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Windows-1252's bytes 80..9F; the five it leaves undefined are the control
// characters of the same value.
constexpr char16_t Row80[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Only bytes 80..9F go through the table; every other byte is the character of the same value. So
// 0x80 gives U+20AC, while 0xE9 gives U+00E9.
char32_t CharacterOf(std::uint8_t b) { return b >= 0x80 && b < 0xA0 ? Row80[b - 0x80] : b; }

// The inverse of CharacterOf, found by trying all 256 bytes, so the two can't disagree. No two
// bytes share a character, so at most one matches. U+0081 has byte 0x81 because the table maps
// that byte to itself, but U+0080 has none, its byte being the euro sign.
std::optional<std::uint8_t> ByteOf(char32_t ch)
{
    for (int b = 0; b < 256; ++b)
        if (CharacterOf(static_cast<std::uint8_t>(b)) == ch)
            return static_cast<std::uint8_t>(b);
    return std::nullopt;
}

// Three bytes are enough, since the characters come from CharacterOf and none is above U+2122.
// U+20AC becomes E2 82 AC: 0x20AC >> 12 is 2, the middle six bits are 02 and the last six 2C.
void AppendUtf8(Bytes& out, char32_t ch)
{
    if (ch < 0x80) {
        out.push_back(static_cast<std::uint8_t>(ch));
    } else if (ch < 0x800) {
        out.push_back(static_cast<std::uint8_t>(0xC0 | (ch >> 6)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (ch & 0x3F)));
    } else {
        out.push_back(static_cast<std::uint8_t>(0xE0 | (ch >> 12)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (ch & 0x3F)));
    }
}

// U+0085 is not a break here. It has no byte either, as 0x85 stands for U+2026, so the models fail
// on it.
bool IsBreak(char32_t ch) { return ch == '\n' || ch == '\r' || ch == 0x2028 || ch == 0x2029; }

// Doesn't return: the abort is what makes the fuzzer report the input as a crash and keep it.
// Callers rely on this when they go on to use what they have just checked.
void Fail(const char* what, Base::Implementation which)
{
    std::fprintf(stderr, "%s (%s loops)\n", what, Base::ImplementationName(which).data());
    std::abort();
}

// --- UTF-8 to Windows-1252 -------------------------------------------------

struct Utf8Model {
    // On a failure this holds what was converted before it, and the failure's column is counted
    // from it.
    Bytes Out;
    std::optional<CodePage::Utf8Failure> Failure;
};

// One character of well-formed UTF-8 at `at` (the Unicode standard's table
// of well-formed byte sequences), or the count of bytes read up to and
// including the first wrong one; the end of the text counts as wrong, with
// the bytes before it.
struct Decoded {
    char32_t Character = 0;
    std::size_t Length = 0;
    bool Ok = false;
};

// `at` must be inside the text, as the lead byte is read unchecked. A failed result has a length
// of 1 to 4 and a character of 0.
Decoded DecodeUtf8(std::span<const std::uint8_t> text, std::size_t at)
{
    const std::uint8_t lead = text[at];
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t need = 0;
    // Some leads narrow this range. E0 and F0 raise the lower bound to keep out overlong forms, ED
    // lowers the upper one to keep out surrogates, and F4 does so to stop at U+10FFFF. C0 and C1
    // could only begin overlong forms, so they are no leads at all.
    std::uint8_t low = 0x80, high = 0xBF; // of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {0, 1, false};
    }
    // The mask keeps the lead's payload bits: 1F for two bytes, 0F for three, 07 for four. With E2
    // 82 AC, ch goes from 2 to 0x82 to 0x20AC.
    char32_t ch = lead & (0x7F >> need);
    for (std::size_t k = 1; k < need; ++k) {
        // Tested before the read, so a cut-off sequence never reads past the text. E2 82 at the
        // end gives a length of 2.
        if (at + k == text.size())
            return {0, k, false};
        const std::uint8_t b = text[at + k];
        // The wrong byte itself is counted: E2 41 fails with a length of 2.
        if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF))
            return {0, k + 1, false};
        ch = (ch << 6) | (b & 0x3F);
    }
    return {ch, need, true};
}

// Converts up to the first failure and stops there. The model sees the whole text at once, so it
// needs no state for sequences or line breaks that a cut would split.
Utf8Model ModelToAnsi(std::span<const std::uint8_t> text)
{
    Utf8Model model;
    std::uint64_t line = 1;
    std::size_t lineStart = 0; // in the output
    const auto failHere = [&](CodePage::Utf8Failure failure) {
        failure.Line = line;
        failure.Column = model.Out.size() - lineStart + 1;
        model.Failure = failure;
    };
    for (std::size_t at = 0; at < text.size();) {
        const Decoded d = DecodeUtf8(text, at);
        if (!d.Ok) {
            CodePage::Utf8Failure failure;
            failure.What = CodePage::Utf8Failure::Kind::Invalid;
            failure.ByteCount = std::min<std::size_t>(d.Length, 4);
            std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(at), failure.ByteCount, failure.Bytes);
            failHere(failure);
            return model;
        }
        const char32_t ch = d.Character;
        // Only at offset 0; a later U+FEFF has no byte and fails as unencodable. The mark adds no
        // output, so it takes up no column.
        if (at == 0 && ch == 0xFEFF) {
            // A byte-order mark at the very start is a signature.
        } else if (IsBreak(ch)) {
            // Steps over the CR only; adding d.Length below then passes the LF, so the pair makes
            // one break. The bound is tested first because the CR may be the last byte.
            if (ch == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
                ++at;
            model.Out.push_back('\r');
            model.Out.push_back('\n');
            ++line;
            // Taken after both bytes are out, so that the next character is in column 1.
            lineStart = model.Out.size();
        } else if (const auto byte = ByteOf(ch)) {
            model.Out.push_back(*byte);
        } else {
            CodePage::Utf8Failure failure;
            failure.What = CodePage::Utf8Failure::Kind::Unencodable;
            failure.Character = ch;
            failHere(failure);
            return model;
        }
        at += d.Length;
    }
    return model;
}

// Compares only what the kind of failure fills in: the character for an unencodable one, otherwise
// the first ByteCount bytes. The other fields may differ without meaning anything.
bool SameFailure(const CodePage::Utf8Failure& a, const CodePage::Utf8Failure& b)
{
    if (a.What != b.What || a.Line != b.Line || a.Column != b.Column)
        return false;
    if (a.What == CodePage::Utf8Failure::Kind::Unencodable)
        return a.Character == b.Character;
    return a.ByteCount == b.ByteCount && std::equal(a.Bytes, a.Bytes + a.ByteCount, b.Bytes);
}

// Feeds the pieces to one converter, which must carry over a sequence or a CR LF that a cut
// divides. The cuts must be in ascending order and within the text, or `end - from` would wrap.
// Equal cuts are fine and give an empty piece.
void CheckToAnsi(std::span<const std::uint8_t> text, const std::vector<std::size_t>& cuts, const Utf8Model& model,
                 Base::Implementation which)
{
    CodePage::Utf8ToAnsi converter;
    Bytes out;
    std::optional<CodePage::Utf8Failure> failure;
    std::size_t from = 0;
    // One round more than there are cuts, for the piece after the last one. Cuts 3 and 7 in ten
    // bytes give the pieces 0..3, 3..7 and 7..10.
    for (std::size_t i = 0; i <= cuts.size() && !failure; ++i) {
        const std::size_t end = i < cuts.size() ? cuts[i] : text.size();
        const auto piece = text.subspan(from, end - from);
        // Exactly the room promised, so that the sanitizer sees a write past it.
        Bytes room(CodePage::Utf8ToAnsi::MaxOutput(piece.size()));
        const CodePage::Converted converted = converter.Convert(piece, room.data());
        if (converted.Size > room.size())
            Fail("UTF-8 to Windows-1252 wrote past its room", which);
        out.insert(out.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(converted.Size));
        failure = converted.Failure;
        from = end;
    }
    // A sequence still unfinished after the last piece can only be known as wrong here. The model
    // counts it as a failure, so the converter has to report it too.
    if (!failure)
        failure = converter.Finish();
    if (failure.has_value() != model.Failure.has_value())
        Fail("UTF-8 to Windows-1252 fails where the model doesn't, or the other way", which);
    if (failure && !SameFailure(*failure, *model.Failure))
        Fail("UTF-8 to Windows-1252 reports another failure than the model", which);
    // After a failure only the failures are compared, not the output made before them.
    if (!failure && out != model.Out)
        Fail("UTF-8 to Windows-1252 differs from the model", which);
}

// --- Windows-1252 to UTF-8 -------------------------------------------------

Bytes ModelToUtf8(std::span<const std::uint8_t> ansi)
{
    Bytes out;
    // Can't fail, as each byte has a character. CR LF, a lone CR and a lone LF each become one
    // line feed, so CR CR LF makes two.
    for (std::size_t i = 0; i < ansi.size(); ++i) {
        if (ansi[i] == '\r' || ansi[i] == '\n') {
            if (ansi[i] == '\r' && i + 1 < ansi.size() && ansi[i + 1] == '\n')
                ++i;
            out.push_back('\n');
        } else {
            AppendUtf8(out, CharacterOf(ansi[i]));
        }
    }
    return out;
}

// There is no closing call in this direction, so the output must be complete after the last piece.
// A cut between CR and LF must still give a single line feed.
void CheckToUtf8(std::span<const std::uint8_t> ansi, const std::vector<std::size_t>& cuts, const Bytes& model,
                 Base::Implementation which)
{
    CodePage::AnsiToUtf8 converter;
    Bytes out;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t end = i < cuts.size() ? cuts[i] : ansi.size();
        const auto piece = ansi.subspan(from, end - from);
        Bytes room(CodePage::AnsiToUtf8::MaxOutput(piece.size()));
        const std::size_t made = converter.Convert(piece, room.data());
        if (made > room.size())
            Fail("Windows-1252 to UTF-8 wrote past its room", which);
        out.insert(out.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(made));
        from = end;
    }
    if (out != model)
        Fail("Windows-1252 to UTF-8 differs from the model", which);
}

// --- UTF-16 ----------------------------------------------------------------

struct Utf16Model {
    Bytes Out;
    std::optional<CodePage::UnencodableCharacter> Failure;
};

// Unlike the UTF-8 model, this one gives U+FEFF at the start no special treatment: it is
// unencodable. The failure's offset counts code units and points at the first unit of a pair.
Utf16Model ModelUtf16ToAnsi(std::u16string_view text)
{
    Utf16Model model;
    std::uint64_t line = 1, column = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t ch = text[i];
        const bool pair = ch >= 0xD800 && ch < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00
                          && text[i + 1] < 0xE000;
        // Joined so that a failure names the whole character: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200, which is U+1F600.
        if (pair)
            ch = 0x10000 + ((ch - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        if (IsBreak(ch)) {
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            model.Out.push_back('\r');
            model.Out.push_back('\n');
            ++line;
            column = 0;
            continue;
        }
        // A surrogate without its partner has no byte and is reported under its own value.
        const auto byte = ch >= 0xD800 && ch < 0xE000 ? std::nullopt : ByteOf(ch);
        if (!byte) {
            model.Failure = CodePage::UnencodableCharacter{ch, i, line, column + 1};
            return model;
        }
        model.Out.push_back(*byte);
        ++column;
        if (pair)
            ++i;
    }
    return model;
}

void CheckUtf16(std::u16string_view text, const std::vector<std::size_t>& cuts)
{
    const Utf16Model model = ModelUtf16ToAnsi(text);
    CodePage::Utf16ToAnsi converter;
    Bytes out;
    std::optional<CodePage::UnencodableCharacter> failure;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size() && !failure; ++i) {
        // Keeps the cut inside the text. The cuts must also ascend, as `end - from` is unsigned.
        const std::size_t end = i < cuts.size() ? std::min(cuts[i], text.size()) : text.size();
        const auto piece = text.substr(from, end - from);
        Bytes room(CodePage::Utf16ToAnsi::MaxOutput(piece.size()));
        const auto converted = converter.Convert(piece, room.data());
        out.insert(out.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(converted.Size));
        failure = converted.Failure;
        from = end;
    }
    if (!failure)
        failure = converter.Finish();
    // Only the name that Fail prints; these checks run once for an input, not once for each
    // implementation.
    const auto which = Base::Implementation::Portable;
    if (failure.has_value() != model.Failure.has_value())
        Fail("UTF-16 to Windows-1252 fails where the model doesn't, or the other way", which);
    if (failure
        && (failure->Character != model.Failure->Character || failure->Offset != model.Failure->Offset
            || failure->Line != model.Failure->Line || failure->Column != model.Failure->Column))
        Fail("UTF-16 to Windows-1252 reports another failure than the model", which);
    if (!failure && out != model.Out)
        Fail("UTF-16 to Windows-1252 differs from the model", which);

    // The whole text at once, and back from its bytes in both line-break styles.
    Base::SecureBytes whole;
    // Only whether it fails is compared here, not where; the bytes are compared when it succeeds.
    const auto wholeFailure = CodePage::Utf16ToAnsiText(text, whole);
    if (wholeFailure.has_value() != model.Failure.has_value()
        || (!wholeFailure
            && !std::equal(whole.Bytes().begin(), whole.Bytes().end(), model.Out.begin(), model.Out.end())))
        Fail("Utf16ToAnsiText differs from the model", which);
}

// Any break in the bytes must come out in the style asked for, whatever it was: with CrLf, both a
// lone CR and a lone LF become CR LF.
void CheckAnsiToUtf16(std::span<const std::uint8_t> ansi)
{
    for (const auto lineBreak : {CodePage::LineBreak::Lf, CodePage::LineBreak::CrLf}) {
        std::u16string model;
        for (std::size_t i = 0; i < ansi.size(); ++i) {
            if (ansi[i] == '\r' || ansi[i] == '\n') {
                if (ansi[i] == '\r' && i + 1 < ansi.size() && ansi[i + 1] == '\n')
                    ++i;
                model += lineBreak == CodePage::LineBreak::CrLf ? u"\r\n" : u"\n";
            } else {
                model += static_cast<char16_t>(CharacterOf(ansi[i]));
            }
        }
        if (CodePage::AnsiToUtf16(ansi, lineBreak) != model)
            Fail("AnsiToUtf16 differs from the model", Base::Implementation::Portable);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Four bytes exactly are enough and test the empty text.
    if (size < 4)
        return 0;
    // The last byte is widened first, since shifting a promoted int by 24 could reach the sign
    // bit. Bytes 01 02 03 04 give 0x04030201.
    const std::uint32_t seed = data[0] | data[1] << 8 | data[2] << 16 | std::uint32_t{data[3]} << 24;
    const std::span<const std::uint8_t> text(data + 4, size - 4);
    const auto cuts = FuzzCuts(seed, text.size());

    // The same bytes are read once as UTF-8 and once as Windows-1252. The models don't depend on
    // the loops, so one of each serves every implementation, and all get the same cuts.
    const Utf8Model toAnsi = ModelToAnsi(text);
    const Bytes toUtf8 = ModelToUtf8(text);
    const auto available = Base::AvailableImplementations();
    for (const Base::Implementation which : available) {
        Base::UseImplementation(which);
        CheckToAnsi(text, cuts, toAnsi, which);
        CheckToUtf8(text, cuts, toUtf8, which);
    }
    // The UTF-16 checks below run with the last choice in the list, which must not be empty.
    Base::UseImplementation(available.back());

    // An odd last byte is left out here, but CheckAnsiToUtf16 still gets it as part of the text.
    std::u16string utf16(text.size() / 2, u'\0');
    for (std::size_t i = 0; i < utf16.size(); ++i)
        utf16[i] = static_cast<char16_t>(text[2 * i] | text[2 * i + 1] << 8);
    std::vector<std::size_t> unitCuts;
    // Halves the byte cuts into code-unit cuts, so 3, 4 and 9 become 1, 2 and 4. Those past the
    // end or below the one before are dropped, which keeps the order and range CheckUtf16 needs.
    for (std::size_t cut : cuts)
        if (cut / 2 <= utf16.size() && (unitCuts.empty() || unitCuts.back() <= cut / 2))
            unitCuts.push_back(cut / 2);
    CheckUtf16(utf16, unitCuts);
    CheckAnsiToUtf16(text);
    return 0;
}
