// The cipher's loops alone in WebAssembly, SIMD128 against portable: MB/s of
// the four passes with the encoding, and of the decoding with the passes,
// best of several runs over 16 MiB.
//   node --no-experimental-fetch build/web/simd128/bin/korvanote-simd128-bench.js
#include "cipher/Cipher.h"
#include "cipher/Kernels.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

namespace Kernels = Cipher::Kernels;

constexpr std::size_t Size = std::size_t{16} << 20;
constexpr int Runs = 7;

template <class Work>
double BestMegabytesPerSecond(Work work)
{
    double best = 0;
    for (int run = 0; run < Runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        best = std::max(best, static_cast<double>(Size) / (1 << 20) / seconds.count());
    }
    return best;
}

void Measure(const char* name, const Kernels::Table& loops)
{
    const std::uint32_t states[Kernels::MaxStates] = {0x12345678, 0x9ABCDEF0, 0x0F1E2D3C, 0x4B5A6978};
    std::vector<std::uint8_t> plain(Size);
    for (std::size_t i = 0; i < Size; ++i)
        plain[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    std::vector<std::uint8_t> cipher(Cipher::EncodedLength(Size));
    std::vector<std::uint8_t> back(Size);
    const double encrypt = BestMegabytesPerSecond([&] { loops.encode(states, 4, plain.data(), Size, cipher.data()); });
    const double decrypt = BestMegabytesPerSecond(
        [&] { loops.decode(states, 4, cipher.data(), cipher.size(), back.data()); });
    std::printf("%-9s encrypt %7.0f MB/s   decrypt %7.0f MB/s%s\n", name, encrypt, decrypt,
                back == plain ? "" : "   (wrong bytes!)");
}

} // namespace

int main()
{
    Measure("portable", Kernels::Portable);
    Measure("simd128", Kernels::Simd128);
}
