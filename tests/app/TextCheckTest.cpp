#include "app/TextCheck.h"
#include "app/TextCheckLoops.h"

#include "cipher/Cipher.h"
#include "tests/support/EveryImplementation.h"
#include "tests/support/TestBytes.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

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
        {"every character but the stray ones",
         [] {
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
    const std::string text = "Le chiffrement remplace le texte par une ligne de caract\xE8res imprimables, \xE0 d\xE9"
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

// Texts written for a terminal hold stray bytes in sequences of their own:
// they are texts. The same stray bytes out of such sequences are not.
TEST_CASE("texts for a terminal look like texts, their stray bytes elsewhere don't")
{
    struct Case {
        const char* Name;
        std::string Bytes;
        bool Text;
    };
    const std::string words = "commit 3f2a et la suite du message\r\n";
    const Case cases[] = {
        {"coloured log", "\x1B[33mcommit 3f2a\x1B[m\r\n\x1B[1;31mErreur\x1B[0m\x1B(B : fichier\r\n", true},
        {"a prompt that sets the title",
         "\x1B]0;moi@machine: ~\x07\x1B[01;32mmoi@machine\x1B[00m:\x1B[01;34m~\x1B[00m$ ls\r\n" + words, true},
        {"an escape at the start", "\x1B[1mTitre\x1B[0m", true},
        {"a manual page's bold and underlined words",
         "N\bNO\bOM\bM\r\n       l\bls\bs - _\bl_\bi_\bs_\bt_\be_\br, _\b\xE9\b\xE9tat\r\n", true},
        {"form feeds between pages", "page un\r\n\x0C\r\npage deux\r\n\x0C", true},
        {"escapes before other bytes",
         "\x1Bx\x1B"
         "1a\x1B\x1B",
         false},
        {"backspaces between different letters", "ab\bcd\bef\bgh", false},
        {"a backspace first", "\bbonjour", false},
        {"form feeds inside lines",
         "un\x0C"
         "deux\x0C"
         "trois",
         false},
        {"form feeds at lines' ends only", "un\x0C\r\ndeux\x0C\r\n", false},
        {"a lone escape at the end", std::string(40, 'a') + "\x1B", false},
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.Name));
        CHECK(App::LooksLikeText(TestBytes::View(c.Bytes)) == c.Text);
    }
}

// Block by block, the verdict is the one on the whole, wherever the blocks
// are cut: a stray byte in one block and the text that dilutes it in others,
// a terminal's sequence cut between two. So is the sum, in order, of two
// tallies that took the first blocks and the others.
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
        {"escapes that start sequences, on the edge of the rule",
         "\x1B[1m" + std::string(20, 'a') + "\x1B[m\x1B[7\x01" + std::string(98, 'b') + "\x02\x1B"},
        {"overstrikes and form feeds, on the edge of the rule",
         "\x0C\nN\bNA\bAM\bME\bE\r\n_\bx\x0C" + std::string(86, 'c') + "\x01\x02\ba\b"},
        {"random bytes",
         [] {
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
            App::TextTally halves[2];
            for (std::size_t at = 0; at < bytes.size(); at += block) {
                const auto piece = bytes.subspan(at, std::min(block, bytes.size() - at));
                tally.Add(piece);
                halves[at < bytes.size() / 2 ? 0 : 1].Add(piece);
            }
            CHECK(tally.LooksLikeText() == App::LooksLikeText(bytes));
            CHECK((halves[0] += halves[1]).LooksLikeText() == App::LooksLikeText(bytes));
        }
    }
    CHECK(App::TextTally().LooksLikeText());
}

// The count takes the set of loops the cipher and the code page use: its
// widest version at or below it, the portable one below AVX2.
TEST_CASE("the count follows the one choice of loops")
{
    namespace Loops = App::TextCheckLoops;
    EveryImplementation::WithEveryImplementation([] {
        const Loops::Table* expected = &Loops::Portable;
#if defined(KORVANOTE_SIMD_X86)
        if (Base::ActiveImplementation() == Base::Implementation::Avx2)
            expected = &Loops::Avx2;
        if (Base::ActiveImplementation() == Base::Implementation::Avx512)
            expected = &Loops::Avx512;
#endif
        CHECK(&Loops::Active() == expected);
    });
}

