// Encryption and decryption block by block give the window's result for the
// whole text, wherever the blocks are cut.
#include "cipher/Cipher.h"
#include "stream/CipherStream.h"
#include "tests/support/MailText.h"
#include "tests/support/TextTestSupport.h"

#include <algorithm>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using namespace TextTestSupport;
using Stream::Mode;
using TestBytes::Cuts;
using TestBytes::Describe;
using TestBytes::View;

namespace {

std::string Str(std::span<const std::uint8_t> b) { return TestBytes::ToString(b); }

// The window's encrypt command: the key box and the text area as the window
// reads them, then the cipher's sequence. Binary mode takes the bytes as they are.
std::string WindowEncrypt(const std::string& keyUtf8, const std::string& text, Mode mode)
{
    Cipher::KeyText.Assign(WindowAnsi(keyUtf8));
    Cipher::WorkText.Assign(mode == Mode::Binary ? TestBytes::FromString(text) : WindowAnsi(text));
    Cipher::Encrypt();
    const std::string result(Cipher::WorkText.View());
    Cipher::Release();
    return result;
}

// The window's decrypt command: white space goes before decoding, and the
// result shows as text (without the window's cut at a zero byte).
std::string WindowDecrypt(const std::string& keyUtf8, const std::string& cipherText, Mode mode)
{
    Bytes work = mode == Mode::Binary ? TestBytes::FromString(cipherText) : WindowAnsi(cipherText);
    std::erase_if(work, [](std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    Cipher::KeyText.Assign(WindowAnsi(keyUtf8));
    Cipher::WorkText.Assign(work);
    Cipher::Decrypt();
    const std::string plain(Cipher::WorkText.View());
    Cipher::Release();
    return mode == Mode::Binary ? plain : WindowText(View(plain));
}

// The window's text for `utf8`, shown again: line breaks come back as LF.
std::string AsShown(const std::string& utf8) { return WindowText(WindowAnsi(utf8)); }

// Feeds `input` cut at `cuts`, in blocks of at most ChunkSize; every block
// its own buffer, gone after Push, as the tool reads, or read into the
// stream's room where it offers one.
template <typename CipherStream>
std::string InPieces(CipherStream& stream, const std::string& input, const Cuts& cuts)
{
    std::string out;
    bool useRoom = true;
    TestBytes::InPieces(input, cuts, [&](std::string_view piece) {
        for (std::size_t at = 0; at < piece.size() || piece.empty(); useRoom = !useRoom) {
            const std::size_t size = std::min(piece.size() - at, Stream::ChunkSize);
            const Bytes block = TestBytes::FromString(piece.substr(at, size));
            at += size;
            if constexpr (std::is_same_v<CipherStream, Stream::DecryptStream>) {
                if (useRoom && !stream.Room().empty()) {
                    std::copy(block.begin(), block.end(), stream.Room().begin());
                    out += Str(stream.PushRoom(size));
                    if (piece.empty())
                        break;
                    continue;
                }
            }
            out += Str(stream.Push(block));
            if (piece.empty())
                break;
        }
    });
    out += Str(stream.Finish());
    return out;
}

std::string Encrypt(const std::string& key, Mode mode, const std::string& input, const Cuts& cuts)
{
    Stream::EncryptStream stream(WindowAnsi(key), mode);
    return InPieces(stream, input, cuts);
}

std::string Decrypt(const std::string& key, Mode mode, const std::string& input, const Cuts& cuts)
{
    Stream::DecryptStream stream(WindowAnsi(key), mode);
    return InPieces(stream, input, cuts);
}

// Text-mode decryption in the two parts that two threads share: the
// stream's Windows-1252 bytes, each block decrypted into a buffer of its
// own, then converted by a PlainText. Every other block is read into the
// end of the buffer its bytes go to, where it decodes. Also gives what the
// tallies say together.
//
// The first `alone` blocks of ChunkSize characters, if any, go first to
// BlockAlone, as the tool decrypts the start of a one-line ciphertext: two
// of them, each decrypting every other block, the later of two first.
std::pair<std::string, bool> DecryptInTwoParts(const std::string& key, const std::string& whole, const Cuts& cuts,
                                               std::size_t alone = 0)
{
    std::string out;
    App::TextTally tally;
    bool afterCarriageReturn = false;
    Stream::BlockAlone blocks[2] = {Stream::BlockAlone(WindowAnsi(key), Mode::Text),
                                    Stream::BlockAlone(WindowAnsi(key), Mode::Text)};
    const auto block = [&](std::size_t index) {
        return View(whole).subspan(index * Stream::ChunkSize, Stream::ChunkSize);
    };
    for (std::size_t pair = 0; pair < alone; pair += 2) {
        if (pair + 1 < alone)
            REQUIRE(blocks[1].Decrypt(block(pair + 1), pair + 1));
        REQUIRE(blocks[0].Decrypt(block(pair), pair));
        for (std::size_t index = pair; index < std::min(pair + 2, alone); ++index) {
            out += Str(blocks[index % 2].Result(afterCarriageReturn));
            tally += blocks[index % 2].Tally();
            afterCarriageReturn = blocks[index % 2].EndsWithCarriageReturn();
        }
    }
    const std::string input = whole.substr(alone * Stream::ChunkSize);

    Stream::DecryptStream stream(WindowAnsi(key), Mode::Text, Stream::DecryptStream::Result::CodePage);
    if (alone != 0)
        stream.PassOver(alone * Stream::ChunkSize);
    Stream::PlainText plainText(stream.MaxDecrypted(), afterCarriageReturn ? CodePage::AnsiToUtf8::AfterCarriageReturn()
                                                                           : CodePage::AnsiToUtf8{});
    std::vector<std::uint8_t> buffers[2] = {std::vector<std::uint8_t>(stream.MaxDecrypted()),
                                            std::vector<std::uint8_t>(stream.MaxDecrypted())};
    std::size_t turn = 0;
    const auto take = [&](std::span<const std::uint8_t> bytes, std::uint8_t* into) {
        // Nothing is written anywhere but into the buffer given.
        CHECK((bytes.empty() || bytes.data() == into));
        out += Str(plainText.Push(bytes));
    };
    TestBytes::InPieces(input, cuts, [&](std::string_view piece) {
        for (std::size_t at = 0; at < piece.size(); at += Stream::ChunkSize) {
            Bytes block = TestBytes::FromString(piece.substr(at, Stream::ChunkSize));
            std::uint8_t* const into = buffers[turn % 2].data();
            stream.Into(into);
            std::span<const std::uint8_t> read = block;
            if (turn % 2 == 1) {
                std::uint8_t* const end = into + stream.MaxDecrypted() - Stream::ChunkSize;
                read = {end, block.size()};
                std::copy(block.begin(), block.end(), end);
            }
            const std::span<const std::uint8_t> bytes = stream.Push(read);
            // What is left of a block read elsewhere was copied: that block may change once pushed.
            std::fill(block.begin(), block.end(), std::uint8_t{'!'});
            take(bytes, into);
            ++turn;
        }
    });
    std::uint8_t* const into = buffers[turn % 2].data();
    stream.Into(into);
    take(stream.Finish(), into);
    tally += stream.Tally();
    return {out, tally.LooksLikeText()};
}

// Whole; short inputs cut once at every place, and into runs of one to
// seven bytes so that every group edge is met; longer ones cut at random.
std::vector<Cuts> Cuttings(std::size_t size)
{
    std::vector<Cuts> cuttings{{}};
    if (size <= 64)
        for (std::size_t i = 1; i < size; ++i)
            cuttings.push_back({i});
    for (std::size_t step = 1; step <= 7; ++step) {
        Cuts cuts;
        for (std::size_t at = step; at < size; at += step)
            cuts.push_back(at);
        if (size <= 4096 || step == 7)
            cuttings.push_back(cuts);
    }
    std::mt19937 random(static_cast<unsigned>(size * 31 + 1));
    for (int round = 0; round < 3; ++round)
        cuttings.push_back(TestBytes::RandomCuts(random, size, std::max<std::size_t>(size / 5, 1)));
    return cuttings;
}

std::string WholeCodePageText() { return TestBytes::EveryCharacterUtf8().substr(1); }

std::string Wrapped(const std::string& text, std::size_t width, const std::string& lineBreak)
{
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += width)
        out += text.substr(at, width) + lineBreak;
    return out;
}

std::string Random(std::mt19937& random, std::size_t size) { return Str(TestBytes::Random(random, size)); }

// run() fails to convert the text as `expected` does: the same failure,
// told in the same words at the same place.
template <class Run>
void CheckFailsAs(const CodePage::Utf8Failure& expected, Run&& run)
{
    try {
        run();
        FAIL("the text converted");
    } catch (const Stream::TextError& error) {
        CHECK(error.Failure.What == expected.What);
        CHECK(error.Failure.Character == expected.Character);
        CHECK(error.Failure.ByteCount == expected.ByteCount);
        CHECK(error.Failure.Line == expected.Line);
        CHECK(error.Failure.Column == expected.Column);
    }
}

// A ciphertext as a mail program hands it on, and the damage found in it.
struct MailCase {
    const char* Name;
    std::string Text;
    std::optional<Cipher::TextPlace> Damage;
};

const std::string LinesAndAccents = "Première ligne\nDeuxième, « citée »\r\n\r\n\tTroisième… 3 €\rfin\n";

} // namespace

TEST_CASE("encryption in blocks matches the window's")
{
    struct Case {
        const char* name;
        Mode mode;
        std::string key;
        std::string input;
    };
    std::mt19937 random(11);
    const Case cases[] = {
        {"text: empty", Mode::Text, "k", ""},
        {"text: one byte", Mode::Text, "k", "a"},
        {"text: two bytes", Mode::Text, "k", "ab"},
        {"text: three bytes", Mode::Text, "clé", "abc"},
        {"text: thirty bytes", Mode::Text, "clé", std::string(30, 'z')},
        {"text: lines and accents", Mode::Text, "Mot de passe €", LinesAndAccents},
        {"text: whole code page", Mode::Text, "k", WholeCodePageText()},
        {"binary: empty", Mode::Binary, "k", ""},
        {"binary: one byte", Mode::Binary, "k", "\xFF"},
        {"binary: zero bytes", Mode::Binary, "k", std::string(5, '\0')},
        {"binary: line breaks kept", Mode::Binary, "k", "a\nb\r\nc\r"},
        {"binary: random 1000", Mode::Binary, "Ÿ", Random(random, 1000)},
    };
    for (const Case& c : cases) {
        INFO(c.name);
        const std::string expected = WindowEncrypt(c.key, c.input, c.mode) + (c.mode == Mode::Text ? "\n" : "");
        for (const Cuts& cuts : Cuttings(c.input.size())) {
            CAPTURE(Describe(cuts));
            CHECK(Encrypt(c.key, c.mode, c.input, cuts) == expected);
        }
    }
}

TEST_CASE("decryption in blocks matches the window's")
{
    struct Case {
        std::string name;
        Mode mode;
        std::string cipherText;
        std::string plain;
    };
    const std::string key = "clé €";
    const std::string cipher = WindowEncrypt(key, LinesAndAccents, Mode::Text);
    // Not a ciphertext: whatever the window makes of it, the tool makes too.
    const std::string stray = cipher.substr(0, 9) + "é" + cipher.substr(9);
    std::vector<Case> cases = {
        {"text: one line", Mode::Text, cipher, AsShown(LinesAndAccents)},
        {"text: with the tool's line break", Mode::Text, cipher + "\n", AsShown(LinesAndAccents)},
        {"text: wrapped with CR LF", Mode::Text, Wrapped(cipher, 7, "\r\n"), AsShown(LinesAndAccents)},
        {"text: spaces and tabs everywhere", Mode::Text, Wrapped(cipher, 1, " \t"), AsShown(LinesAndAccents)},
        {"text: whole code page", Mode::Text, WindowEncrypt(key, WholeCodePageText(), Mode::Text), WholeCodePageText()},
        {"text: stray accent", Mode::Text, stray, WindowDecrypt(key, stray, Mode::Text)},
        {"text: empty", Mode::Text, "", ""},
        {"text: only white space", Mode::Text, " \r\n\t", ""},
    };
    for (std::size_t length : {1, 2, 3, 4, 5})
        cases.push_back({"text: " + std::to_string(length) + " characters", Mode::Text, cipher.substr(0, length),
                         WindowDecrypt(key, cipher.substr(0, length), Mode::Text)});
    std::mt19937 random(3);
    const std::string bytes = Random(random, 3000);
    const std::string binaryCipher = WindowEncrypt(key, bytes, Mode::Binary);
    cases.push_back({"binary: random 3000", Mode::Binary, binaryCipher, bytes});
    cases.push_back({"binary: wrapped with LF", Mode::Binary, Wrapped(binaryCipher, 76, "\n"), bytes});
    // White space at every place in a group, and a byte below the space that
    // is no white space: decoded as the window decodes it, not dropped.
    cases.push_back({"binary: CR LF every five", Mode::Binary, Wrapped(binaryCipher, 5, "\r\n"), bytes});
    const std::string control = binaryCipher.substr(0, 1001) + "\x01" + binaryCipher.substr(1001);
    cases.push_back({"binary: a control byte", Mode::Binary, control, WindowDecrypt(key, control, Mode::Binary)});
    cases.push_back({"binary: empty", Mode::Binary, "", ""});

    for (const Case& c : cases) {
        CAPTURE(c.name);
        CHECK(WindowDecrypt(key, c.cipherText, c.mode) == c.plain);
        for (const Cuts& cuts : Cuttings(c.cipherText.size())) {
            CAPTURE(Describe(cuts));
            CHECK(Decrypt(key, c.mode, c.cipherText, cuts) == c.plain);
            if (c.mode == Mode::Text) {
                Stream::DecryptStream whole(WindowAnsi(key), Mode::Text);
                (void)InPieces(whole, c.cipherText, cuts);
                const auto [plain, looksLikeText] = DecryptInTwoParts(key, c.cipherText, cuts);
                CHECK(plain == c.plain);
                CHECK(looksLikeText == whole.LooksLikeText());
            }
        }
    }
}

// The wrong-key check counts every byte once, whichever part decrypted it:
// a text at the edge of the rule, over several blocks, gets the verdict of
// the whole.
// What a mail program does to a ciphertext goes, cut anywhere, in both
// modes; a character foreign to the alphabet is placed in the input's lines
// and characters, and the rest decoded as it always was.
TEST_CASE("a ciphertext handed on by a mail program decrypts, cut anywhere, or its damage is placed")
{
    using namespace MailText;
    const std::string key = "clé";
    std::string plain;
    for (int i = 0; plain.size() < 400; ++i)
        plain += "Ligne " + std::to_string(i) + " d'un message à relire\n";
    for (const Mode mode : {Mode::Text, Mode::Binary}) {
        CAPTURE(mode == Mode::Text ? "text" : "binary");
        const std::string cipher = WindowEncrypt(key, plain, mode);
        const std::string expected = mode == Mode::Text ? AsShown(plain) : plain;
        const auto lines = Wrapped(cipher, 76, NoBreakSpace);
        const MailCase cases[] = {
            {"wrapped at 76, no-break space at line ends", Joined(lines, "\r\n") + "\r\n", std::nullopt},
            {"quoted with \"> \"", Joined(Quoted(lines)), std::nullopt},
            {"quoted with \">> \", empty quoted lines around", ">>\n" + Joined(Quoted(lines, ">> ")) + "\n>>\n",
             std::nullopt},
            {"zero-width spaces and a byte-order mark",
             std::string(ByteOrderMark) + Sprinkled(cipher, 7, ZeroWidthSpace), std::nullopt},
            {"the mail's line before the quote", std::string(ReplyHeader) + "\n\n" + Joined(Quoted(lines)),
             Cipher::TextPlace{1, ReplyHeaderFirstForeign}},
            {"a full stop inside, line 3", Joined(lines, "\n").replace(2 * (76 + NoBreakSpace.size() + 1) + 40, 1, "."),
             Cipher::TextPlace{3, 41}},
        };
        for (const MailCase& c : cases) {
            INFO(c.Name);
            for (const Cuts& cuts : Cuttings(c.Text.size())) {
                CAPTURE(Describe(cuts));
                Stream::DecryptStream stream(WindowAnsi(key), mode);
                const std::string out = InPieces(stream, c.Text, cuts);
                CHECK(stream.Damage() == c.Damage);
                if (!c.Damage)
                    CHECK(out == expected);
            }
        }
    }
}

// A ciphertext of '>' alone, as the program may write one, decrypts whole.
TEST_CASE("a ciphertext that starts with quoting marks' characters decrypts whole")
{
    const std::string key = "clé";
    for (const std::string& cipher : {std::string(">>>>"), std::string(">>>>\n"), std::string(">>>>>>>>\r\n")}) {
        CAPTURE(cipher);
        for (const Mode mode : {Mode::Text, Mode::Binary}) {
            const std::string expected = WindowDecrypt(key, cipher, mode);
            for (const Cuts& cuts : Cuttings(cipher.size()))
                CHECK(Decrypt(key, mode, cipher, cuts) == expected);
        }
    }
}

TEST_CASE("two parts tell a wrong key as one does")
{
    struct Case {
        const char* Name;
        std::string Plain;
        std::string DecryptionKey;
        bool LooksLikeText;
    };
    const std::string key = "clé €";
    std::string edge;
    while (edge.size() < 4 * Stream::ChunkSize)
        edge += std::string(49, 'a') + "\x01";
    std::string text;
    while (text.size() < 4 * Stream::ChunkSize)
        text += LinesAndAccents;
    const Case cases[] = {
        {"a text", text, key, true},
        {"a text, another key", text, "clé", false},
        {"one stray byte in 50", edge, key, false},
        {"one stray byte in 50, and a letter", edge + "a", key, true},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        CAPTURE(std::string(c.Name));
        const std::string cipher = WindowEncrypt(key, c.Plain, Mode::Text);
        for (const Cuts& cuts : {Cuts{}, TestBytes::RandomCuts(random, cipher.size(), 30)}) {
            CAPTURE(Describe(cuts));
            Stream::DecryptStream whole(WindowAnsi(c.DecryptionKey), Mode::Text);
            (void)InPieces(whole, cipher, cuts);
            CHECK(whole.LooksLikeText() == c.LooksLikeText);
            CHECK(DecryptInTwoParts(c.DecryptionKey, cipher, cuts).second == c.LooksLikeText);
        }
    }
}

// The start of a one-line ciphertext decrypted a block at a time, each block
// alone, then the rest as usual, gives what the whole gives: line breaks
// across a block's edge, the wrong-key check, and a failure's place.
TEST_CASE("blocks decrypted alone, then the rest, match the whole")
{
    struct Case {
        const char* Name;
        std::string Plain;
        std::string DecryptionKey;
    };
    const std::string key = "clé €";
    const std::size_t edge = Stream::BlockAlone::Plain; // where the first block's bytes end
    std::string lines;
    while (lines.size() < 5 * Stream::ChunkSize)
        lines += LinesAndAccents;
    const Case cases[] = {
        {"CR LF across the first edge", std::string(edge - 1, 'a') + "\n" + lines, key},
        {"CR LF after the first edge", std::string(edge, 'a') + "\n" + lines, key},
        {"a lone CR before the first edge", std::string(edge - 1, 'a') + "\rb" + lines, key},
        {"CR, then CR LF, across the first edge", std::string(edge - 1, 'a') + "\r\r\n" + lines, key},
        {"accents and euros across the edges", lines, key},
        {"another key", lines, "clé"},
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.Name));
        const std::string cipher = WindowEncrypt(key, c.Plain, Mode::Text) + "\n";
        Stream::DecryptStream whole(WindowAnsi(c.DecryptionKey), Mode::Text);
        const std::string expected = InPieces(whole, cipher, {});
        if (c.DecryptionKey == key)
            CHECK(expected == AsShown(c.Plain));
        const std::size_t blocks = cipher.size() / Stream::ChunkSize;
        REQUIRE(blocks >= 4);
        for (const std::size_t alone : {std::size_t{1}, std::size_t{2}, std::size_t{3}, blocks}) {
            CAPTURE(alone);
            const auto [plain, looksLikeText] = DecryptInTwoParts(c.DecryptionKey, cipher, {}, alone);
            CHECK(plain == expected);
            CHECK(looksLikeText == whole.LooksLikeText());
        }
    }

    // Characters that are no ciphertext's, far in, or just where the blocks
    // alone end: the same failure, placed on the same line and column.
    struct Fault {
        const char* Name;
        std::size_t At;
        std::string Bytes;
    };
    const Fault faults[] = {
        {"invalid UTF-8", 3 * Stream::ChunkSize + 17, "\xC3\xA9\xFF"},
        {"a Greek letter", 3 * Stream::ChunkSize, "\xCE\xA9"},
    };
    for (const Fault& fault : faults) {
        CAPTURE(std::string(fault.Name));
        std::string cipher = WindowEncrypt(key, lines, Mode::Text);
        cipher.insert(fault.At, fault.Bytes);
        Stream::DecryptStream whole(WindowAnsi(key), Mode::Text);
        std::optional<CodePage::Utf8Failure> expected;
        try {
            (void)InPieces(whole, cipher, {});
        } catch (const Stream::TextError& error) {
            expected = error.Failure;
        }
        REQUIRE(expected.has_value());
        for (const std::size_t alone : {std::size_t{1}, std::size_t{3}}) {
            CAPTURE(alone);
            CheckFailsAs(*expected, [&] { (void)DecryptInTwoParts(key, cipher, {}, alone); });
        }
    }
}

