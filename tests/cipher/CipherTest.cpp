// The module's operations: hashes, the generator, seeding, the XOR pass, the
// two fixed sequences and one ciphertext pinned under the default salts.
#include "base/LoopChoice.h"
#include "cipher/Kernels.h"
#include "tests/cipher/CipherTestSupport.h"
#include "text/AnsiUtf8Blocks.h"

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

using namespace CipherTestSupport;
using TestBytes::FromString;

namespace {

// Whether the cipher and the code-page conversions both use their loops for
// `which`: there is one choice, and neither may keep its own.
bool BothUse(Base::Implementation which)
{
    namespace Blocks = CodePage::AnsiUtf8Blocks;
    namespace Kernels = Cipher::Kernels;
    switch (which) {
#if defined(KORVANOTE_SIMD_X86)
    case Base::Implementation::Sse41:
        return &Kernels::Active() == &Kernels::Sse41 && &Blocks::Active() == &Blocks::Sse41;
    case Base::Implementation::Avx2: return &Kernels::Active() == &Kernels::Avx2 && &Blocks::Active() == &Blocks::Avx2;
    case Base::Implementation::Avx512:
        return &Kernels::Active() == &Kernels::Avx512 && &Blocks::Active() == &Blocks::Avx512;
#elif defined(KORVANOTE_SIMD_WASM)
    // The code-page conversions have no SIMD128 loops: the portable ones serve.
    case Base::Implementation::Simd128:
        return &Kernels::Active() == &Kernels::Simd128 && &Blocks::Active() == &Blocks::Portable;
#endif
    default: return &Kernels::Active() == &Kernels::Portable && &Blocks::Active() == &Blocks::Portable;
    }
}

struct HashCase {
    const char* name;
    Bytes input;
    std::uint32_t rol7;
    std::uint32_t rol5;
};

struct DrawCase {
    const char* name;
    std::uint32_t state;
    std::uint32_t range;
    std::vector<std::uint32_t> results;
    std::uint32_t stateAfter;
};

void (*const Seeds[])() = {Cipher::SeedA, Cipher::SeedB, Cipher::SeedC, Cipher::SeedD};

} // namespace

TEST_CASE("hashes")
{
    const HashCase cases[] = {
        {"empty", {}, 0, 0},
        {"abc", FromString("abc"), 0x00187163, 0x000190A3},
        // Bytes count as unsigned values.
        {"high bytes", FromString("\xFF\x80"), 0x8000, 0x2060},
        // Long enough for the rotations to wrap; a zero byte still rotates.
        {"wrapping, with a zero byte", FromString(std::string_view("Korvanote \0\xFF key", 16)), 0x80524680,
         0xA24A84F4},
    };
    for (const HashCase& c : cases) {
        INFO(c.name);
        CHECK(Cipher::HashRol7(c.input) == c.rol7);
        CHECK(Cipher::HashRol5(c.input) == c.rol5);
    }
}

TEST_CASE("draws")
{
    const DrawCase cases[] = {
        {"five bytes from 0", 0, 256, {0, 8, 220, 51, 69}, 0x45DE2B0D},
        // The state wraps modulo 2^32; the result scales the new state.
        {"wrapping state, range 1000", 0xFFFFFFFF, 1000, {968}, 0xF7F77BFC},
        {"range 7", 12345, 7, {2}, 0x62A6551E},
    };
    for (const DrawCase& c : cases) {
        INFO(c.name);
        Cipher::RandState = c.state;
        std::vector<std::uint32_t> drawn;
        for (std::size_t i = 0; i < c.results.size(); ++i)
            drawn.push_back(Cipher::RandNext(c.range));
        CHECK(drawn == c.results);
        CHECK(Cipher::RandState == c.stateAfter);
    }
}

TEST_CASE("seeds hash the key then the salt, and leave WorkText alone")
{
    const Released released;
    const Bytes keys[] = {{}, FromString("k"), FromString(std::string_view("cl\xE9\0 secr\xE8te", 12))};
    for (const Bytes& key : keys) {
        CAPTURE(TestBytes::Hex(key));
        Cipher::KeyText.Assign(key);
        Cipher::WorkText.Assign(std::string_view("unchanged"));
        for (int pass = 0; pass < 4; ++pass) {
            CAPTURE(pass);
            Bytes joined = key;
            const auto salt = Cipher::Salt(pass);
            joined.insert(joined.end(), salt.begin(), salt.end());
            Seeds[pass]();
            // Passes A and C hash with a rotation of 7, B and D with 5.
            CHECK(Cipher::RandState == (pass % 2 == 0 ? Cipher::HashRol7(joined) : Cipher::HashRol5(joined)));
        }
        CHECK(Cipher::WorkText.View() == "unchanged");
    }
}

