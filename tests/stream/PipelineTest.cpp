// The pipelines give on two threads what they give on one, byte for byte,
// whichever thread the schedule gives each stretch of a text to convert:
// the result, the wrong-key check, the damage found, and a failure's place.
// A source that fails ends them without waiting forever.
#include "stream/Pipeline.h"
#include "tests/support/TextTestSupport.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using Stream::Mode;
using Stream::Threads;
using TestBytes::View;

namespace {

struct SourceFailure : std::runtime_error {
    SourceFailure()
        : std::runtime_error("the source failed")
    {}
};

// Bytes in memory, given in reads of any size up to the room, as a pipe
// gives them; readable at any place where `anywhere` says so, as a file.
// Reading past `failAt` throws.
class MemorySource final : public Stream::Source {
public:
    MemorySource(const std::string& bytes, bool anywhere, std::size_t failAt = std::string::npos)
        : bytes_(bytes)
        , anywhere_(anywhere)
        , failAt_(failAt)
        , pace_(static_cast<unsigned>(bytes.size()))
    {}

    std::span<const std::uint8_t> Next(std::span<std::uint8_t> room) override
    {
        if (at_ >= failAt_)
            throw SourceFailure{};
        const std::size_t wanted = pace_() % 3 == 0 ? room.size() : 1 + pace_() % room.size();
        const std::size_t size = std::min(wanted, bytes_.size() - at_);
        std::memcpy(room.data(), bytes_.data() + at_, size);
        at_ += size;
        return room.first(size);
    }
    std::uint64_t ReadableAt() const override { return anywhere_ && at_ == 0 ? bytes_.size() : 0; }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> room) const override
    {
        const std::size_t size = std::min(room.size(), bytes_.size() - static_cast<std::size_t>(offset));
        std::memcpy(room.data(), bytes_.data() + offset, size);
        return size;
    }
    void SkipTo(std::uint64_t offset) override { at_ = static_cast<std::size_t>(offset); }

private:
    std::string bytes_;
    bool anywhere_;
    std::size_t failAt_;
    std::size_t at_ = 0;
    std::mt19937 pace_;
};

class StringSink final : public Stream::Sink {
public:
    void Write(std::span<const std::uint8_t> bytes) override { Bytes.append(bytes.begin(), bytes.end()); }
    std::string Bytes;
};

// Each way of sharing the conversion, whatever the second thread's lag.
class FixedSchedule final : public Stream::Schedule {
public:
    enum class Choice { First, Second, TurnAbout };
    explicit FixedSchedule(Choice choice)
        : choice_(choice)
    {}

    bool FirstConverts(std::size_t) const override
    {
        return choice_ == Choice::First || (choice_ == Choice::TurnAbout && ++turns_ % 2 == 0);
    }

private:
    Choice choice_;
    mutable std::size_t turns_ = 0;
};

struct NamedSchedule {
    const char* Name;
    FixedSchedule::Choice Choice;
};
constexpr NamedSchedule Schedules[] = {
    {"the first thread converts all", FixedSchedule::Choice::First},
    {"the second thread converts all", FixedSchedule::Choice::Second},
    {"the threads take turns", FixedSchedule::Choice::TurnAbout},
};

// "clé €" in Windows-1252.
const TestBytes::Bytes Key = {'c', 'l', 0xE9, ' ', 0x80};

// What a pipeline made: its bytes, the decryption's verdicts, or the text's failure.
struct Made {
    std::string Bytes;
    Stream::Decrypted Verdict;
    std::optional<CodePage::Utf8Failure> Failure;
};

Made Run(bool decrypt, Mode mode, Threads threads, const std::string& input, bool anywhere,
         const Stream::Schedule& schedule = Stream::Schedule{})
{
    MemorySource source(input, anywhere);
    StringSink sink;
    Made made;
    try {
        if (decrypt)
            made.Verdict = Stream::Decrypt(Key, mode, threads, source, sink);
        else
            Stream::Encrypt(Key, mode, threads, source, sink, schedule);
    } catch (const Stream::TextError& error) {
        made.Failure = error.Failure;
    }
    made.Bytes = sink.Bytes;
    return made;
}

// Two threads make what one makes: the same bytes and verdicts, or the same
// failure at the same place.
void CheckSame(const Made& two, const Made& one)
{
    REQUIRE(two.Failure.has_value() == one.Failure.has_value());
    if (one.Failure) {
        CHECK(two.Failure->What == one.Failure->What);
        CHECK(two.Failure->Line == one.Failure->Line);
        CHECK(two.Failure->Column == one.Failure->Column);
        return;
    }
    CHECK(two.Bytes == one.Bytes);
    CHECK(two.Verdict.LooksLikeText == one.Verdict.LooksLikeText);
    CHECK(two.Verdict.Damage == one.Verdict.Damage);
}

// Lines of French over several blocks, so that each thread gets stretches.
std::string Lines(std::size_t size)
{
    std::string text;
    for (int i = 0; text.size() < size; ++i)
        text += "Ligne " + std::to_string(i) + " : « été », 3 € — fin" + (i % 7 == 0 ? "\r\n" : "\n");
    return text;
}

