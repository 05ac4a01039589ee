// The page's side of the module: its controls give the window's command,
// and a file taken in pieces gives what korvanote-cli gives for it.
#include "web/FileCommand.h"
#include "web/PageControls.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using App::Command;

// Runs the page's two ways into the commands, a text through PageControls and a file through
// FileCommand, and holds one against the other. RunFile pushes a file in pieces and gathers
// output, refusal and warning; RunPage runs the command on a text and returns what was written
// back. A ciphertext made on the text side serves as the expected file output, and damaged or
// wrongly keyed copies of it bring out the warnings.
std::span<const std::uint8_t> Bytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The file command's whole result, the file given `piece` bytes at a time.
struct FileResult {
    std::string Out;
    std::u16string Refusal;
    std::u16string Warning;
};

// The piece size must not be zero, or the loop would not advance on a file that holds anything. An
// empty file makes no Push at all, only Finish. The last piece may be shorter, as substr stops at
// the end. Refusal and warning are read after Finish, when the whole file has been seen.
FileResult RunFile(Command command, std::u16string_view key, std::string_view file, std::size_t piece,
                   App::Wording wording = App::Wording::Page)
{
    Web::FileCommand run(command, key, wording);
    FileResult result;
    // The output is copied at once, so the result doesn't depend on how long a returned span stays
    // valid.
    const auto keep = [&](std::span<const std::uint8_t> out) { result.Out.append(out.begin(), out.end()); };
    for (std::size_t at = 0; at < file.size(); at += piece)
        keep(run.Push(Bytes(file.substr(at, piece))));
    keep(run.Finish());
    result.Refusal = run.Refusal();
    result.Warning = run.Warning();
    return result;
}

// The page's command on a text, as the text area gives it.
std::u16string RunPage(Command command, std::u16string_view key, std::u16string_view text,
                       App::CommandResult* result = nullptr)
{
    // The controls hold the key and text that RunCommand reads and receive what it writes. The
    // outcome is handed over only to a caller that passed a pointer for it.
    Web::PageControls controls(key, text);
    const App::CommandResult outcome = App::RunCommand(command, controls);
    if (result != nullptr)
        *result = outcome;
    return controls.Written();
}

// Each UTF-16 unit is narrowed to one char, which is right only for ASCII, such as a ciphertext.
std::string Ascii(std::u16string_view text) { return std::string(text.begin(), text.end()); }

const std::u16string Key = u"clé de Noël";
// "Œuvre : 12 €\nÀ bientôt" in UTF-8, then as the text area holds it.
constexpr std::string_view PlainUtf8 = "\xC5\x92uvre : 12 \xE2\x82\xAC\nÀ bientôt";
const std::u16string Plain = u"Œuvre : 12 €\nÀ bientôt";

} // namespace

TEST_CASE("a file in pieces gives the page's ciphertext, on a line of its own, and back")
{
    const std::u16string cipher = RunPage(Command::Encrypt, Key, Plain);
    REQUIRE(!cipher.empty());
    // One byte at a time splits each multi-byte character, the three-byte euro sign among them;
    // 4096 takes the whole file in a single Push.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
        CAPTURE(piece);
        const FileResult encrypted = RunFile(Command::Encrypt, Key, PlainUtf8, piece);
        CHECK(encrypted.Refusal.empty());
        CHECK(encrypted.Out == Ascii(cipher) + "\n");
        // The encrypted file goes back in with its final line break, which decryption must pass
        // over.
        const FileResult decrypted = RunFile(Command::Decrypt, Key, encrypted.Out, piece);
        CHECK(decrypted.Out == PlainUtf8);
        CHECK(decrypted.Warning.empty());
    }
}

