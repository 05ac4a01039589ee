#include "base/SecureBytes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string.h>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace Base {

namespace {

SecureBytes::FreeObserver freeObserver = nullptr;

#if defined(__linux__)
// Large texts get a mapping of their own, on huge pages where the system
// offers them: fresh memory is paid for page by page on first touch, and
// 2 MiB pages make that hundreds of times fewer (on a virtual machine, an
// encryption of tens of megabytes otherwise spends most of its time there).
// From half a huge page on, a whole one is worth its memory: the tool's
// mebibyte of held-back output took longer to fault in than its encryption
// of megabytes took to convert. Every mapping is left out of core dumps.
constexpr std::size_t HugePage = std::size_t{2} << 20;
constexpr std::size_t MappedFrom = HugePage / 2;

#if defined(__SANITIZE_ADDRESS__)
#define KORVANOTE_HEAP_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANOTE_HEAP_CHECKED 1
#endif
#endif
#if defined(KORVANOTE_HEAP_CHECKED)
#include <sanitizer/asan_interface.h>
#endif

// Small ones (a key, a block of text) get whole pages of their own as well,
// since only whole pages can be left out of a core dump; in a build with the
// address sanitizer its checks on the heap are worth more.
#if defined(KORVANOTE_HEAP_CHECKED)
constexpr bool SmallOnOwnPages = false;
#else
constexpr bool SmallOnOwnPages = true;
#endif

std::size_t PageSize()
{
    static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

std::size_t WholePages(std::size_t size) { return (size + PageSize() - 1) & ~(PageSize() - 1); }

// The length of a large block's mapping: a whole huge page at least.
std::size_t MappedLength(std::size_t size) { return std::max(WholePages(size), HugePage); }

#if defined(KORVANOTE_HEAP_CHECKED)
// The sanitizer maps every block over 128 KiB afresh, and wiping one at its
// end then pays for each of its pages: a fuzz target that makes a few
// streams per input, each with such buffers, spent most of its time there.
// A few of these blocks, wiped, are kept for the next ones of the same
// size, and poisoned meanwhile, so that using one after its end is still
// caught.
constexpr std::size_t KeptFrom = std::size_t{64} << 10;
constexpr std::size_t KeptBlocks = 8;

struct KeptBlock {
    std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
};

struct Kept {
    KeptBlock Blocks[KeptBlocks];
    ~Kept()
    {
        for (KeptBlock& block : Blocks)
            if (block.Data != nullptr) {
                ASAN_UNPOISON_MEMORY_REGION(block.Data, block.Size);
                std::free(block.Data);
            }
    }
};

thread_local Kept kept;

std::uint8_t* TakeKept(std::size_t size)
{
    if (size < KeptFrom)
        return nullptr;
    for (KeptBlock& block : kept.Blocks)
        if (block.Data != nullptr && block.Size == size) {
            std::uint8_t* data = block.Data;
            block.Data = nullptr;
            ASAN_UNPOISON_MEMORY_REGION(data, size);
            return data;
        }
    return nullptr;
}

bool Keep(std::uint8_t* data, std::size_t size)
{
    if (size < KeptFrom)
        return false;
    for (KeptBlock& block : kept.Blocks)
        if (block.Data == nullptr) {
            block = {data, size};
            ASAN_POISON_MEMORY_REGION(data, size);
            return true;
        }
    return false;
}
#else
std::uint8_t* TakeKept(std::size_t) { return nullptr; }
bool Keep(std::uint8_t*, std::size_t) { return false; }
#endif

std::uint8_t* AllocateSmall(std::size_t size)
{
    if (!SmallOnOwnPages) {
        if (std::uint8_t* data = TakeKept(size))
            return data;
        return static_cast<std::uint8_t*>(std::malloc(size));
    }
    void* p = mmap(nullptr, WholePages(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    madvise(p, WholePages(size), MADV_DONTDUMP);
    return static_cast<std::uint8_t*>(p);
}

std::uint8_t* Allocate(std::size_t size)
{
    if (size < MappedFrom)
        return AllocateSmall(size);
    // Map one huge page more, then trim to a huge-page boundary.
    if (size > SIZE_MAX - 2 * HugePage)
        return nullptr;
    const std::size_t mapped = MappedLength(size) + HugePage;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const auto first = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t start = (first + HugePage - 1) & ~(HugePage - 1);
    const std::uintptr_t end = start + MappedLength(size);
    if (start > first)
        munmap(p, start - first);
    if (first + mapped > end)
        munmap(reinterpret_cast<void*>(end), first + mapped - end);
    void* block = reinterpret_cast<void*>(start);
    madvise(block, MappedLength(size), MADV_HUGEPAGE);
    madvise(block, MappedLength(size), MADV_DONTDUMP);
#if defined(MADV_POPULATE_WRITE)
    madvise(block, MappedLength(size), MADV_POPULATE_WRITE); // older kernels refuse it: no matter
#endif
    return static_cast<std::uint8_t*>(block);
}

// A block on pages of its own, before it is freed: only its pages that are
// in memory can hold anything but zeros. A page never written is not, and
// wiping it would only fault in a fresh page of zeros, which costs more
// than wiping a written one (several microseconds on a virtual machine):
// a stream's buffers, sized for the worst block, are mostly never written.
// A page swapped out keeps its copy on the disk whether it is wiped or not.
constexpr std::size_t ResidentFrom = std::size_t{64} << 10;

void WipeStorage(std::uint8_t* data, std::size_t capacity) noexcept
{
    const bool ownPages = capacity >= MappedFrom || SmallOnOwnPages;
    if (!ownPages || capacity < ResidentFrom) {
        Wipe(data, capacity);
        return;
    }
    constexpr std::size_t Window = 512; // pages asked about at a time
    unsigned char resident[Window];
    const std::size_t pages = WholePages(capacity) / PageSize();
    for (std::size_t first = 0; first < pages; first += Window) {
        const std::size_t count = std::min(Window, pages - first);
        std::uint8_t* const window = data + first * PageSize();
        if (mincore(window, count * PageSize(), resident) != 0) {
            Wipe(window, std::min(count * PageSize(), capacity - first * PageSize()));
            continue;
        }
        // Runs of pages in memory, wiped at once.
        for (std::size_t page = 0; page < count;) {
            if ((resident[page] & 1) == 0) {
                ++page;
                continue;
            }
            std::size_t end = page + 1;
            while (end < count && (resident[end] & 1) != 0)
                ++end;
            const std::size_t from = (first + page) * PageSize();
            Wipe(data + from, std::min((first + end) * PageSize(), capacity) - from);
            page = end;
        }
    }
}

void Free(std::uint8_t* data, std::size_t capacity) noexcept
{
    if (capacity >= MappedFrom)
        munmap(data, MappedLength(capacity));
    else if (SmallOnOwnPages)
        munmap(data, WholePages(capacity));
    else if (!Keep(data, capacity))
        std::free(data);
}

// A large block made larger where it lies, if the addresses after it are
// free. Null otherwise. (Moving the mapping instead would be cheap for the
// system but costly on first touch under some hypervisors: a copy into a
// fresh block is faster there.)
std::uint8_t* Extend(std::uint8_t* data, std::size_t capacity, std::size_t size)
{
    if (capacity < MappedFrom)
        return nullptr;
    void* p = mremap(data, MappedLength(capacity), MappedLength(size), 0);
    if (p == MAP_FAILED)
        return nullptr;
#if defined(MADV_POPULATE_WRITE)
    madvise(static_cast<std::uint8_t*>(p) + capacity, size - capacity, MADV_POPULATE_WRITE);
#endif
    return static_cast<std::uint8_t*>(p);
}
#else
void WipeStorage(std::uint8_t* data, std::size_t capacity) noexcept { Wipe(data, capacity); }
std::uint8_t* Allocate(std::size_t size) { return static_cast<std::uint8_t*>(std::malloc(size)); }
void Free(std::uint8_t* data, std::size_t) noexcept { std::free(data); }
std::uint8_t* Extend(std::uint8_t*, std::size_t, std::size_t) { return nullptr; }
#endif

} // namespace

void Wipe(void* data, std::size_t size) noexcept
{
    if (data == nullptr || size == 0)
        return;
#if defined(__GLIBC__)
    explicit_bzero(data, size);
#elif defined(__EMSCRIPTEN__)
    // As explicit_bzero does: the empty statement that may read the memory
    // keeps the compiler from dropping the fill, one instruction of bulk
    // memory where the module has it rather than a store per byte.
    std::memset(data, 0, size);
    __asm__ __volatile__("" : : "r"(data) : "memory");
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
{}

SecureBytes& SecureBytes::operator=(const SecureBytes& other)
{
    if (this != &other)
        Assign(other.Bytes());
    return *this;
}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept
{
    if (this != &other) {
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
    const std::less<const std::uint8_t*> before;
    if (!before(bytes.data(), data_) && before(bytes.data(), data_ + size_)) {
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
    Assign(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void SecureBytes::ResizeForOverwrite(std::size_t size)
{
    if (size <= capacity_) {
        // The bytes past the new end no longer belong to the value.
        if (size < size_)
            Wipe(data_ + size, size_ - size);
        size_ = size;
        return;
    }
    std::uint8_t* fresh = Allocate(size);
    if (fresh == nullptr)
        throw std::bad_alloc();
    Clear();
    data_ = fresh;
    size_ = size;
    capacity_ = size;
}

void SecureBytes::Resize(std::size_t size)
{
    if (size <= capacity_) {
        ResizeForOverwrite(size);
        return;
    }
    if (std::uint8_t* extended = Extend(data_, capacity_, size)) {
        data_ = extended;
        size_ = size;
        capacity_ = size;
        return;
    }
    SecureBytes larger;
    larger.ResizeForOverwrite(size);
    if (size_ != 0)
        std::memcpy(larger.data_, data_, size_);
    *this = std::move(larger);
}

void SecureBytes::Clear() noexcept
{
    if (data_ != nullptr)
        WipeStorage(data_, capacity_);
    if (freeObserver != nullptr && data_ != nullptr)
        freeObserver(data_, capacity_);
    if (data_ != nullptr)
        Free(data_, capacity_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

void SecureBytes::ObserveFreesForTesting(FreeObserver observer) noexcept { freeObserver = observer; }

} // namespace Base
