/*
 * Serves an input in blocks, read either directly by Next or ahead of it by a thread. With the
 * thread, both sides alternate between blocks 0 and 1, and full_, guarded by mutex_, says whose
 * turn each is. The Input must outlive this object.
 */
#include "ReadAhead.h"

#include <sys/stat.h>

namespace Cli {

ReadAhead::ReadAhead(Input& input, std::size_t blockSize) : input_(input)
{
    struct stat st {};
    const bool regular = fstat(input.Descriptor(), &st) == 0 && S_ISREG(st.st_mode);
    blocks_[0].ResizeForOverwrite(blockSize);
    if (regular) {
        blocks_[1].ResizeForOverwrite(blockSize);
        // Started last, since Read uses both blocks at once.
        reader_ = std::thread(&ReadAhead::Read, this);
    }
}

ReadAhead::~ReadAhead()
{
    if (reader_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        // Waits for a read in progress to return.
        reader_.join();
    }
}

void ReadAhead::Read()
{
    for (int block = 0;; block ^= 1) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !full_[block]; });
            if (stopping_)
                return;
        }
        // Read without the lock, so that Next can hand over the other block meanwhile.
        std::size_t size = 0;
        std::optional<Failure> failure;
        try {
            size = input_.Read(blocks_[block].Bytes());
        } catch (const Failure& f) {
            failure = f;
        }
        {
            std::lock_guard lock(mutex_);
            sizes_[block] = size;
            full_[block] = true;
            failure_ = failure;
        }
        changed_.notify_all();
        // The last block stays marked full, so Next still finds the end or the failure.
        if (size == 0 || failure)
            return;
    }
}

std::span<const std::uint8_t> ReadAhead::Next()
{
    if (!reader_.joinable()) {
        const std::size_t size = input_.Read(blocks_[0].Bytes());
        return {blocks_[0].Data(), size};
    }
    std::unique_lock lock(mutex_);
    if (holding_) {
        full_[next_ ^ 1] = false;
        holding_ = false;
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return full_[next_]; });
    const int block = next_;
    // A failure may already be set while an earlier block waits; that block, of non-zero size, is
    // given first.
    if (sizes_[block] == 0 && failure_)
        throw *failure_;
    holding_ = true;
    next_ ^= 1;
    return {blocks_[block].Data(), sizes_[block]};
}

} // namespace Cli