// Binary mode: blocks alone, then the rest, give the bytes back; a block
// with white space, or any byte below the space, is left to the stream.
TEST_CASE("binary blocks decrypted alone, then the rest, match the whole")
{
    const std::string key = "clé €";
    std::mt19937 random(13);
    const std::string bytes = Random(random, 5 * Stream::BlockAlone::Plain + 100);
    const std::string cipher = WindowEncrypt(key, bytes, Mode::Binary);
    const auto block = [](const std::string& text, std::size_t index) {
        return View(text).subspan(index * Stream::ChunkSize, Stream::ChunkSize);
    };
    for (const std::size_t alone : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
        CAPTURE(alone);
        Stream::BlockAlone blocks[2] = {Stream::BlockAlone(WindowAnsi(key), Mode::Binary),
                                        Stream::BlockAlone(WindowAnsi(key), Mode::Binary)};
        std::string out;
        for (std::size_t index = 0; index < alone; ++index) {
            REQUIRE(blocks[index % 2].Decrypt(block(cipher, index), index));
            out += Str(blocks[index % 2].Result(false));
        }
        Stream::DecryptStream stream(WindowAnsi(key), Mode::Binary);
        stream.PassOver(alone * Stream::ChunkSize);
        out += InPieces(stream, cipher.substr(alone * Stream::ChunkSize), {});
        CHECK(out == bytes);
    }
    for (const char inserted : {'\n', ' ', '\x01'}) {
        CAPTURE(int{inserted});
        std::string odd = cipher;
        odd.insert(odd.begin() + 2 * Stream::ChunkSize + 101, inserted);
        Stream::BlockAlone alone(WindowAnsi(key), Mode::Binary);
        CHECK(alone.Decrypt(block(odd, 1), 1));
        CHECK_FALSE(alone.Decrypt(block(odd, 2), 2));
    }
}

