/*
 * Holds bytes in a heap buffer that is overwritten with zeros before it is freed. Construction
 * from bytes or text and copying both go through Assign, which gets its room from
 * ResizeForOverwrite and then fills it. Moves hand over the pointer and leave the source empty.
 */
#include "SecureBytes.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string.h>
#include <utility>

namespace Cipher {

void Wipe(void* data, std::size_t size) noexcept
{
    if (data == nullptr || size == 0)
        return;
#if defined(__GLIBC__)
    explicit_bzero(data, size);
#else
    // A volatile pointer keeps the compiler from dropping the stores.
    volatile auto* p = static_cast<volatile unsigned char*>(data);
    while (size--)
        *p++ = 0;
#endif
}

SecureBytes::SecureBytes(std::span<const std::uint8_t> bytes) { Assign(bytes); }

SecureBytes::SecureBytes(std::string_view text) { Assign(text); }

SecureBytes::SecureBytes(const SecureBytes& other) { Assign(other.Bytes()); }

SecureBytes::SecureBytes(SecureBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr))
    , size_(std::exchange(other.size_, 0))
    , capacity_(std::exchange(other.capacity_, 0))
{
}

SecureBytes& SecureBytes::operator=(const SecureBytes& other)
{
    if (this != &other)
        Assign(other.Bytes());
    return *this;
}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept
{
    if (this != &other) {
        // The old buffer is wiped and freed before its pointer is overwritten.
        Clear();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

SecureBytes::~SecureBytes() { Clear(); }

void SecureBytes::Assign(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) {
        Clear();
        return;
    }
    // With 8 bytes held, assigning the last 4 directly would shrink to 4 and wipe offsets 4 to 7,
    // the very source, before the copy.
    if (bytes.data() >= data_ && bytes.data() < data_ + size_) {
        // Assigning a part of itself: copy first, the storage may move.
        SecureBytes copy(bytes);
        *this = std::move(copy);
        return;
    }
    ResizeForOverwrite(bytes.size());
    std::memcpy(data_, bytes.data(), bytes.size());
}

void SecureBytes::Assign(std::string_view text)
{
    Assign(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Growing drops the old contents and leaves the new bytes uninitialised, so the caller must write
// them all.
void SecureBytes::ResizeForOverwrite(std::size_t size)
{
    if (size <= capacity_) {
        // The bytes past the new end no longer belong to the value.
        if (size < size_)
            Wipe(data_ + size, size_ - size);
        size_ = size;
        return;
    }
    // Allocating before Clear leaves the old value intact when this throws.
    auto* fresh = static_cast<std::uint8_t*>(std::malloc(size));
    if (fresh == nullptr)
        throw std::bad_alloc();
    Clear();
    data_ = fresh;
    size_ = size;
    capacity_ = size;
}

void SecureBytes::Clear() noexcept
{
    // Wipes the whole capacity, not just the current size.
    Wipe(data_, capacity_);
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

} // namespace Cipher
