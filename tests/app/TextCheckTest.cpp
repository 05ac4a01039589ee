#include "TextCheck.h"

#include "Cipher.h"
#include "TestBytes.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <random>
#include <string>

TEST_CASE("texts look like texts")
{
    struct Case {
        const char* Name;
        std::string Bytes; // Windows-1252
    };
    const Case cases[] = {
        {"empty", ""},
        {"one letter", "a"},
        {"French with CR LF and tabs", "Cher ami,\r\n\tvoici le texte \xAB chiffr\xE9 \xBB : 12 \x80.\r\n"},
        {"typographic quotes and dashes", "\x93Oui\x94 \x96 dit-il \x85 \x91non\x92 \x97 \x9C"},
        {"one form feed in a long text", std::string(60, 'x') + "\x0C" + std::string(60, 'y')},
        {"every character but the stray ones", [] {
             std::string s;
             for (int b = 1; b < 256; ++b)
                 if (!App::IsStrayByte(static_cast<std::uint8_t>(b)))
                     s += static_cast<char>(b);
             return s;
         }()},
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.Name));
        CHECK(App::LooksLikeText(TestBytes::View(c.Bytes)));
    }
}

TEST_CASE("bytes that are no text")
{
    struct Case {
        const char* Name;
        std::string Bytes;
    };
    const Case cases[] = {
        {"a zero byte", std::string("Bonjour\0monde", 13)},
        {"a zero byte in a long text", std::string(5000, 'a') + std::string(1, '\0')},
        {"a stray byte in a short text", "abc\x01"},
        {"an undefined byte of the code page", "abc\x81"},
        {"a stray byte in fifty", std::string(49, 'a') + "\x1B"},
        {"DEL", "abc\x7F"},
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.Name));
        CHECK_FALSE(App::LooksLikeText(TestBytes::View(c.Bytes)));
    }
}

// What a wrong key gives, from 64 bytes on, is caught every time here (the
// rates over a corpus of French texts come from bench/app's report).
TEST_CASE("a wrong key is caught on texts of some length")
{
    const std::string text =
        "Le chiffrement remplace le texte par une ligne de caract\xE8res imprimables, \xE0 d\xE9"
        "chiffrer avec la m\xEAme cl\xE9.\r\n";
    Cipher::KeyText.Assign(TestBytes::View("la bonne cl\xE9"));
    Cipher::WorkText.Assign(TestBytes::View(text));
    Cipher::Encrypt();
    const auto cipherText = TestBytes::Bytes(Cipher::WorkText.Bytes().begin(), Cipher::WorkText.Bytes().end());
    for (const char* wrong : {"la bonne cle", "La bonne cl\xE9", "la bonne cl\xE9 ", "x"}) {
        CAPTURE(std::string(wrong));
        Cipher::KeyText.Assign(TestBytes::View(wrong));
        Cipher::WorkText.Assign(cipherText);
        Cipher::Decrypt();
        CHECK_FALSE(App::LooksLikeText(Cipher::WorkText.Bytes()));
    }
    Cipher::KeyText.Assign(TestBytes::View("la bonne cl\xE9"));
    Cipher::WorkText.Assign(cipherText);
    Cipher::Decrypt();
    CHECK(App::LooksLikeText(Cipher::WorkText.Bytes()));
    Cipher::Release();
}

// Block by block, the verdict is the one on the whole, wherever the blocks
// are cut: a stray byte in one block and the text that dilutes it in others.
TEST_CASE("the tally of blocks gives the verdict on the whole")
{
    struct Case {
        const char* Name;
        std::string Bytes;
    };
    const Case cases[] = {
        {"a text", "Cher ami,\r\n\tvoici le texte \xAB chiffr\xE9 \xBB.\r\n"},
        {"one stray byte in 49", std::string(48, 'a') + "\x1B"},
        {"one stray byte in 50", std::string(49, 'a') + "\x1B"},
        {"one stray byte in 51", "\x1B" + std::string(50, 'a')},
        {"two stray bytes in 101", "\x01" + std::string(99, 'a') + "\x02"},
        {"a zero byte at the end of a long text", std::string(5000, 'a') + std::string(1, '\0')},
        {"random bytes", [] {
             std::mt19937 random(11);
             const auto bytes = TestBytes::Random(random, 3000);
             return std::string(bytes.begin(), bytes.end());
         }()},
    };
    for (const Case& c : cases) {
        const auto bytes = TestBytes::View(c.Bytes);
        for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{50}, bytes.size() + 1}) {
            CAPTURE(std::string(c.Name));
            CAPTURE(block);
            App::TextTally tally;
            for (std::size_t at = 0; at < bytes.size(); at += block)
                tally.Add(bytes.subspan(at, std::min(block, bytes.size() - at)));
            CHECK(tally.LooksLikeText() == App::LooksLikeText(bytes));
        }
    }
    CHECK(App::TextTally().LooksLikeText());
}
