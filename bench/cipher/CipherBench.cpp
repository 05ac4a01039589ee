// The encrypt and decrypt sequences against the straightforward reference
// loops, on the same texts, in MB/s. Each repetition reloads WorkText; only
// the sequence itself is timed.
//
//   cipher_bench --benchmark_repetitions=5
#include "Cipher.h"
#include "Cpu.h"
#include "ReferenceCipher.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::string_view Key = "une clef de test";

const std::vector<std::uint8_t>& Plaintext(std::size_t size)
{
    static std::vector<std::uint8_t> text;
    if (text.size() < size) {
        std::mt19937 random(7);
        text.resize(size);
        for (auto& b : text)
            b = static_cast<std::uint8_t>(random());
    }
    return text;
}

std::vector<std::uint8_t> Input(std::size_t size, bool ciphertext)
{
    const auto& plain = Plaintext(size);
    std::vector<std::uint8_t> input(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(size));
    if (!ciphertext)
        return input;
    Cipher::KeyText.Assign(Key);
    Cipher::WorkText.Assign(input);
    Cipher::Encrypt();
    return {Cipher::WorkText.Data(), Cipher::WorkText.Data() + Cipher::WorkText.Size()};
}

// Times one run of the sequence; the best run is kept as well as the total.
class Timer {
public:
    template <class Run>
    void Time(benchmark::State& state, Run run)
    {
        const auto start = std::chrono::steady_clock::now();
        run();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        best_ = std::min(best_, seconds);
    }

    // MB/s on average and in the best run (the machine may be shared; the
    // best run is the one least disturbed).
    void Report(benchmark::State& state, std::size_t bytes) const
    {
        const auto total = static_cast<double>(bytes) * static_cast<double>(state.iterations());
        state.SetBytesProcessed(static_cast<std::int64_t>(total));
        state.counters["MB/s"] = benchmark::Counter(total / 1e6, benchmark::Counter::kIsRate);
        state.counters["best_MB/s"] = static_cast<double>(bytes) / 1e6 / best_;
    }

private:
    double best_ = std::numeric_limits<double>::infinity();
};

// Throughput counts the plaintext's bytes for both directions.
void Encrypt(benchmark::State& state)
{
    const auto input = Input(static_cast<std::size_t>(state.range(0)), false);
    Cipher::KeyText.Assign(Key);
    Timer timer;
    for (auto _ : state) {
        Cipher::WorkText.Assign(input);
        timer.Time(state, [] { Cipher::Encrypt(); });
        benchmark::DoNotOptimize(Cipher::WorkText.Data());
    }
    timer.Report(state, input.size());
    state.SetLabel(std::string(Base::ImplementationName(Base::ActiveImplementation())));
}

// As above, but WorkText starts each run in storage of exactly the
// plaintext's size, as after the first paste into a fresh program, so the
// encoding has to grow it.
void EncryptFresh(benchmark::State& state)
{
    const auto input = Input(static_cast<std::size_t>(state.range(0)), false);
    Cipher::KeyText.Assign(Key);
    Timer timer;
    for (auto _ : state) {
        Cipher::WorkText.Clear();
        Cipher::WorkText.Assign(input);
        timer.Time(state, [] { Cipher::Encrypt(); });
        benchmark::DoNotOptimize(Cipher::WorkText.Data());
    }
    timer.Report(state, input.size());
}

void Decrypt(benchmark::State& state)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const auto input = Input(size, true);
    Cipher::KeyText.Assign(Key);
    Timer timer;
    for (auto _ : state) {
        Cipher::WorkText.Assign(input);
        timer.Time(state, [] { Cipher::Decrypt(); });
        benchmark::DoNotOptimize(Cipher::WorkText.Data());
    }
    timer.Report(state, size);
    state.SetLabel(std::string(Base::ImplementationName(Base::ActiveImplementation())));
}

void XorWithRandom(benchmark::State& state)
{
    const auto input = Input(static_cast<std::size_t>(state.range(0)), false);
    Cipher::WorkText.Assign(input);
    Timer timer;
    for (auto _ : state) {
        Cipher::RandState = 12345;
        timer.Time(state, [] { Cipher::XorWithRandom(); });
        benchmark::DoNotOptimize(Cipher::WorkText.Data());
    }
    timer.Report(state, input.size());
}

void ReferenceEncrypt(benchmark::State& state)
{
    const auto input = Input(static_cast<std::size_t>(state.range(0)), false);
    ReferenceCipher reference;
    reference.KeyText.assign(Key.begin(), Key.end());
    Timer timer;
    for (auto _ : state) {
        reference.WorkText = input;
        timer.Time(state, [&] { reference.Encrypt(); });
        benchmark::DoNotOptimize(reference.WorkText.data());
    }
    timer.Report(state, input.size());
}

void ReferenceDecrypt(benchmark::State& state)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const auto input = Input(size, true);
    ReferenceCipher reference;
    reference.KeyText.assign(Key.begin(), Key.end());
    Timer timer;
    for (auto _ : state) {
        reference.WorkText = input;
        timer.Time(state, [&] { reference.Decrypt(); });
        benchmark::DoNotOptimize(reference.WorkText.data());
    }
    timer.Report(state, size);
}

void ReferenceXorWithRandom(benchmark::State& state)
{
    const auto input = Input(static_cast<std::size_t>(state.range(0)), false);
    ReferenceCipher reference;
    reference.WorkText = input;
    Timer timer;
    for (auto _ : state) {
        reference.RandState = 12345;
        timer.Time(state, [&] { reference.XorWithRandom(); });
        benchmark::DoNotOptimize(reference.WorkText.data());
    }
    timer.Report(state, input.size());
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(1 << 10)->Arg(1 << 20)->Arg(64 << 20)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

// The same sequences with every version of the byte loops this processor runs.
void RegisterImplementations()
{
    for (Base::Implementation which : Base::AvailableImplementations()) {
        const std::string name(Base::ImplementationName(which));
        for (auto [what, run] : {std::pair{"Encrypt", &Encrypt}, std::pair{"Decrypt", &Decrypt}})
            benchmark::RegisterBenchmark((std::string(what) + "/" + name).c_str(),
                                         [which, run = run](benchmark::State& state) {
                                             Base::UseImplementation(which);
                                             run(state);
                                         })
                ->Apply(Sizes);
    }
}

} // namespace

BENCHMARK(Encrypt)->Apply(Sizes);
BENCHMARK(EncryptFresh)->Apply(Sizes);
BENCHMARK(ReferenceEncrypt)->Apply(Sizes);
BENCHMARK(Decrypt)->Apply(Sizes);
BENCHMARK(ReferenceDecrypt)->Apply(Sizes);
BENCHMARK(XorWithRandom)->Apply(Sizes);
BENCHMARK(ReferenceXorWithRandom)->Apply(Sizes);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RegisterImplementations();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Cipher::Release();
    return 0;
}
