// The two commands between a front end's controls and the cipher: the code
// page, the refusal and its message, white space in a ciphertext, and a text
// handed over in pieces of any size.
#include "app/Command.h"
#include "cipher/Cipher.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/MailText.h"
#include "text/Utf16.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using App::Command;
using App::CommandOutcome;
using AppTestSupport::Utf8;
using TestBytes::Bytes;
using TestBytes::FromString;

namespace {

// The largest size_t, which stands for one single piece: substr cuts it down to the text's length,
// and adding it to 0 in ReadText's loop passes any length, so the loop ends after one turn.
constexpr std::size_t Whole = std::size_t(-1);

// Controls as a front end adapts them: the key box, a text area that gives
// its text in pieces of `PieceSize` code units, and what the command did.
class FakeControls : public App::CommandControls {
public:
    // The piece size must not be 0, or ReadText's loop would never move on.
    FakeControls(std::u16string key, std::u16string text, std::size_t pieceSize = Whole)
        : KeyBox(std::move(key))
        , Text(std::move(text))
        , PieceSize(pieceSize)
    {}

    std::u16string KeyBox;
    std::u16string Text;
    std::size_t PieceSize;
    // What TextLength tells, when not the text's length.
    std::optional<std::size_t> LengthHint;
    // Makes WriteText throw before it stores anything, so Written stays unset.
    bool WriteFails = false;
    App::Wording Words = App::Wording::Desktop;

    // Unset until a write succeeds, which tells a command that wrote nothing from one that wrote
    // an empty result.
    std::optional<Bytes> Written;
    // Each state the command sets, in order: {true, false} for one that ran, even if it was
    // refused or threw, and nothing for one that was skipped.
    std::vector<bool> Running;
    int Reads = 0;

    std::u16string Key() const override { return KeyBox; }
    bool TextIsEmpty() const override { return Text.empty(); }
    // ReadText pays no heed to the hint, so a test can announce one length and deliver another.
    std::size_t TextLength() const override { return LengthHint.value_or(Text.size()); }
    void ReadText(const App::TextSink& take) const override
    {
        // The interface makes reading const, yet the count must change. The cast is allowed
        // because the tests' controls are not themselves const objects.
        ++const_cast<FakeControls*>(this)->Reads;
        const std::u16string_view text(Text);
        // "abc" in pieces of 2 gives "ab" then "c"; an empty text gives no call at all. The cut
        // looks at code units alone, so it may fall between a CR and its LF or inside a surrogate
        // pair, and the command has to put them together again.
        for (std::size_t at = 0; at < text.size(); at += PieceSize)
            take(text.substr(at, PieceSize));
    }
    void SetRunning(bool running) override { Running.push_back(running); }
    void WriteText(std::span<const std::uint8_t> bytes) override
    {
        if (WriteFails)
            throw std::runtime_error("the text area is gone");
        // A copy, since the span is the caller's and the tests compare the bytes after the command
        // has returned.
        Written = Bytes(bytes.begin(), bytes.end());
    }
    App::Wording Wording() const override { return Words; }
};

// The cipher's result for bytes in the code page, run directly.
Bytes Encrypted(std::string_view key, std::string_view text)
{
    // The cipher works on strings shared by the whole program, so this overwrites the key and the
    // result a command left there. A test that checks those must do so before it calls this, or
    // after another command has run.
    Cipher::KeyText.Assign(key);
    Cipher::WorkText.Assign(text);
    Cipher::Encrypt();
    // Copied out, because the next command or the next call here reuses WorkText.
    return Bytes(Cipher::WorkText.Bytes().begin(), Cipher::WorkText.Bytes().end());
}

// What the text area would hold once a ciphertext is written into it, ready to be given to a
// decryption.
std::u16string AsText(const Bytes& bytes) { return CodePage::AnsiToUtf16(bytes); }

// Leaves the cipher's strings with values a command must not lose.
void SetPrevious()
{
    Cipher::KeyText.Assign(std::string_view("previous key"));
    Cipher::WorkText.Assign(std::string_view("previous text"));
}

// To be asked right after the command: Encrypted or a further command would replace both strings.
bool PreviousKept() { return Cipher::KeyText.View() == "previous key" && Cipher::WorkText.View() == "previous text"; }

} // namespace

