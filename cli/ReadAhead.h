#pragma once

#include "Failure.h"
#include "Files.h"
#include "SecureBytes.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

namespace Cli {

// Gives the input block by block. For a regular file, a thread of its own
// reads the next block while the caller works on the current one; a pipe or
// a terminal is read in the caller's thread, since a read there may wait
// for ever and could not be stopped.
class ReadAhead {
public:
    ReadAhead(Input& input, std::size_t blockSize);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next block, empty at the end; valid until the next call. Throws
    // the Failure of a read.
    std::span<const std::uint8_t> Next();

private:
    void Read();

    Input& input_;
    Cipher::SecureBytes blocks_[2];
    std::size_t sizes_[2] = {};
    bool full_[2] = {};
    std::optional<Failure> failure_; // of the read after the full blocks
    int next_ = 0;                   // the block Next gives
    bool holding_ = false;           // the caller has the other block
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread reader_;
};

} // namespace Cli
