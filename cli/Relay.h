#pragma once

#include "SecureBytes.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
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
namespace Cli {

class Relay {
public:
    Relay(std::size_t buffers, std::size_t capacity);
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // The first thread's side. Fill() gives the next free buffer, of
    // `capacity` bytes, waiting for the second thread to give one back; null
    // once the relay has stopped. Filled() hands it over with its first
    // `size` bytes. Close() says that no more will come.
    Cipher::SecureBytes* Fill();
    // `mark` travels with the block, for the second thread to know what it is.
    void Filled(std::size_t size, std::uint64_t mark = 0);
    void Close();

    // The second thread's side. Next() gives the next block handed over, in
    // order, waiting for it; nothing after Close() once every block has been
    // taken, or once the relay has stopped. Done() gives its buffer back.
    struct Block {
        std::span<std::uint8_t> Bytes; // the second thread's until Done()
        std::uint64_t Mark = 0;
    };
    std::optional<Block> Next();
    void Done();

    // Blocks handed over and not yet given back: how far the second thread
    // is behind the first.
    std::size_t Behind();

    // Either side: no more blocks are handed over or taken.
    void Stop();

private:
    struct Slot {
        Cipher::SecureBytes bytes;
        std::size_t size = 0;
        std::uint64_t mark = 0;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    std::size_t filled_ = 0; // blocks handed over so far
    std::size_t taken_ = 0;  // blocks given back so far
    bool reading_ = false;   // the second thread holds the block at taken_
    bool closed_ = false;
    bool stopped_ = false;
    bool fillerWaits_ = false; // the first thread waits for a free buffer
    bool takerWaits_ = false;  // the second thread waits for a block
};

// Runs produce() on this thread and consume() on a second one, over the
// relay. When either throws, the relay stops, both are waited for, and the
// first exception thrown is thrown again here.
template <class Produce, class Consume>
void RunInTwo(Relay& relay, Produce&& produce, Consume&& consume)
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

} // namespace Cli