// Each case is encrypted through the controls, compared with the cipher run directly on the
// expected bytes, then decrypted. What comes back is textBytes and not the first text: a line
// break of another kind returns as CR LF.
TEST_CASE("a text encrypts into one line and decrypts back, whatever its pieces")
{
    struct Case {
        const char* name;
        std::u16string key;
        std::string keyBytes; // in the code page
        std::u16string text;
        std::string textBytes;
    };
    const std::string everyCharacter = TestBytes::ToString(TestBytes::EveryCharacterAnsi());
    // Each kind of line break becomes one CR LF, so "\r\r\n\n" is three of them: a lone CR, a CR
    // LF pair and a lone LF. In pieces of 2 it arrives as "\r\r" and "\n\n", which splits the
    // pair, and a converter that forgot the CR between pieces would count four. The accented bytes
    // are written as two literals because the "a" after \xC7 would be read as one more hexadecimal
    // digit.
    const std::vector<Case> cases = {
        {"word", u"k", "k", u"abc", "abc"},
        {"accents and euro", u"clé", "cl\xE9", u"Ça coûte 5 € « déjà »",
         "\xC7"
         "a co\xFBte 5 \x80 \xAB d\xE9j\xE0 \xBB"},
        {"every kind of line break", u"k", "k", u"a\nb\r\nc\rd\u2028e\u2029f", "a\r\nb\r\nc\r\nd\r\ne\r\nf"},
        {"line breaks at both ends", u"k", "k", u"\r\n\nfin\r", "\r\n\r\nfin\r\n"},
        {"a lone CR before an LF of its own", u"k", "k", u"\r\r\n\n", "\r\n\r\n\r\n"},
        {"every character", u"k", "k", TestBytes::EveryCharacterUtf16(), everyCharacter},
        {"every character as the key", TestBytes::EveryCharacterUtf16(), everyCharacter, u"abc", "abc"},
    };
    for (const Case& c : cases) {
        // One piece, then sizes that put the cuts in different places; with 1, a CR and its LF
        // never come together.
        for (const std::size_t pieceSize : {Whole, std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7)}) {
            INFO(c.name);
            CAPTURE(pieceSize);
            FakeControls encrypt(c.key, c.text, pieceSize);
            const auto result = App::RunCommand(Command::Encrypt, encrypt);
            REQUIRE(result.Outcome == CommandOutcome::Done);
            CHECK(result.Message.empty());
            CHECK(encrypt.Running == std::vector<bool>{true, false});
            // Stops the case here if nothing was written, since the next line dereferences it.
            REQUIRE(encrypt.Written);
            const Bytes cipher = *encrypt.Written;
            // The key and the text reach the cipher as the code page's bytes.
            CHECK(cipher == Encrypted(c.keyBytes, c.textBytes));
            CHECK(cipher.size() == Cipher::EncodedLength(c.textBytes.size()));

            // The ciphertext is cut into pieces of the same size, so that decryption too is tried
            // across cuts.
            FakeControls decrypt(c.key, AsText(cipher), pieceSize);
            REQUIRE(App::RunCommand(Command::Decrypt, decrypt).Outcome == CommandOutcome::Done);
            REQUIRE(decrypt.Written);
            CHECK(TestBytes::ToString(*decrypt.Written) == c.textBytes);
            // The cipher's strings keep the key and the result.
            CHECK(Cipher::KeyText.View() == c.keyBytes);
            // This holds because the decryption was the last to use the shared strings; the direct
            // encryption above ran before it.
            CHECK(Cipher::WorkText.View() == c.textBytes);
        }
    }
}