TEST_CASE("chunk edges")
{
    struct Case {
        std::string name;
        Mode mode;
        std::string input;
    };
    std::mt19937 random(5);
    const std::size_t chunk = Stream::ChunkSize;
    std::vector<Case> cases;
    for (int extra : {-1, 0, 1, 2, 3, 5})
        cases.push_back({"binary: three chunks " + std::to_string(extra), Mode::Binary,
                         Random(random, 3 * chunk + static_cast<std::size_t>(extra))});
    // A two-byte character, then a CR LF, then a three-byte one straddle the
    // chunk edges.
    cases.push_back({"text: characters across chunks", Mode::Text,
                     std::string(chunk - 1, 'a') + "é" + std::string(chunk - 2, 'b') + "\r\n"
                         + std::string(chunk - 3, 'c') + "€ fin"});
    std::string lines;
    while (lines.size() < 3 * chunk)
        lines += "Ligne numéro " + std::to_string(lines.size()) + " — ça va\r\n";
    cases.push_back({"text: many lines", Mode::Text, lines});

    const std::string key = "clé";
    for (const Case& c : cases) {
        CAPTURE(c.name);
        const std::string expected = WindowEncrypt(key, c.input, c.mode) + (c.mode == Mode::Text ? "\n" : "");
        // Full chunks as the tool reads them, and chunks one short of full.
        for (const Cuts& cuts : {Cuts{}, Cuts{chunk - 1, 2 * chunk - 2, 3 * chunk - 3}}) {
            CAPTURE(Describe(cuts));
            const std::string cipher = Encrypt(key, c.mode, c.input, cuts);
            CHECK(cipher == expected);
            CHECK(Decrypt(key, c.mode, cipher, cuts) == (c.mode == Mode::Binary ? c.input : AsShown(c.input)));
        }
    }
}