TEST_CASE("the page's text: line breaks as a browser holds them, up to a zero byte")
{
    CHECK(RunPage(Command::Decrypt, Key, RunPage(Command::Encrypt, Key, u"a\r\nb\rc\nd")) == u"a\nb\nc\nd");
    // A wrong key's bytes may hold a zero: the text area shows what precedes it.
    Web::PageControls controls(Key, u"");
    // CR LF becomes LF and 0x80 the euro sign; the zero ends the text, so the z after it is
    // dropped.
    const std::uint8_t bytes[] = {'a', '\r', '\n', 0x80, 0, 'z'};
    controls.WriteText(bytes);
    CHECK(controls.Written() == u"a\n€");
}

TEST_CASE("a file or a key the page can't take is refused with what and where")
{
    // Each file, and the refusal it gets.
    const std::vector<std::tuple<const char*, std::string, std::u16string>> cases = {
        {"a snowman on line 2", "Bonjour\nle \xE2\x98\x83 ici",
         u"Le texte contient un caractère qui ne peut pas être chiffré\u00a0: «\u00a0☃\u00a0» (U+2603), ligne 2, "
         u"colonne 4. Rien n'a été modifié."},
        {"bytes that are no UTF-8",
         "ab\xFF"
         "cd",
         u"Le fichier n'est pas un texte en UTF-8\u00a0: ligne 1, colonne 3. Rien n'a été enregistré."},
    };
    for (const auto& c : cases) {
        INFO(std::get<0>(c));
        CHECK(RunFile(Command::Encrypt, Key, std::get<1>(c), 3).Refusal == std::get<2>(c));
    }
    // A key's refusal gives only the position, counted from 1, and leaves the character unnamed.
    CHECK(Web::FileCommand::KeyRefusal(Command::Encrypt, u"k☃")
          == u"La clé contient un caractère qui ne peut pas être utilisé, position 2. Rien n'a été modifié.");
    CHECK(Web::FileCommand::KeyRefusal(Command::Decrypt, Key).empty());
}

TEST_CASE("the page's warnings name « Annuler », for a text and for a file alike")
{
    const std::u16string cipher = RunPage(Command::Encrypt, Key, u"Rendez-vous à la gare à midi, près du kiosque.");
    App::CommandResult result;
    (void)RunPage(Command::Decrypt, u"une autre clé", cipher, &result);
    CHECK(result.Warning == App::Worded(App::NoTextWarning, App::Wording::Page));
    const FileResult file = RunFile(Command::Decrypt, u"une autre clé", Ascii(cipher), 7);
    CHECK(file.Warning == result.Warning);

    const FileResult damaged = RunFile(Command::Decrypt, Key, Ascii(cipher).insert(9, "-"), 7);
    CHECK(damaged.Warning == App::Worded(App::DamageWarning({1, 10}), App::Wording::Page));
    CHECK(damaged.Warning.find(u"Ctrl") == std::u16string::npos);
}

TEST_CASE("a file's result written as it goes: a warning says that nothing was saved, as nothing was")
{
    const std::string cipher = Ascii(RunPage(Command::Encrypt, Key, u"Rendez-vous à la gare à midi, près du kiosque."));
    struct Case {
        const char* name;
        // The views point at literals and at Key, which outlive the table; the file is a string of
        // its own because one row alters its copy.
        std::u16string_view key;
        std::string file;
        std::u16string_view start;
    };
    const Case cases[] = {
        {"a wrong key", u"une autre clé", cipher, u"Le résultat ne ressemble pas à un texte"},
        {"a damaged ciphertext", Key, std::string(cipher).insert(9, "-"), u"Le texte chiffré est abîmé"},
    };
    for (const Case& c : cases) {
        INFO(c.name);
        const std::u16string warning = RunFile(Command::Decrypt, c.key, c.file, 7, App::Wording::PageFile).Warning;
        CHECK(warning.starts_with(c.start));
        CHECK(warning.ends_with(u". Rien n'a été enregistré."));
        CHECK(warning.find(u"Annuler") == std::u16string::npos);
        CHECK(warning.find(u"Ctrl") == std::u16string::npos);
    }
}