TEST_CASE("a text of many line breaks takes the room it needs, whatever the length it was said to have")
{
    std::u16string text;
    std::string bytes;
    for (int i = 0; i < 100000; ++i) {
        text += i % 3 == 0 ? u"\n" : u"\u2028x";
        bytes += i % 3 == 0 ? "\r\n" : "\r\nx";
    }
    // Even the true length is 100000 too small for the bytes, and 0 and 1 are far below it, so the
    // room has to grow while the pieces come in.
    for (const std::size_t hint : {text.size(), std::size_t(0), std::size_t(1)}) {
        CAPTURE(hint);
        FakeControls encrypt(u"k", text, 4096);
        encrypt.LengthHint = hint;
        REQUIRE(App::RunCommand(Command::Encrypt, encrypt).Outcome == CommandOutcome::Done);
        CHECK(*encrypt.Written == Encrypted("k", bytes));
    }
}

TEST_CASE("lengths of the ciphertext")
{
    // Three bytes give four characters, and a remainder is not padded: 1 byte gives 2, 3 give 4.
    // "a\nb" counts as 4 bytes, its line break being CR LF, hence 6. Thirty "é" are 30 bytes in
    // the code page, hence 40, where UTF-8 would have made 60 bytes of them.
    for (const auto& [text, characters] : std::vector<std::pair<std::u16string, std::size_t>>{
             {u"a", 2}, {u"abc", 4}, {u"a\nb", 6}, {std::u16string(30, u'é'), 40}}) {
        // Named anew: clang 14 (emscripten's) can't capture a structured binding.
        const std::string shown = Utf8(text);
        CAPTURE(shown);
        FakeControls controls(u"clé", text);
        REQUIRE(App::RunCommand(Command::Encrypt, controls).Outcome == CommandOutcome::Done);
        CHECK(controls.Written->size() == characters);
    }
}

namespace {

// The refusal of a character of the text, `participle` being « chiffré » or
// « déchiffré ».
std::u16string TextRefused(std::u16string_view participle, std::u16string_view character, std::u16string_view code,
                           std::u16string_view line, std::u16string_view column)
{
    // The code, line and column come as ready text, so each case spells out the digits it expects,
    // leading zeros included, and no formatting is repeated here.
    return u"Le texte contient un caractère qui ne peut pas être " + std::u16string(participle) + u"\u00a0: «\u00a0"
           + std::u16string(character) + u"\u00a0» (U+" + std::u16string(code) + u"), ligne " + std::u16string(line)
           + u", colonne " + std::u16string(column) + u". Rien n'a été modifié.";
}

} // namespace

TEST_CASE("a key or a text the code page can't hold is refused, and nothing changes")
{
    struct Case {
        const char* name;
        Command command;
        std::u16string key;
        std::u16string text;
        std::u16string message;
    };
    // The full message is spelled out once for the key and once for the text.
    const std::vector<Case> cases = {
        {"arrow in the key", Command::Encrypt, u"a\u2192b", u"texte",
         u"La clé contient un caractère qui ne peut pas être utilisé, position 2. "
         u"Rien n'a été modifié."},
        {"emoji in the text, encrypting", Command::Encrypt, u"clé", u"ab\ncd\U0001F600",
         u"Le texte contient un caractère qui ne peut pas être chiffré\u00a0: «\u00a0\U0001F600\u00a0» (U+1F600), "
         u"ligne 2, "
         u"colonne 3. Rien n'a été modifié."},
        {"narrow no-break space in the text, encrypting", Command::Encrypt, u"clé", u"12\u202F000",
         TextRefused(u"chiffré", u"\u202F", u"202F", u"1", u"3")},
        {"a Greek letter after ignored spaces, decrypting", Command::Decrypt, u"clé", u"ab\u200B\u202F\u03A9",
         TextRefused(u"déchiffré", u"\u03A9", u"03A9", u"1", u"5")},
        {"a code below U+1000 shows four digits", Command::Encrypt, u"k", u"\u0100",
         TextRefused(u"chiffré", u"\u0100", u"0100", u"1", u"1")},
        {"the key before the text", Command::Decrypt, u"\u0101", u"\u0102",
         u"La clé contient un caractère qui ne peut pas être utilisé, position 1. Rien n'a été modifié."},
        {"lines count every kind of line break", Command::Encrypt, u"k", u"a\r\nb\u2028c\rd\u2029\U0001F600x\u2192",
         TextRefused(u"chiffré", u"\U0001F600", u"1F600", u"5", u"1")},
    };
    for (const Case& c : cases) {
        // Pieces of 1 deliver the halves of an emoji apart; the message must still show the whole
        // character and its code, U+1F600, not that of a surrogate.
        for (const std::size_t pieceSize : {Whole, std::size_t(1), std::size_t(4)}) {
            INFO(c.name);
            CAPTURE(pieceSize);
            // Set again for each run, so that PreviousKept judges this command alone.
            SetPrevious();
            FakeControls controls(c.key, c.text, pieceSize);
            const auto result = App::RunCommand(c.command, controls);
            CHECK(result.Outcome == CommandOutcome::Refused);
            CHECK(result.Message == c.message);
            CHECK_FALSE(controls.Written);
            CHECK(PreviousKept());
            // The running state begins before the refusal is found, and must be ended all the
            // same.
            CHECK(controls.Running == std::vector<bool>{true, false});
        }
    }
}

