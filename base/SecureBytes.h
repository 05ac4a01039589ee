#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Base {

// Overwrites memory in a way the compiler may not remove as a dead store.
void Wipe(void* data, std::size_t size) noexcept;

// A length-counted byte string for keys and texts. Any byte value may occur,
// zero included. Its storage is wiped before it is released or replaced, so
// neither a key nor a plaintext is left behind in freed memory.
class SecureBytes {
public:
    SecureBytes() = default;
    explicit SecureBytes(std::span<const std::uint8_t> bytes);
    explicit SecureBytes(std::string_view text);
    SecureBytes(const SecureBytes& other);
    SecureBytes(SecureBytes&& other) noexcept;
    SecureBytes& operator=(const SecureBytes& other);
    SecureBytes& operator=(SecureBytes&& other) noexcept;
    ~SecureBytes();

    void Assign(std::span<const std::uint8_t> bytes);
    void Assign(std::string_view text);
    // Resizes to `size` bytes; the contents are unspecified. Shrinking keeps
    // the storage; growing wipes and frees the old storage.
    void ResizeForOverwrite(std::size_t size);
    // Resizes to `size` bytes, keeping the first ones; added bytes are
    // unspecified. Shrinking keeps the storage. Growing a large text extends
    // its storage where it lies if it can; otherwise the bytes are copied and
    // the old storage wiped and freed.
    void Resize(std::size_t size);
    // Empties the string, wiping and freeing its storage.
    void Clear() noexcept;

    std::uint8_t* Data() noexcept { return data_; }
    const std::uint8_t* Data() const noexcept { return data_; }
    std::size_t Size() const noexcept { return size_; }
    bool Empty() const noexcept { return size_ == 0; }
    std::size_t Capacity() const noexcept { return capacity_; }
    std::span<std::uint8_t> Bytes() noexcept { return {data_, size_}; }
    std::span<const std::uint8_t> Bytes() const noexcept { return {data_, size_}; }
    std::string_view View() const noexcept { return {reinterpret_cast<const char*>(data_), size_}; }

    friend bool operator==(const SecureBytes& a, const SecureBytes& b) noexcept { return a.View() == b.View(); }

    // For tests: `observer` sees every storage block just before it is
    // freed, after it has been wiped. Null stops observing.
    using FreeObserver = void (*)(const std::uint8_t* data, std::size_t capacity);
    static void ObserveFreesForTesting(FreeObserver observer) noexcept;

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace Base