TEST_CASE("a text that does not convert stops the stream with its line")
{
    enum class Direction { Encrypt, Decrypt };
    struct Case {
        const char* name;
        Direction direction;
        std::string input;
        std::uint64_t line;
    };
    const Case cases[] = {
        {"encrypt: emoji in a later chunk", Direction::Encrypt, std::string(Stream::ChunkSize + 10, 'a') + "\n\n😀", 3},
        {"encrypt: Latin-1 text", Direction::Encrypt, "un\ndeux\xE9", 2},
        {"encrypt: cut short at the end", Direction::Encrypt, "\xC3", 1},
        {"decrypt: emoji in a ciphertext", Direction::Decrypt, "abcd\r\nef😀", 2},
    };
    for (const Case& c : cases) {
        INFO(c.name);
        try {
            if (c.direction == Direction::Encrypt)
                (void)Encrypt("k", Mode::Text, c.input, {});
            else
                (void)Decrypt("k", Mode::Text, c.input, {});
            FAIL("the text converted");
        } catch (const Stream::TextError& error) {
            CHECK(error.Failure.Line == c.line);
        }
        // Bytes are bytes.
        if (c.direction == Direction::Encrypt)
            CHECK(Encrypt("k", Mode::Binary, c.input, {}) == WindowEncrypt("k", c.input, Mode::Binary));
    }
}