TEST_CASE("a refusal names the place in a long text, whatever its pieces")
{
    // A long piece is converted in stretches of 2^16 code units.
    const std::u16string emojiAtStretchEnd = std::u16string(65535, u'a') + u"\U0001F600";
    // The emoji's first half is at index 65535 and its second at 65536. In one piece, the stretch
    // boundary falls between them; in pieces of 4096, the end of the sixteenth piece does; in
    // pieces of 65535, both halves start the second piece together.
    for (const std::size_t pieceSize : {Whole, std::size_t(4096), std::size_t(65535)}) {
        CAPTURE(pieceSize);
        FakeControls controls(u"k", u"x\n" + std::u16string(9000, u'k') + u"\u0100", pieceSize);
        CHECK(App::RunCommand(Command::Encrypt, controls).Message.find(u"(U+0100), ligne 2, colonne 9001.")
              != std::u16string::npos);
        FakeControls split(u"k", emojiAtStretchEnd, pieceSize);
        CHECK(App::RunCommand(Command::Encrypt, split).Message.find(u"(U+1F600), ligne 1, colonne 65536.")
              != std::u16string::npos);
    }
}

TEST_CASE("decrypting ignores white space in the ciphertext")
{
    const std::u16string plain = u"Un message un peu plus long, à lire\net à relire.";
    FakeControls encrypt(u"clé", plain);
    REQUIRE(App::RunCommand(Command::Encrypt, encrypt).Outcome == CommandOutcome::Done);
    const std::u16string cipher = AsText(*encrypt.Written);
    // The line feed of the plain text is expected back as CR LF, as encryption stored it.
    const Bytes plainBytes = FromString("Un message un peu plus long, \xE0 lire\r\net \xE0 relire.");

    std::u16string wrapped;
    // Lines of 20 characters, the last one perhaps shorter, each followed by a break, so the text
    // ends with one too.
    for (std::size_t at = 0; at < cipher.size(); at += 20)
        wrapped += cipher.substr(at, 20) + u"\r\n";
    const std::vector<std::pair<const char*, std::u16string>> spaced = {
        {"trailing line break", cipher + u"\n"},
        {"wrapped by a mail program", wrapped},
        {"spaces and tabs", u" " + cipher.substr(0, 10) + u"  \t " + cipher.substr(10) + u"\t"},
        {"lone CRs", cipher.substr(0, 5) + u"\r" + cipher.substr(5) + u"\r"},
    };
    for (const auto& [name, text] : spaced) {
        const auto caseName = name; // clang 14 can't capture a structured binding
        INFO(caseName);
        FakeControls decrypt(u"clé", text);
        REQUIRE(App::RunCommand(Command::Decrypt, decrypt).Outcome == CommandOutcome::Done);
        CHECK(*decrypt.Written == plainBytes);
    }
}