TEST_CASE("salts are printable ASCII of their lengths")
{
    const std::size_t lengths[] = {3, 3, 6, 6};
    for (int pass = 0; pass < 4; ++pass) {
        CAPTURE(pass);
        const auto salt = Cipher::Salt(pass);
        CHECK(salt.size() == lengths[pass]);
        for (std::uint8_t c : salt)
            CHECK((c > ' ' && c < 127));
    }
}

TEST_CASE("XorWithRandom on an empty text draws nothing")
{
    const Released released;
    Cipher::RandState = 0x12345678;
    Cipher::XorWithRandom();
    CHECK(Cipher::WorkText.Empty());
    CHECK(Cipher::RandState == 0x12345678);
}

TEST_CASE("XorWithRandom twice from one seed restores the text")
{
    const Released released;
    // Zero bytes are bytes like any other.
    static const char raw[] = "\0\0zero\0bytes\0\0 and more than one block of them, "
                              "so the vector loops and their tail both run\0";
    const Bytes text = FromString(std::string_view(raw, sizeof raw - 1));
    Cipher::KeyText.Assign(std::string_view("key"));
    for (int pass = 0; pass < 4; ++pass) {
        CAPTURE(pass);
        Cipher::WorkText.Assign(text);
        Seeds[pass]();
        Cipher::XorWithRandom();
        CHECK(Cipher::WorkText.Size() == text.size());
        CHECK(ToBytes(Cipher::WorkText) != text);
        Seeds[pass]();
        Cipher::XorWithRandom();
        CHECK(ToBytes(Cipher::WorkText) == text);
    }
}

// Encrypt and Decrypt against the module's own operations called one by one,
// WorkText and RandState alike.
TEST_CASE("Encrypt and Decrypt match the step-by-step calls")
{
    const Released released;
    struct Case {
        const char* name;
        Bytes text;
        Bytes key;
    };
    const Case cases[] = {
        {"empty text", {}, FromString("key")},
        {"empty key", FromString("abc"), {}},
        {"one byte", FromString("a"), FromString("key")},
        {"text and key with zero bytes", FromString(std::string_view("line one\r\n\0line two", 19)),
         FromString(std::string_view("k\0y", 3))},
        {"several blocks", Bytes(1000, 0xA5), FromString("long key, long text")},
    };
    for (const Case& c : cases) {
        INFO(c.name);
        Cipher::KeyText.Assign(c.key);

        Cipher::WorkText.Assign(c.text);
        for (int pass = 0; pass < 4; ++pass) {
            Seeds[pass]();
            Cipher::XorWithRandom();
        }
        Cipher::SixBitEncode();
        const Bytes stepByStep = ToBytes(Cipher::WorkText);
        const auto stateAfterSteps = Cipher::RandState;

        Cipher::RandState = 0;
        Cipher::WorkText.Assign(c.text);
        Cipher::Encrypt();
        CHECK(ToBytes(Cipher::WorkText) == stepByStep);
        CHECK(Cipher::RandState == stateAfterSteps);

        Cipher::SixBitDecode();
        for (int pass = 3; pass >= 0; --pass) {
            Seeds[pass]();
            Cipher::XorWithRandom();
        }
        const auto stateAfterDecryptSteps = Cipher::RandState;
        CHECK(ToBytes(Cipher::WorkText) == c.text);

        Cipher::RandState = 0;
        Cipher::WorkText.Assign(stepByStep);
        Cipher::Decrypt();
        CHECK(ToBytes(Cipher::WorkText) == c.text);
        CHECK(Cipher::RandState == stateAfterDecryptSteps);
    }
}

TEST_CASE("Decrypt undoes Encrypt; another key gives other bytes")
{
    const Released released;
    const std::pair<const char*, const char*> keys[] = {{"a", "b"}, {"secret1", "secret2"}};
    Bytes text;
    for (int i = 0; i < 777; ++i)
        text.push_back(static_cast<std::uint8_t>(i * 7));
    for (const auto& [key, otherKey] : keys) {
        // Named anew: clang 14 (emscripten's) can't capture a structured binding.
        const char* const keyName = key;
        INFO(keyName);
        Cipher::KeyText.Assign(std::string_view(key));
        Cipher::WorkText.Assign(text);
        Cipher::Encrypt();
        const Bytes ciphertext = ToBytes(Cipher::WorkText);
        CHECK(ciphertext.size() == text.size() + (text.size() + 2) / 3);
        for (std::uint8_t c : ciphertext)
            CHECK((c >= ';' && c <= 'z'));

        Cipher::Decrypt();
        CHECK(ToBytes(Cipher::WorkText) == text);

        // Nothing tells a wrong key.
        Cipher::KeyText.Assign(std::string_view(otherKey));
        Cipher::WorkText.Assign(ciphertext);
        Cipher::Decrypt();
        CHECK(Cipher::WorkText.Size() == text.size());
        CHECK(ToBytes(Cipher::WorkText) != text);
    }
}