// A ciphertext's blocks of printable characters go past the conversion to
// Windows-1252; what does not convert is still placed, and the rest
// converted, as if the whole input had gone through it in one block.
TEST_CASE("decryption places what does not convert as in one block")
{
    struct Case {
        const char* name;
        std::vector<std::string> blocks;
    };
    const std::string p(100, 'q'); // printable, as a ciphertext
    const Case cases[] = {
        {"emoji after printable blocks", {p, p, p + "😀"}},
        {"emoji after a line break and printable blocks", {"abc\r\n" + p, p, p + "😀"}},
        {"emoji after a line break in its block", {p, p, "xy\nz😀"}},
        {"emoji after U+2028 and printable blocks", {"ab\u2028" + p, p, "z😀"}},
        {"cut short at the end", {p, p, "\xC3"}},
        {"cut short before printable blocks", {p + "\xC3", p, p}},
        {"Latin-1 byte after printable blocks", {p, p, p + "\xE9 "}},
        // Ignored spaces count as the characters they are.
        {"a byte-order mark, then printable blocks", {"\xEF\xBB\xBF", p, p + "😀"}},
        {"a narrow no-break space cut by blocks", {p + "\xE2", "\x80\xAF" + p, p + "😀"}},
        {"CR at a block's end, LF after printable blocks", {p + "\r", p, "\n😀"}},
        {"CR at a block's end, LF after it", {p + "\r", "\n" + p, p + "😀"}},
        {"a character cut by blocks, then printable ones", {p + "\xC3", "\xA9" + p, p + "😀"}},
        {"a line break between printable blocks", {p, p, "ab\n" + p, p, p + "😀"}},
        {"a lone trail byte amid printable ones", {p, p + "\x85" + p}},
        // Where the vector loops look at 128 and 256 bytes at a time.
        {"a lone trail byte at the 128th place", {p, std::string(127, 'q') + "\xA0" + p}},
        {"a lone trail byte at the 256th place", {p, std::string(255, 'q') + "\x80" + std::string(300, 'q')}},
    };
    WithEveryImplementation([&] {
        for (const Case& c : cases) {
            INFO(c.name);
            std::string whole;
            for (const std::string& block : c.blocks)
                whole += block;
            Cipher::Utf8Spaces spaces;
            Bytes spaced(whole.size());
            spaced.resize(spaces.Map(View(whole), spaced.data()));
            CodePage::Utf8ToAnsi once;
            Bytes out(CodePage::Utf8ToAnsi::MaxOutput(whole.size()));
            auto expected = once.Convert(spaced, out.data()).Failure;
            if (!expected)
                expected = once.Finish();
            REQUIRE(expected);
            Stream::DecryptStream stream(WindowAnsi("clé"), Mode::Text);
            CheckFailsAs(*expected, [&] {
                for (const std::string& block : c.blocks)
                    (void)stream.Push(View(block));
                (void)stream.Finish();
            });
        }
    });
}

// Printable blocks of every size after others, with a line break or an
// accent here and there: the same plain text as in one block.
TEST_CASE("decryption of printable blocks after others matches the window's")
{
    const std::string key = "clé";
    std::mt19937 random(17);
    std::string text;
    while (text.size() < 3000)
        text += "ligne " + std::to_string(text.size()) + (text.size() % 3 ? " été\r\n" : " — fin\n");
    const std::string cipher = WindowEncrypt(key, text, Mode::Text);
    const std::string wrapped = Wrapped(cipher, 997, "\r\n") + "\n";
    const std::string accent = cipher.substr(0, 1500) + "é" + cipher.substr(1500);
    WithEveryImplementation([&] {
        for (const std::string& input : {cipher, wrapped, accent}) {
            const std::string expected = WindowDecrypt(key, input, Mode::Text);
            for (int round = 0; round < 20; ++round) {
                const Cuts cuts = TestBytes::RandomCuts(random, input.size(), round < 10 ? 9 : 400);
                CAPTURE(Describe(cuts));
                CHECK(Decrypt(key, Mode::Text, input, cuts) == expected);
            }
        }
    });
}
