#pragma once

#include "base/LoopChoice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

// What the benchmarks of the byte loops share: each run timed by hand, MB/s
// on average and in the best run (the machine may be shared; the best run
// is the one least disturbed), and a benchmark under each set of loops.
namespace BestRun {

// Runs `prepare` untimed then `run` timed, once per iteration, and reports
// `bytes` a run.
template <class Prepare, class Run>
void Measure(benchmark::State& state, std::size_t bytes, Prepare prepare, Run run)
{
    double best = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        run();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        best = std::min(best, seconds);
    }
    const auto total = static_cast<double>(bytes) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
    state.counters["MB/s"] = benchmark::Counter(total / 1e6, benchmark::Counter::kIsRate);
    state.counters["best_MB/s"] = static_cast<double>(bytes) / 1e6 / best;
}

// Registers `run` as "`step`/<set>`rest`" under `which`, the set of loops
// every library uses while it runs.
inline benchmark::internal::Benchmark* RegisterUnder(Base::Implementation which, const std::string& step,
                                                     void (*run)(benchmark::State&), const std::string& rest = "")
{
    return benchmark::RegisterBenchmark((step + "/" + std::string(Base::ImplementationName(which)) + rest).c_str(),
                                        [which, run](benchmark::State& state) {
                                            Base::UseImplementation(which);
                                            run(state);
                                        });
}

// A benchmark program's main(): `registerAll` adds the benchmarks made at
// run time to those BENCHMARK declared.
inline int Main(int argc, char** argv, void (*registerAll)())
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace BestRun
