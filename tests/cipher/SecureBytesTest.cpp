// Wiping: what can be observed without reading freed memory. Bytes past the
// end inside the storage are read directly; blocks on their way to free() are
// seen through the test observer, after they were wiped.
#include "base/SecureBytes.h"
#include "tests/cipher/CipherTestSupport.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace CipherTestSupport;
using TestBytes::FromString;

namespace {

struct FreedBlock {
    std::size_t capacity;
    bool wiped;
};

std::vector<FreedBlock> freed;

void RecordFree(const std::uint8_t* data, std::size_t capacity)
{
    freed.push_back({capacity, std::all_of(data, data + capacity, [](std::uint8_t b) { return b == 0; })});
}

bool AllFreedWereWiped()
{
    return std::all_of(freed.begin(), freed.end(), [](const FreedBlock& b) { return b.wiped; });
}

bool TailIsZero(const Base::SecureBytes& s)
{
    return std::all_of(s.Data() + s.Size(), s.Data() + s.Capacity(), [](std::uint8_t b) { return b == 0; });
}

} // namespace

// Observes the frees of one test case, and releases the module's texts after it.
struct Observed {
    Observed()
    {
        freed.clear();
        Base::SecureBytes::ObserveFreesForTesting(RecordFree);
    }
    Observed(const Observed&) = delete;
    Observed& operator=(const Observed&) = delete;
    ~Observed()
    {
        Base::SecureBytes::ObserveFreesForTesting(nullptr);
        Cipher::Release();
    }
};

TEST_CASE("holds any bytes")
{
    const Observed observed;
    const Bytes bytes = FromString(std::string_view("\0a\0\xFF\0", 5));
    Base::SecureBytes s(bytes);
    CHECK(s.Size() == 5);
    CHECK(ToBytes(s) == bytes);
    s.Assign(std::string_view());
    CHECK(s.Empty());
    CHECK(s.Data() == nullptr);
}

TEST_CASE("copies and moves")
{
    const Observed observed;
    Base::SecureBytes a(std::string_view("secret"));
    Base::SecureBytes b(a);
    b.Data()[0] = 'S';
    CHECK(a.View() == "secret");

    Base::SecureBytes c(std::move(b));
    CHECK(b.Empty());
    CHECK(c.View() == "Secret");

    a = std::move(c);
    CHECK(c.Empty());
    CHECK(a.View() == "Secret");
    CHECK(AllFreedWereWiped());
    CHECK(freed.size() == 1); // a's former storage
}

TEST_CASE("assigns part of itself")
{
    const Observed observed;
    Base::SecureBytes s(std::string_view("0123456789"));
    s.Assign(s.Bytes().subspan(3, 4));
    CHECK(s.View() == "3456");
    CHECK(AllFreedWereWiped());
}

TEST_CASE("shrinking wipes the tail")
{
    const Observed observed;
    Base::SecureBytes s(std::string_view("a long secret text"));
    s.Assign(std::string_view("short"));
    CHECK(s.View() == "short");
    CHECK(s.Capacity() == 18); // kept, so the tail can be read
    CHECK(TailIsZero(s));
    CHECK(freed.empty());
}

TEST_CASE("Resize keeps the bytes")
{
    struct Case {
        const char* name;
        std::size_t from, to;
    };
    const Case cases[] = {
        {"short, growing", 10, 100},
        {"short to large", 1000, 3 << 20},
        {"large, growing", 3 << 20, (4 << 20) + 5},
        {"large, shrinking", 3 << 20, 1000},
    };
    for (const Case& c : cases) {
        INFO(c.name);
        const Observed observed;
        std::mt19937 random(static_cast<unsigned>(c.from));
        const Bytes bytes = TestBytes::Random(random, c.from);
        Base::SecureBytes s(bytes);
        s.Resize(c.to);
        CHECK(s.Size() == c.to);
        const std::size_t kept = std::min(c.from, c.to);
        CHECK(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept), s.Data()));
        CHECK(AllFreedWereWiped());
        if (c.to < c.from)
            CHECK(TailIsZero(s));
    }
}

namespace {

enum class Operation { Grow, Clear, SixBitEncode, Encrypt, Release };

} // namespace

