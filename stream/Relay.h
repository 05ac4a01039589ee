#pragma once

#include "base/SecureBytes.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

// Two threads in step over a few buffers: the first fills them one after the
// other, the second empties them in the same order, so that each works on
// its own block while the other does. The buffers are secure: they may hold
// the plain text.
namespace Stream {

// The turns of the two threads over `buffers` buffers, whatever they hold.
class RelayTurns {
public:
    explicit RelayTurns(std::size_t buffers)
        : buffers_(buffers)
    {}
    RelayTurns(const RelayTurns&) = delete;
    RelayTurns& operator=(const RelayTurns&) = delete;

    // The first thread's side: the buffer to fill next, once free; nothing
    // once stopped. Filled() hands it over.
    std::optional<std::size_t> Fill();
    void Filled();
    void Close();
    // The second thread's side: the buffer to empty next, once handed over;
    // nothing after Close() once every one has been taken, or once stopped.
    std::optional<std::size_t> Next();
    void Done();
    std::size_t Behind();
    void Stop();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t buffers_;
    std::size_t filled_ = 0; // blocks handed over so far
    std::size_t taken_ = 0;  // blocks given back so far
    bool reading_ = false;   // the second thread holds the block at taken_
    bool closed_ = false;
    bool stopped_ = false;
    bool fillerWaits_ = false; // the first thread waits for a free buffer
    bool takerWaits_ = false;  // the second thread waits for a block
};

// Each block travels with a Payload that tells the second thread what to do
// with it.
template <class Payload>
class Relay {
public:
    Relay(std::size_t buffers, std::size_t capacity)
        : turns_(buffers)
        , slots_(buffers)
    {
        for (Slot& slot : slots_)
            slot.bytes.ResizeForOverwrite(capacity);
    }

    // The first thread's side. Fill() gives the next free buffer, of
    // `capacity` bytes, waiting for the second thread to give one back; null
    // once the relay has stopped. Filled() hands it over with its first
    // `size` bytes. Close() says that no more will come.
    Base::SecureBytes* Fill()
    {
        const std::optional<std::size_t> slot = turns_.Fill();
        if (!slot)
            return nullptr;
        filling_ = *slot;
        return &slots_[*slot].bytes;
    }
    void Filled(std::size_t size, Payload payload = {})
    {
        slots_[filling_].size = size;
        slots_[filling_].payload = payload;
        turns_.Filled();
    }
    void Close() { turns_.Close(); }

    // The second thread's side. Next() gives the next block handed over, in
    // order, waiting for it; nothing after Close() once every block has been
    // taken, or once the relay has stopped. Done() gives its buffer back.
    struct Block {
        std::span<std::uint8_t> Bytes; // the second thread's until Done()
        Payload What;
    };
    std::optional<Block> Next()
    {
        const std::optional<std::size_t> slot = turns_.Next();
        if (!slot)
            return std::nullopt;
        Slot& taken = slots_[*slot];
        return Block{std::span<std::uint8_t>(taken.bytes.Data(), taken.size), taken.payload};
    }
    void Done() { turns_.Done(); }

    // Blocks handed over and not yet given back: how far the second thread
    // is behind the first.
    std::size_t Behind() { return turns_.Behind(); }
    // Either side: no more blocks are handed over or taken.
    void Stop() { turns_.Stop(); }

private:
    struct Slot {
        Base::SecureBytes bytes;
        std::size_t size = 0;
        Payload payload{};
    };

    RelayTurns turns_;
    std::vector<Slot> slots_;
    std::size_t filling_ = 0; // the first thread's buffer, between Fill and Filled
};

// Runs produce() on this thread and consume() on a second one, over the
// relay. When either throws, the relay stops, both are waited for, and the
// first exception thrown is thrown again here.
template <class AnyRelay, class Produce, class Consume>
void RunInTwo(AnyRelay& relay, Produce&& produce, Consume&& consume)
{
    std::exception_ptr consumerFailure;
    std::thread second([&] {
        try {
            consume();
        } catch (...) {
            consumerFailure = std::current_exception();
            relay.Stop();
        }
    });
    std::exception_ptr producerFailure;
    try {
        produce();
        relay.Close();
    } catch (...) {
        producerFailure = std::current_exception();
        relay.Stop();
    }
    second.join();
    // The consumer's failure comes first when the producer only stopped
    // because of it.
    if (consumerFailure)
        std::rethrow_exception(consumerFailure);
    if (producerFailure)
        std::rethrow_exception(producerFailure);
}

} // namespace Stream