TEST_CASE("a ciphertext handed on by a mail program decrypts, or its damage is named")
{
    using namespace MailText;
    const std::u16string plain = u"Rendez-vous à la gare à midi, près du kiosque à journaux.\nApporte le plan "
                                 u"et la liste des noms, et ne dis rien à personne avant jeudi soir.";
    FakeControls encrypt(u"clé", plain);
    REQUIRE(App::RunCommand(Command::Encrypt, encrypt).Outcome == CommandOutcome::Done);
    const std::string cipher = TestBytes::ToString(*encrypt.Written);
    // The wrapping below must give a second line, since one case damages a character there.
    REQUIRE(cipher.size() > 76);
    // The untouched ciphertext is decrypted first: its bytes are what the cases without damage
    // must give.
    FakeControls direct(u"clé", TestBytes::Utf16FromUtf8(cipher));
    REQUIRE(App::RunCommand(Command::Decrypt, direct).Warning.empty());
    const Bytes plainBytes = *direct.Written;

    const auto lines = Wrapped(cipher, 76, NoBreakSpace);
    struct Case {
        const char* Name;
        std::string Text;
        // Where the warning must point; unset when the text must decrypt with no warning.
        std::optional<Cipher::TextPlace> Damage;
    };
    const std::vector<Case> cases = {
        {"wrapped at 76, no-break space at line ends", Joined(lines, "\r\n"), std::nullopt},
        {"quoted with \"> \"", Joined(Quoted(lines)), std::nullopt},
        {"quoted twice with \">> \"", Joined(Quoted(lines, ">> ")), std::nullopt},
        {"quoted twice with \"> > \", empty quoted lines around", Joined(Quoted(Quoted(lines), "> ")) + "\n>\n>>",
         std::nullopt},
        {"an empty quoted line first, then the quote", ">\n" + Joined(Quoted(lines)), std::nullopt},
        {"zero-width spaces, joiners and a byte-order mark",
         std::string(ByteOrderMark) + Sprinkled(cipher, 7, ZeroWidthSpace) + std::string(WordJoiner), std::nullopt},
        {"narrow no-break and ideographic spaces",
         Sprinkled(cipher, 30, NarrowNoBreakSpace) + std::string(IdeographicSpace), std::nullopt},
        {"the mail's line before the quote", std::string(ReplyHeader) + "\n" + Joined(Quoted(lines)),
         Cipher::TextPlace{1, ReplyHeaderFirstForeign}},
        {"a character lost to a full stop, line 2", Joined(lines).replace(76 + NoBreakSpace.size() + 1 + 10, 1, "."),
         Cipher::TextPlace{2, 11}},
        {"an accented letter inside, after ignored spaces", Sprinkled(cipher, 5, ZeroWidthSpace).insert(12, "\xC3\xA9"),
         Cipher::TextPlace{1, 11}},
    };
    for (const Case& c : cases) {
        INFO(c.Name);
        FakeControls decrypt(u"clé", TestBytes::Utf16FromUtf8(c.Text));
        const auto result = App::RunCommand(Command::Decrypt, decrypt);
        REQUIRE(result.Outcome == CommandOutcome::Done);
        REQUIRE(decrypt.Written);
        // With damage, the command still ends as Done and writes something, but the warning alone
        // is compared; the bytes are compared when there is no damage.
        if (c.Damage) {
            CHECK(result.Warning == App::DamageWarning(*c.Damage));
        } else {
            CHECK(result.Warning.empty());
            CHECK(*decrypt.Written == plainBytes);
        }
    }
}

