// Keys and texts stay out of core dumps even where the process is made
// dumpable again: every storage block lies in pages marked "do not dump".
// Wiping a block touches no page that was never written.
#include "base/SecureBytes.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The flags of the mapping that holds `address`, as /proc/self/smaps lists
// them ("dd": left out of core dumps).
std::string MappingFlags(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long begin = 0, end = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &begin, &end) == 2 && line.find(' ') != std::string::npos
            && line.find('-') < line.find(' ')) {
            inside = at >= begin && at < end;
        } else if (inside && line.starts_with("VmFlags:")) {
            return line;
        }
    }
    return "no mapping";
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SmallOnOwnPages = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SmallOnOwnPages = false;
#else
constexpr bool SmallOnOwnPages = true;
#endif
#else
constexpr bool SmallOnOwnPages = true;
#endif

} // namespace

TEST_CASE("every secret lies in pages left out of core dumps")
{
    for (const std::size_t size : {std::size_t{1}, std::size_t{15}, std::size_t{4096}, std::size_t{131072},
                                   std::size_t{1} << 20, (std::size_t{3} << 19) + 7, std::size_t{3} << 20}) {
        CAPTURE(size);
        // In a build with the address sanitizer, small blocks stay on its heap.
        if (!SmallOnOwnPages && size < (std::size_t{2} << 20))
            continue;
        Base::SecureBytes secret;
        secret.ResizeForOverwrite(size);
        const std::string flags = MappingFlags(secret.Data());
        CAPTURE(flags);
        CHECK(flags.find(" dd") != std::string::npos);
        // Growing keeps it so.
        secret.Resize(size * 2 + 1);
        const std::string grown = MappingFlags(secret.Data() + size * 2);
        CAPTURE(grown);
        CHECK(grown.find(" dd") != std::string::npos);
    }
}

namespace {

std::vector<bool> residentAtFree; // the freed block's pages in memory, after its wipe

void RecordResidence(const std::uint8_t* data, std::size_t capacity)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((capacity + page - 1) / page);
    residentAtFree.clear();
    if (mincore(const_cast<std::uint8_t*>(data), capacity, pages.data()) == 0)
        for (const unsigned char p : pages)
            residentAtFree.push_back((p & 1) != 0);
}

} // namespace

TEST_CASE("wiping leaves the pages never written out of memory")
{
    // Large blocks are on huge pages, in memory from the start.
    if (!SmallOnOwnPages)
        return;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t pages = 64;
    struct Case {
        const char* name;
        std::vector<std::size_t> written; // pages
    };
    const Case cases[] = {
        {"the first page", {0}},
        {"the last page", {pages - 1}},
        {"pages here and there", {1, 2, 3, 30, 62}},
    };
    for (const Case& c : cases) {
        INFO(c.name);
        {
            Base::SecureBytes block;
            block.ResizeForOverwrite(pages * page);
            for (const std::size_t written : c.written)
                block.Data()[written * page + 5] = 0xA5;
            Base::SecureBytes::ObserveFreesForTesting(RecordResidence);
        }
        Base::SecureBytes::ObserveFreesForTesting(nullptr);
        REQUIRE(residentAtFree.size() == pages);
        std::vector<bool> expected(pages, false);
        for (const std::size_t written : c.written)
            expected[written] = true;
        CHECK(residentAtFree == expected);
    }
}
