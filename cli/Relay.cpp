/*
 * A ring of buffers between two threads. filled_ and taken_ only grow, and their remainder by the
 * number of slots gives the place in the ring. Their difference is the number of slots in use, and
 * the mutex guards both.
 */
#include "Relay.h"

namespace Cli {

Relay::Relay(std::size_t buffers, std::size_t capacity) : slots_(buffers)
{
    for (Slot& slot : slots_)
        slot.bytes.ResizeForOverwrite(capacity);
}

Cipher::SecureBytes* Relay::Fill()
{
    std::unique_lock lock(mutex_);
    // The buffer after the last one handed over is free once the second
    // thread has given back the one it held a round earlier.
    if (!stopped_ && filled_ - taken_ == slots_.size()) {
        fillerWaits_ = true;
        changed_.wait(lock, [&] { return stopped_ || filled_ - taken_ < slots_.size(); });
        fillerWaits_ = false;
    }
    if (stopped_)
        return nullptr;
    // With 3 slots, filled_ 4 and taken_ 2, slots 2 and 0 are in use and this gives slot 1. The
    // second thread can't reach it before Filled, so it's written without the lock.
    return &slots_[filled_ % slots_.size()].bytes;
}

void Relay::Filled(std::size_t size, std::uint64_t mark)
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return;
        slots_[filled_ % slots_.size()].size = size;
        slots_[filled_ % slots_.size()].mark = mark;
        ++filled_;
        wake = takerWaits_;
    }
    // Waking a thread that doesn't wait costs a call to the system.
    if (wake)
        changed_.notify_all();
}

void Relay::Close()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

std::optional<Relay::Block> Relay::Next()
{
    std::unique_lock lock(mutex_);
    if (!stopped_ && !closed_ && taken_ == filled_) {
        takerWaits_ = true;
        changed_.wait(lock, [&] { return stopped_ || closed_ || taken_ < filled_; });
        takerWaits_ = false;
    }
    // Blocks left after Close are still given out; after Stop they are dropped.
    if (stopped_ || taken_ == filled_)
        return std::nullopt;
    reading_ = true;
    Slot& slot = slots_[taken_ % slots_.size()];
    return Block{std::span<std::uint8_t>(slot.bytes.Data(), slot.size), slot.mark};
}

void Relay::Done()
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        // Without a block from Next this does nothing, so taken_ can't pass filled_.
        if (!reading_)
            return;
        reading_ = false;
        // Counted here and not in Next, so the buffer isn't refilled while still in use.
        ++taken_;
        wake = fillerWaits_;
    }
    if (wake)
        changed_.notify_all();
}

std::size_t Relay::Behind()
{
    std::lock_guard lock(mutex_);
    return filled_ - taken_;
}

void Relay::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

} // namespace Cli