TEST_CASE("a damaged ciphertext decodes as before, and its warning names the place")
{
    // The bytes decoded are those the characters give, foreign ones too: only
    // the warning tells.
    const std::string damaged = "KxZ[\\]^!abcdefgh";
    // The doubled backslash is a single character, so the "!" is the eighth; the brackets,
    // backslash and caret before it do belong to a ciphertext and are not reported.
    const auto damage = App::RunCipher(Command::Decrypt, Base::SecureBytes(std::string_view("k")),
                                       Base::SecureBytes(std::string_view(damaged)));
    // Taken now, because the direct decryption below puts its own result in the same WorkText.
    const Bytes decoded = TestBytes::FromString(Cipher::WorkText.View());
    REQUIRE(damage);
    CHECK(*damage == Cipher::TextPlace{1, 8});
    Cipher::KeyText.Assign(std::string_view("k"));
    Cipher::WorkText.Assign(std::string_view(damaged));
    Cipher::Decrypt();
    CHECK(decoded == TestBytes::FromString(Cipher::WorkText.View()));

    const std::u16string warning = App::DamageWarning({3, 6});
    CHECK(warning.find(u"abîmé") != std::u16string::npos);
    CHECK(warning.find(u"ligne 3, colonne 6") != std::u16string::npos);
    CHECK(warning.find(u"Ctrl+Z") != std::u16string::npos);
    // A warning about damage names the place and must not go on to speak of the key in these
    // words.
    CHECK(warning.find(u"clé est") == std::u16string::npos);
}

TEST_CASE("a decryption that gives no text warns, and still replaces the text")
{
    const std::u16string plain = u"Rendez-vous à la gare à midi, près du kiosque à journaux.\nApporte le plan.";
    FakeControls encrypt(u"la bonne clé", plain);
    const auto encrypted = App::RunCommand(Command::Encrypt, encrypt);
    REQUIRE(encrypted.Outcome == CommandOutcome::Done);
    CHECK(encrypted.Warning.empty());
    const std::u16string cipher = AsText(*encrypt.Written);

    struct Case {
        const char* Name;
        std::u16string Key;
        std::u16string Text;
        std::u16string Warning;
    };
    // The wrong key differs by one accent. The text with a hyphen gets the damage warning rather
    // than the one for a result that is no text, so damage comes first. The last case has only
    // letters and spaces, nothing foreign to a ciphertext, and so is judged by its result.
    const std::vector<Case> cases = {
        {"the right key", u"la bonne clé", cipher, {}},
        {"a wrong key", u"la bonne cle", cipher, std::u16string(App::NoTextWarning)},
        // Its hyphen is no character of a ciphertext.
        {"a text that was never encrypted", u"la bonne clé", plain, App::DamageWarning({1, 7})},
        {"letters only, never encrypted", u"la bonne clé", u"Rendez vous a la gare a midi pres du kiosque",
         std::u16string(App::NoTextWarning)},
    };
    for (const Case& c : cases) {
        INFO(c.Name);
        FakeControls decrypt(c.Key, c.Text);
        const auto result = App::RunCommand(Command::Decrypt, decrypt);
        CHECK(result.Outcome == CommandOutcome::Done);
        REQUIRE(decrypt.Written);
        CHECK(result.Warning == c.Warning);

        // The page, on a phone too, has no Ctrl+Z to offer: its warning names
        // its « Annuler » button, and says the rest word for word.
        FakeControls page(c.Key, c.Text);
        page.Words = App::Wording::Page;
        const auto paged = App::RunCommand(Command::Decrypt, page);
        // The wording changes the message and nothing else: both front ends get the same bytes.
        CHECK(page.Written == decrypt.Written);
        if (c.Warning.empty()) {
            CHECK(paged.Warning.empty());
            continue;
        }
        constexpr std::u16string_view desktopUndo = u"Ctrl+Z rend le texte d'avant.";
        // Required and not just checked, because the subtraction below relies on it: a warning
        // shorter than this sentence would make the length wrap round.
        REQUIRE(c.Warning.ends_with(desktopUndo));
        CHECK(paged.Warning
              == c.Warning.substr(0, c.Warning.size() - desktopUndo.size())
                     + u"«\u00a0Annuler\u00a0» rend le texte d'avant.");
        CHECK(paged.Warning.find(u"Ctrl") == std::u16string::npos);
    }
}