// One answer fixed once and for all, so that a change to the cipher that the
// reference loops would share still shows: a French text with accents, « »,
// the euro sign and a line break, as the window hands it over (Windows-1252,
// CR LF), under the build's default salts.
TEST_CASE("a French text's ciphertext under the default salts")
{
    const Released released;
    const bool defaultSalts = TestBytes::ToString(Cipher::Salt(0)) == "k7#"
                              && TestBytes::ToString(Cipher::Salt(1)) == "Qv9"
                              && TestBytes::ToString(Cipher::Salt(2)) == "m2!Rz8"
                              && TestBytes::ToString(Cipher::Salt(3)) == "T4;pX6";
    if (!defaultSalts) {
        MESSAGE("built with other salts: the pinned ciphertext does not apply");
        return;
    }
    // "Élise a payé 12,50 € « très cher »", CR LF, "pour l'été.", and the
    // key "clé secrète".
    const std::string_view plaintext = "\xC9lise a pay\xE9 12,50 \x80 \xAB tr\xE8s cher \xBB\r\npour l'\xE9t\xE9.";
    const std::string_view ciphertext = R"(XzMACUobP@FchFl?C=E<DEMsHBJCwbUxjL\GJFF`^bGDRJ=Tjhe<tykwI=Cu=XS)";
    for (const Base::Implementation which : Base::AvailableImplementations()) {
        INFO(std::string(Base::ImplementationName(which)));
        REQUIRE(Base::UseImplementation(which));
        Cipher::KeyText.Assign(std::string_view("cl\xE9 secr\xE8te"));
        Cipher::WorkText.Assign(plaintext);
        Cipher::Encrypt();
        CHECK(Cipher::WorkText.View() == ciphertext);
        CHECK(Cipher::RandState == 0xA9E0CCCE);
        Cipher::Decrypt();
        CHECK(Cipher::WorkText.View() == plaintext);
    }
    Base::UseImplementation(Base::AvailableImplementations().back());
}

TEST_CASE("Release empties both texts and frees their storage")
{
    Cipher::KeyText.Assign(std::string_view("key"));
    Cipher::WorkText.Assign(std::string_view("text"));
    Cipher::Release();
    CHECK(Cipher::WorkText.Empty());
    CHECK(Cipher::KeyText.Empty());
    CHECK(Cipher::WorkText.Capacity() == 0);
    CHECK(Cipher::KeyText.Capacity() == 0);
}

// Runs alone in its own process (CTest starts it with and without
// KORVANOTE_FORCE_IMPLEMENTATION, skipped otherwise): the widest loops, or the
// widest up to the one forced, are chosen before anything else asks.
TEST_CASE("the loops chosen at first use" * doctest::skip())
{
    const auto available = Base::AvailableImplementations();
    REQUIRE(!available.empty());
    CHECK(available.front() == Base::Implementation::Portable);
    const char* forcedName = std::getenv("KORVANOTE_FORCE_IMPLEMENTATION");
    const auto named = Base::ImplementationNamed(forcedName ? forcedName : "");
    const auto& forced = Base::ForcedByEnvironment();
    INFO("KORVANOTE_FORCE_IMPLEMENTATION: ", forcedName ? forcedName : "(unset)");
    if (named && Base::ProcessorRuns(*named)) {
        REQUIRE(forced.Which == named);
        CHECK(forced.Refusal.empty());
        auto expected = Base::Implementation::Portable;
        for (auto which : available)
            if (which <= *named)
                expected = which;
        CHECK(Base::ActiveImplementation() == expected);
    } else {
        CHECK(!forced.Which);
        CHECK(forced.Refusal.empty() == (forcedName == nullptr || *forcedName == '\0'));
        CHECK(Base::ActiveImplementation() == available.back());
    }
    CHECK(BothUse(Base::ActiveImplementation()));
}

TEST_CASE("implementation names")
{
    for (auto which : {Base::Implementation::Portable, Base::Implementation::Sse41, Base::Implementation::Avx2,
                       Base::Implementation::Avx512, Base::Implementation::Simd128}) {
        INFO(std::string(Base::ImplementationName(which)));
        CHECK(Base::ImplementationNamed(Base::ImplementationName(which)) == which);
    }
    CHECK(!Base::ImplementationNamed("sse2"));
    CHECK(!Base::ImplementationNamed("AVX2"));
    CHECK(Base::ProcessorRuns(Base::Implementation::Portable));
    // Every set has its loops; a set this processor lacks is refused.
    for (auto which : {Base::Implementation::Sse41, Base::Implementation::Avx2, Base::Implementation::Avx512,
                       Base::Implementation::Simd128}) {
        INFO(std::string(Base::ImplementationName(which)));
        const auto before = Base::ActiveImplementation();
        const bool used = Base::UseImplementation(which);
        CHECK(used == Base::ProcessorRuns(which));
        CHECK(BothUse(used ? which : before));
    }
    Base::UseImplementation(Base::AvailableImplementations().back());
}
