#include "stream/Relay.h"

namespace Stream {

std::optional<std::size_t> RelayTurns::Fill()
{
    std::unique_lock lock(mutex_);
    // The buffer after the last one handed over is free once the second
    // thread has given back the one it held a round earlier.
    if (!stopped_ && filled_ - taken_ == buffers_) {
        fillerWaits_ = true;
        changed_.wait(lock, [&] { return stopped_ || filled_ - taken_ < buffers_; });
        fillerWaits_ = false;
    }
    if (stopped_)
        return std::nullopt;
    return filled_ % buffers_;
}

void RelayTurns::Filled()
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return;
        ++filled_;
        wake = takerWaits_;
    }
    // Waking a thread that doesn't wait costs a call to the system.
    if (wake)
        changed_.notify_all();
}

void RelayTurns::Close()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

std::optional<std::size_t> RelayTurns::Next()
{
    std::unique_lock lock(mutex_);
    if (!stopped_ && !closed_ && taken_ == filled_) {
        takerWaits_ = true;
        changed_.wait(lock, [&] { return stopped_ || closed_ || taken_ < filled_; });
        takerWaits_ = false;
    }
    if (stopped_ || taken_ == filled_)
        return std::nullopt;
    reading_ = true;
    return taken_ % buffers_;
}

void RelayTurns::Done()
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (!reading_)
            return;
        reading_ = false;
        ++taken_;
        wake = fillerWaits_;
    }
    if (wake)
        changed_.notify_all();
}

std::size_t RelayTurns::Behind()
{
    std::lock_guard lock(mutex_);
    return filled_ - taken_;
}

void RelayTurns::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

} // namespace Stream