std::string Encrypted(const std::string& text, Mode mode) { return Run(false, mode, Threads::One, text, false).Bytes; }

} // namespace

TEST_CASE("text encryption on two threads matches one, however the work is shared")
{
    const std::size_t blocks = 5 * Stream::ChunkSize;
    struct Case {
        const char* Name;
        std::string Text;
    };
    const Case cases[] = {
        {"lines over five blocks", Lines(blocks)},
        {"a byte-order mark at the start", "\xEF\xBB\xBF" + Lines(blocks)},
        {"one line of three blocks", std::string(3 * Stream::ChunkSize, 'e') + "é"},
        {"a CR at one block's end, its LF in the next",
         std::string(Stream::ChunkSize - 1, 'a') + "\r\n" + Lines(blocks)},
        {"empty", ""},
        // Failures, found by either thread, placed as in one conversion.
        {"not UTF-8, far in", Lines(3 * Stream::ChunkSize) + "\xFF" + Lines(Stream::ChunkSize)},
        {"an emoji in the last line", Lines(blocks) + "😀"},
        {"cut short at the end", Lines(blocks) + "\xC3"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.Name);
        const Made one = Run(false, Mode::Text, Threads::One, c.Text, false);
        for (const NamedSchedule& named : Schedules) {
            CAPTURE(named.Name);
            CheckSame(Run(false, Mode::Text, Threads::Two, c.Text, false, FixedSchedule(named.Choice)), one);
        }
    }
}

TEST_CASE("decryption on two threads matches one")
{
    const std::string text = Lines(5 * Stream::ChunkSize);
    const std::string cipher = Encrypted(text, Mode::Text);
    std::string wrapped;
    for (std::size_t at = 0; at < cipher.size(); at += 76)
        wrapped += cipher.substr(at, 76) + "\r\n";
    std::string damaged = cipher;
    damaged[3 * Stream::ChunkSize + 5] = '.';
    std::string notUtf8 = cipher;
    notUtf8.insert(3 * Stream::ChunkSize + 17, "\xFF");
    std::mt19937 random(5);
    const std::string bytes = TestBytes::ToString(TestBytes::Random(random, 4 * Stream::ChunkSize));
    struct Case {
        const char* Name;
        Mode Which;
        std::string Cipher;
    };
    const Case cases[] = {
        {"a text on one line", Mode::Text, cipher},
        {"a text wrapped with CR LF", Mode::Text, wrapped},
        {"a text, damaged far in", Mode::Text, damaged},
        {"a text, not UTF-8 far in", Mode::Text, notUtf8},
        {"bytes' ciphertext taken for a text's", Mode::Text, Encrypted(bytes, Mode::Binary)},
        {"bytes", Mode::Binary, Encrypted(bytes, Mode::Binary)},
        {"bytes, damaged far in", Mode::Binary,
         Encrypted(bytes, Mode::Binary).insert(2 * Stream::ChunkSize + 3, "\x01")},
    };
    for (const Case& c : cases) {
        CAPTURE(c.Name);
        // As a pipe gives it, and as a file that is read block by block at
        // any place.
        for (const bool anywhere : {false, true}) {
            CAPTURE(anywhere);
            CheckSame(Run(true, c.Which, Threads::Two, c.Cipher, anywhere),
                      Run(true, c.Which, Threads::One, c.Cipher, anywhere));
        }
    }
    CHECK(Run(true, Mode::Text, Threads::Two, cipher, true).Bytes
          == TextTestSupport::WindowText(TextTestSupport::WindowAnsi(text)));
}

TEST_CASE("the first thread converts a stretch once the second lags a full relay behind")
{
    const Stream::Schedule schedule;
    CHECK_FALSE(schedule.FirstConverts(0));
    CHECK_FALSE(schedule.FirstConverts(Stream::RelayBlocks - 1));
    CHECK(schedule.FirstConverts(Stream::RelayBlocks));
    CHECK(schedule.FirstConverts(Stream::RelayBlocks + 3));
}

TEST_CASE("a source that fails ends two threads with its failure")
{
    const std::string text = Lines(4 * Stream::ChunkSize);
    const std::string cipher = Encrypted(text, Mode::Text);
    for (const NamedSchedule& named : Schedules) {
        CAPTURE(named.Name);
        for (const bool decrypt : {false, true}) {
            CAPTURE(decrypt);
            MemorySource source(decrypt ? cipher : text, false, 2 * Stream::ChunkSize);
            StringSink sink;
            const FixedSchedule schedule(named.Choice);
            if (decrypt)
                CHECK_THROWS_AS((void)Stream::Decrypt(Key, Mode::Text, Threads::Two, source, sink), SourceFailure);
            else
                CHECK_THROWS_AS(Stream::Encrypt(Key, Mode::Text, Threads::Two, source, sink, schedule), SourceFailure);
        }
    }
}