TEST_CASE("freed storage was wiped")
{
    struct Case {
        const char* name;
        Operation operation;
    };
    const Case operations[] = {
        {"growing", Operation::Grow},
        {"clearing", Operation::Clear},
        {"SixBitEncode replacing WorkText", Operation::SixBitEncode},
        {"Encrypt replacing WorkText", Operation::Encrypt},
        {"Release", Operation::Release},
    };
    // Texts of a few megabytes get storage of another kind than short ones.
    for (std::size_t size : {std::size_t{13}, std::size_t{3} << 20}) {
        for (const Case& c : operations) {
            CAPTURE(size);
            INFO(c.name);
            const Observed observed;
            Cipher::KeyText.Assign(std::string_view("the key"));
            Cipher::WorkText.Assign(Bytes(size, 'p'));
            switch (c.operation) {
            case Operation::Grow: Cipher::WorkText.Assign(Bytes(size + 1, 'P')); break;
            case Operation::Clear: Cipher::WorkText.Clear(); break;
            case Operation::SixBitEncode: Cipher::SixBitEncode(); break;
            case Operation::Encrypt: Cipher::Encrypt(); break;
            case Operation::Release: Cipher::Release(); break;
            }

            CHECK(AllFreedWereWiped());
            // The encodings grow WorkText: a large text's mapping may grow in
            // place or move whole, and then nothing is freed.
            const bool encoding = c.operation == Operation::SixBitEncode || c.operation == Operation::Encrypt;
            const bool grownInPlace = encoding && freed.empty() && size > 100;
            if (!grownInPlace) {
                CHECK(freed.size() == (c.operation == Operation::Release ? 2u : 1u));
                REQUIRE(!freed.empty());
                CHECK(freed.front().capacity == size); // the plaintext's block
            }
        }
    }
}

TEST_CASE("a block written in places is wiped where it was written")
{
    struct Case {
        const char* name;
        std::size_t size;
    };
    // Blocks on pages of their own are wiped page by page, those in memory;
    // from a mebibyte on they lie on a huge page, which may be larger.
    const Case cases[] = {
        {"a few pages", 5 * 4096 + 3},
        {"tens of pages", 300 * 1024},
        {"a mebibyte", std::size_t{1} << 20},
        {"between one huge page and two", (std::size_t{5} << 19) + 1},
    };
    for (const Case& c : cases) {
        INFO(c.name);
        const Observed observed;
        {
            Base::SecureBytes block;
            block.ResizeForOverwrite(c.size);
            // The first and last bytes, a page's worth across a page boundary,
            // and a byte every 17 KiB.
            block.Data()[0] = 1;
            block.Data()[c.size - 1] = 2;
            std::fill_n(block.Data() + 8192 - 2048, 4096, std::uint8_t{3});
            for (std::size_t at = 0; at < c.size; at += 17 << 10)
                block.Data()[at] = 4;
        }
        REQUIRE(freed.size() == 1);
        CHECK(freed.front().capacity == c.size);
        CHECK(freed.front().wiped);
    }
}

TEST_CASE("freeing a large block leaves the blocks around it alone")
{
    // Large blocks lie on huge pages, their mappings trimmed to them: freeing
    // one must unmap its own pages and nothing past them, wherever the
    // system placed it.
    std::vector<Base::SecureBytes> kept;
    for (std::size_t i = 0; i < 64; ++i) {
        INFO("block " << i);
        const std::size_t size = (std::size_t{1} << 20) + i * (std::size_t{36} << 10);
        Base::SecureBytes neighbour(Bytes(std::size_t{5} << 10, static_cast<std::uint8_t>(i)));
        {
            Base::SecureBytes large;
            large.ResizeForOverwrite(size);
            std::fill_n(large.Data(), size, std::uint8_t{0xA5});
        }
        CHECK(std::all_of(neighbour.Data(), neighbour.Data() + neighbour.Size(),
                          [&](std::uint8_t b) { return b == static_cast<std::uint8_t>(i); }));
        kept.push_back(std::move(neighbour));
    }
    for (std::size_t i = 0; i < kept.size(); ++i)
        CHECK(kept[i].Data()[0] == static_cast<std::uint8_t>(i));
}

TEST_CASE("decoding wipes the characters it no longer needs")
{
    const Observed observed;
    Cipher::KeyText.Assign(std::string_view("key"));
    Cipher::WorkText.Assign(std::string_view("the plaintext, long enough for a few vector blocks"));
    Cipher::Encrypt();
    freed.clear();
    Cipher::Decrypt();
    CHECK(Cipher::WorkText.View() == "the plaintext, long enough for a few vector blocks");
    CHECK(Cipher::WorkText.Capacity() > Cipher::WorkText.Size());
    CHECK(TailIsZero(Cipher::WorkText));
    CHECK(freed.empty());
}