// Every version of the count gives the plain rule's verdict, at every length
// and wherever the stray and zero bytes fall.
TEST_CASE("every version of the count agrees with the rule")
{
    std::mt19937 random(11);
    EveryImplementation::WithEveryImplementation([&] {
        for (std::size_t size = 0; size < 200; ++size) {
            for (int round = 0; round < 8; ++round) {
                // Mostly letters, with a few of the bytes that matter.
                TestBytes::Bytes bytes(size);
                std::uniform_int_distribution<int> pick(0, 99);
                const std::uint8_t special[] = {0,    1,    '\t', '\n', '\r', 0x1F, 0x20, 0x7F, 0x80,
                                                0x81, 0x8D, 0x8F, 0x90, 0x92, 0x9D, 0x9E, 0xFF};
                const int rate = round * 2;
                for (auto& b : bytes)
                    b = pick(random) < rate ? special[static_cast<std::size_t>(pick(random)) % std::size(special)]
                                            : static_cast<std::uint8_t>('a' + pick(random) % 26);
                std::size_t stray = 0;
                bool zero = false;
                for (const auto b : bytes) {
                    stray += App::IsStrayByte(b) ? 1 : 0;
                    zero = zero || b == 0;
                }
                const bool want = !zero && (stray == 0 || stray * App::StrayByteRatio < size);
                CAPTURE(size);
                CAPTURE(round);
                CHECK(App::LooksLikeText(bytes) == want);
            }
        }
    });
}

// Long texts on both sides of the ratio, with every kind of stray byte
// scattered over them: a count one off, in any version, at a block's edge or
// where a vector loop's counters are summed, turns one verdict.
TEST_CASE("every version counts every stray byte of long texts")
{
    std::vector<std::uint8_t> strayKinds;
    for (int b = 1; b < 256; ++b)
        if (App::IsStrayByte(static_cast<std::uint8_t>(b)))
            strayKinds.push_back(static_cast<std::uint8_t>(b));
    EveryImplementation::WithEveryImplementation([&] {
        std::mt19937 random(5);
        // Scattered, the last byte among them where a loop's tail takes
        // over; or in a row, long enough to fill any counter of a place.
        for (const bool inARow : {false, true}) {
            for (const std::size_t stray : {std::size_t{1}, std::size_t{7}, std::size_t{331}, std::size_t{9000}}) {
                CAPTURE(inARow);
                CAPTURE(stray);
                for (const std::size_t size : {App::StrayByteRatio * stray, App::StrayByteRatio * stray + 1}) {
                    CAPTURE(size);
                    // Three letters in turn: no backspace between two of
                    // them overstrikes one with itself.
                    TestBytes::Bytes bytes(size);
                    for (std::size_t i = 0; i < size; ++i)
                        bytes[i] = static_cast<std::uint8_t>("efg"[i % 3]);
                    std::vector<std::size_t> places(size);
                    for (std::size_t i = 0; i < size; ++i)
                        places[i] = i;
                    if (!inARow) {
                        std::shuffle(places.begin(), places.end(), random);
                        places[0] = size - 1;
                    }
                    for (std::size_t i = 0; i < stray; ++i)
                        bytes[places[i]] = strayKinds[i % strayKinds.size()];
                    CHECK(App::LooksLikeText(bytes) == (size > App::StrayByteRatio * stray));
                }
            }
        }
        for (const std::size_t at : {std::size_t{0}, std::size_t{63}, std::size_t{16383}, std::size_t{19999}}) {
            CAPTURE(at);
            TestBytes::Bytes bytes(20000, 'e');
            bytes[at] = 0;
            CHECK_FALSE(App::LooksLikeText(bytes));
        }
    });
}
