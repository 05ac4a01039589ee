/*
 * Gathers a key of unknown length piece by piece, or edited as it is typed, and hands it over once
 * through Take. Only the first size_ bytes of line_ are key; whatever lies beyond is leftover, so
 * erasing just lowers size_.
 */
#pragma once

#include "base/SecureBytes.h"
#include "cli/Failure.h"
#include "cli/Key.h"
#include "cli/Messages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Cli {

// A key being read: grows by doubling, wiping what it leaves, up to MaxKeySize.
class KeyBuffer {
public:
    void Append(const std::uint8_t* bytes, std::size_t count)
    {
        // Subtracting from the limit can't wrap, since size_ never exceeds MaxKeySize; size_ +
        // count could for a huge count.
        if (count > MaxKeySize - size_)
            throw Failure{ExitUsageError, Messages::KeyTooLong(MaxKeySize)};
        if (size_ + count > line_.Capacity()) {
            Base::SecureBytes larger;
            // With 60 bytes held and 10 more coming, room is made for 140; a first short piece
            // gets 64.
            larger.ResizeForOverwrite(std::max<std::size_t>(2 * (size_ + count), 64));
            std::copy_n(line_.Data(), size_, larger.Data());
            line_ = std::move(larger);
        }
        line_.ResizeForOverwrite(line_.Capacity());
        std::copy_n(bytes, count, line_.Data() + size_);
        size_ += count;
    }

    // The last character, with the bytes of its UTF-8 sequence.
    void EraseCharacter()
    {
        // UTF-8 continuation bytes read 10xxxxxx. For "é" (C3 A9), this loop drops A9 and the step
        // below drops C3.
        while (size_ > 0 && (line_.Data()[size_ - 1] & 0xC0) == 0x80)
            --size_;
        if (size_ > 0)
            --size_;
    }

    void EraseWord()
    {
        while (size_ > 0 && (line_.Data()[size_ - 1] == ' ' || line_.Data()[size_ - 1] == '\t'))
            --size_;
        while (size_ > 0 && line_.Data()[size_ - 1] != ' ' && line_.Data()[size_ - 1] != '\t')
            --size_;
    }

    void Clear() { size_ = 0; }
    bool Empty() const { return size_ == 0; }

    Base::SecureBytes Take()
    {
        // Cuts off the spare room, which would otherwise pass for key bytes.
        line_.ResizeForOverwrite(size_);
        size_ = 0;
        return std::move(line_);
    }

private:
    Base::SecureBytes line_;
    std::size_t size_ = 0;
};

} // namespace Cli
