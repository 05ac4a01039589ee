// The relay between the tool's two threads: blocks arrive whole and in order
// whatever the pace of either side, and a failure on either side ends both
// without a block more and without waiting forever.
#include "stream/Relay.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Each block carries its number, times 3.
using Relay = Stream::Relay<int>;

// Each side throws a type of its own, so that a test can tell whose failure RunInTwo throws again.
struct ProducerFault : std::runtime_error {
    ProducerFault()
        : std::runtime_error("producer")
    {}
};
struct ConsumerFault : std::runtime_error {
    ConsumerFault()
        : std::runtime_error("consumer")
    {}
};

// Block i holds i + 1 bytes of value i mod 251, for i below `count`.
void Produce(Relay& relay, int count, std::mt19937& pace, int throwAt = -1)
{
    for (int i = 0; i < count; ++i) {
        if (i == throwAt)
            throw ProducerFault{};
        // A null buffer tells the producer to stop, as happens when the consumer fails.
        Base::SecureBytes* buffer = relay.Fill();
        if (buffer == nullptr)
            return;
        // Sizes run from 1 to 200 and start again, within the 256 bytes of a buffer: block 199 has
        // 200 bytes, block 200 has 1. Values start again after 251 blocks instead, so within 2000
        // blocks no pair of size and value comes twice.
        const std::size_t size = static_cast<std::size_t>(i % 200) + 1;
        for (std::size_t k = 0; k < size; ++k)
            buffer->Data()[k] = static_cast<std::uint8_t>(i % 251);
        // Gives way about once in eight blocks, so that the pace varies.
        if (pace() % 8 == 0)
            std::this_thread::yield();
        relay.Filled(size, i * 3);
    }
}

} // namespace

TEST_CASE("blocks arrive whole and in order, whichever side is slower")
{
    for (const std::size_t buffers : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        CAPTURE(buffers);
        Relay relay(buffers, 256);
        // One generator for each side: the sides run on two threads, and each draw changes a
        // std::mt19937 without any locking.
        std::mt19937 producerPace(1), consumerPace(2);
        std::vector<int> seen;
        bool whole = true;
        Stream::RunInTwo(
            relay, [&] { Produce(relay, 2000, producerPace); },
            [&] {
                while (const auto block = relay.Next()) {
                    // The expected number is the count of blocks so far, so a lost, doubled or
                    // swapped block shows as a wrong size, value or tag.
                    const int i = static_cast<int>(seen.size());
                    whole = whole && block->Bytes.size() == static_cast<std::size_t>(i % 200) + 1
                            && block->What == i * 3;
                    for (const std::uint8_t b : block->Bytes)
                        whole = whole && b == i % 251;
                    seen.push_back(i);
                    if (consumerPace() % 8 == 0)
                        std::this_thread::yield();
                    // Comes last, because the block's bytes must not be read once its buffer is
                    // given back for refilling.
                    relay.Done();
                }
            });
        CHECK(seen.size() == 2000);
        CHECK(whole);
    }
}

TEST_CASE("a failure on either side ends both and is thrown again")
{
    SUBCASE("the producer fails: the consumer takes what came before, then stops")
    {
        Relay relay(3, 256);
        std::mt19937 pace(3);
        std::atomic<int> taken{0};
        CHECK_THROWS_AS(Stream::RunInTwo(
                            relay, [&] { Produce(relay, 100, pace, 40); },
                            [&] {
                                while (relay.Next()) {
                                    ++taken;
                                    relay.Done();
                                }
                            }),
                        ProducerFault);
        // Produce throws at i == 40 before it asks for a buffer, so blocks 0 to 39 are the most
        // that can be taken.
        CHECK(taken <= 40);
    }
    SUBCASE("the consumer fails: the producer waiting for a buffer stops")
    {
        Relay relay(2, 256);
        std::mt19937 pace(4);
        CHECK_THROWS_AS(Stream::RunInTwo(
                            relay, [&] { Produce(relay, 100000, pace); },
                            [&] {
                                for (int i = 0; relay.Next(); ++i) {
                                    // The eleventh block is not given back. With two buffers the
                                    // producer soon has none to fill, so only this failure can end
                                    // its wait.
                                    if (i == 10)
                                        throw ConsumerFault{};
                                    relay.Done();
                                }
                            }),
                        ConsumerFault);
    }
    SUBCASE("both fail: the consumer's failure, which stopped the producer, comes first")
    {
        Relay relay(2, 256);
        CHECK_THROWS_AS(Stream::RunInTwo(
                            relay,
                            [&] {
                                // Goes on until the consumer's failure makes Fill return null, so
                                // the throw below comes second.
                                while (relay.Fill() != nullptr)
                                    relay.Filled(1);
                                throw ProducerFault{};
                            },
                            [&] {
                                // Waits for a first block, so that the producer is under way
                                // before the failure.
                                relay.Next();
                                throw ConsumerFault{};
                            }),
                        ConsumerFault);
    }
}

TEST_CASE("how far behind the second side is counts blocks handed over and not given back")
{
    Relay relay(3, 16);
    CHECK(relay.Behind() == 0);
    for (int i = 0; i < 3; ++i) {
        // All on one thread, where nobody could end a wait: Fill is called only while one of the
        // three buffers is free.
        REQUIRE(relay.Fill() != nullptr);
        relay.Filled(1);
    }
    CHECK(relay.Behind() == 3);
    // A block being read is still behind until it is given back.
    REQUIRE(relay.Next());
    CHECK(relay.Behind() == 3);
    relay.Done();
    CHECK(relay.Behind() == 2);
    // Takes up the room just given back, so the count goes from 2 to 3 again.
    REQUIRE(relay.Fill() != nullptr);
    relay.Filled(1);
    CHECK(relay.Behind() == 3);
}
