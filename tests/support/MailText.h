#pragma once

#include <string>
#include <string_view>
#include <vector>

// A ciphertext as mail programs hand it on, in UTF-8: wrapped with a
// no-break space at each line's end, quoted with "> " or ">> ", with zero-width
// spaces inside, with the mail's own lines around it. Shared by the tests of
// every front end, which must all decrypt these as the ciphertext itself, or
// name the damage.
namespace MailText {

inline constexpr std::string_view NoBreakSpace = "\xC2\xA0";
inline constexpr std::string_view NarrowNoBreakSpace = "\xE2\x80\xAF";
inline constexpr std::string_view ZeroWidthSpace = "\xE2\x80\x8B";
inline constexpr std::string_view WordJoiner = "\xE2\x81\xA0";
inline constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
inline constexpr std::string_view IdeographicSpace = "\xE3\x80\x80";

// Lines of `width` characters (ASCII), each but the last ending with
// `lineEnd` and a line break.
inline std::vector<std::string> Wrapped(std::string_view cipher, std::size_t width, std::string_view lineEnd = {})
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < cipher.size(); at += width) {
        std::string line(cipher.substr(at, width));
        if (at + width < cipher.size())
            line += lineEnd;
        lines.push_back(std::move(line));
    }
    return lines;
}

inline std::string Joined(const std::vector<std::string>& lines, std::string_view lineBreak = "\n")
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 0)
            text += lineBreak;
        text += lines[i];
    }
    return text;
}

inline std::vector<std::string> Quoted(std::vector<std::string> lines, std::string_view marker = "> ")
{
    for (std::string& line : lines)
        line.insert(0, marker);
    return lines;
}

// `text` with `inserted` after every `every` bytes (ASCII text only).
inline std::string Sprinkled(std::string_view text, std::size_t every, std::string_view inserted)
{
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += every) {
        out += text.substr(at, every);
        if (at + every < text.size())
            out += inserted;
    }
    return out;
}

// The line a mail program puts before what it quotes. Its first character
// foreign to a ciphertext is the digit in column 4 ("L", "e" and "d" are in
// the alphabet, the space is ignored).
inline constexpr std::string_view ReplyHeader = "Le 3 d\xC3\xA9"
                                                "c. 2026 \xC3\xA0 10:42, Alice a \xC3\xA9"
                                                "crit\xC2\xA0:";
inline constexpr std::size_t ReplyHeaderFirstForeign = 4;

} // namespace MailText