TEST_CASE("encrypting keeps the white space of the text")
{
    // The opposite of decryption, which drops such characters: here the spaces at both ends and
    // the tab are part of the message and must reach the cipher.
    FakeControls spaced(u"k", u" a\tb ");
    REQUIRE(App::RunCommand(Command::Encrypt, spaced).Outcome == CommandOutcome::Done);
    CHECK(*spaced.Written == Encrypted("k", " a\tb "));
}

TEST_CASE("an empty key or an empty text does nothing")
{
    for (const Command command : {Command::Encrypt, Command::Decrypt}) {
        for (const auto& [name, key, text] : std::vector<std::tuple<const char*, std::u16string, std::u16string>>{
                 {"no key", u"", u"abc"}, {"no text", u"clé", u""}, {"neither", u"", u""}}) {
            const char* const caseName = name; // clang 14 can't capture a structured binding
            INFO(caseName);
            CAPTURE(command == Command::Encrypt);
            // Gives both strings known values, so that a command which cleared or replaced them
            // would be noticed.
            SetPrevious();
            FakeControls controls(key, text);
            const auto result = App::RunCommand(command, controls);
            CHECK(result.Outcome == CommandOutcome::Skipped);
            CHECK(result.Message.empty());
            CHECK_FALSE(controls.Written);
            // A skipped command never enters the running state, unlike a refused one, and does not
            // even read the text.
            CHECK(controls.Running.empty());
            CHECK(controls.Reads == 0);
            CHECK(PreviousKept());
        }
    }
}

TEST_CASE("a result with a zero byte is written whole: cutting it is the text area's part")
{
    // The length is given because the literal would otherwise end at its zero byte: 5 letters, the
    // zero and 5 more characters make 11.
    const std::string_view plain("avant\0apr\xE8s", 11);
    const Bytes cipher = Encrypted("cl\xE9", plain);
    FakeControls controls(u"clé", AsText(cipher));
    REQUIRE(App::RunCommand(Command::Decrypt, controls).Outcome == CommandOutcome::Done);
    CHECK(TestBytes::ToString(*controls.Written) == plain);
}

TEST_CASE("a failure while writing back ends the running state and reaches the caller")
{
    FakeControls controls(u"k", u"abc");
    controls.WriteFails = true;
    CHECK_THROWS_AS((void)App::RunCommand(Command::Encrypt, controls), std::runtime_error);
    // The closing false is there although WriteText threw in between, so a front end is not left
    // in its running state.
    CHECK(controls.Running == std::vector<bool>{true, false});
}

TEST_CASE("the cipher's part alone, on bytes already in the code page")
{
    // No conversion takes place at this level: the zero byte, the CR LF and \xFF go to the cipher
    // as they are. The length 4 is needed because the literal starts with a zero.
    App::RunCipher(Command::Encrypt, Base::SecureBytes(std::string_view("k")),
                   Base::SecureBytes(std::string_view("\0\r\n\xFF", 4)));
    // A copy, since both the check that follows and the decryption write over WorkText.
    const std::string cipher(Cipher::WorkText.View());
    CHECK(TestBytes::FromString(cipher) == Encrypted("k", std::string_view("\0\r\n\xFF", 4)));
    // White space is ignored here too, without the controls: a space in front, a line break after
    // two characters and a tab at the end. Four bytes give six characters, so cutting at 2 is
    // within the ciphertext.
    App::RunCipher(Command::Decrypt, Base::SecureBytes(std::string_view("k")),
                   Base::SecureBytes(" " + cipher.substr(0, 2) + "\r\n" + cipher.substr(2) + "\t"));
    CHECK(Cipher::WorkText.View() == std::string_view("\0\r\n\xFF", 4));
}
