// The encrypt and decrypt sequences against the straightforward reference
// loops, on the same texts, in MB/s. Each repetition reloads WorkText; only
// the sequence itself is timed.
//
//   cipher_bench --benchmark_repetitions=5
#include "base/LoopChoice.h"
#include "bench/support/BestRun.h"
#include "cipher/Cipher.h"
#include "tests/support/ReferenceCipher.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// Runs `run` on the text of the benchmark's size, which `prepare` loads
// untimed before each run. Throughput counts the plaintext's bytes for both
// directions.
template <class Prepare, class Run>
void Sequence(benchmark::State& state, bool ciphertext, Prepare prepare, Run run)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto input = Input(size, ciphertext);
    BestRun::Measure(
        state, size, [&] { prepare(input); }, run);
}

// WorkText as the window leaves it: storage kept from the run before.
void LoadWorkText(const std::vector<std::uint8_t>& input)
{
    Cipher::KeyText.Assign(Key);
    Cipher::WorkText.Assign(input);
}

void Label(benchmark::State& state)
{
    benchmark::DoNotOptimize(Cipher::WorkText.Data());
    state.SetLabel(std::string(Base::ImplementationName(Base::ActiveImplementation())));
}

void Encrypt(benchmark::State& state)
{
    Sequence(state, false, LoadWorkText, [] { Cipher::Encrypt(); });
    Label(state);
}

// As above, but WorkText starts each run in storage of exactly the
// plaintext's size, as after the first paste into a fresh program, so the
// encoding has to grow it.
void EncryptFresh(benchmark::State& state)
{
    const auto fresh = [](const std::vector<std::uint8_t>& input) {
        Cipher::WorkText.Clear();
        LoadWorkText(input);
    };
    Sequence(state, false, fresh, [] { Cipher::Encrypt(); });
    Label(state);
}

void Decrypt(benchmark::State& state)
{
    Sequence(state, true, LoadWorkText, [] { Cipher::Decrypt(); });
    Label(state);
}

void XorWithRandom(benchmark::State& state)
{
    const auto reset = [](const std::vector<std::uint8_t>& input) {
        if (Cipher::WorkText.Size() != input.size())
            Cipher::WorkText.Assign(input);
        Cipher::RandState = 12345;
    };
    Sequence(state, false, reset, [] { Cipher::XorWithRandom(); });
    Label(state);
}

// The reference loops on the same texts.
void ReferenceSequence(benchmark::State& state, bool ciphertext, void (ReferenceCipher::*run)())
{
    ReferenceCipher reference;
    reference.KeyText.assign(Key.begin(), Key.end());
    const auto prepare = [&](const std::vector<std::uint8_t>& input) {
        reference.WorkText = input;
        reference.RandState = 12345;
    };
    Sequence(state, ciphertext, prepare, [&] { (reference.*run)(); });
    benchmark::DoNotOptimize(reference.WorkText.data());
}

void ReferenceEncrypt(benchmark::State& state) { ReferenceSequence(state, false, &ReferenceCipher::Encrypt); }
void ReferenceDecrypt(benchmark::State& state) { ReferenceSequence(state, true, &ReferenceCipher::Decrypt); }
void ReferenceXorWithRandom(benchmark::State& state)
{
    ReferenceSequence(state, false, &ReferenceCipher::XorWithRandom);
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(1 << 10)->Arg(1 << 20)->Arg(64 << 20)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

// The same sequences with every version of the byte loops this processor runs.
void RegisterImplementations()
{
    for (Base::Implementation which : Base::AvailableImplementations()) {
        BestRun::RegisterUnder(which, "Encrypt", Encrypt)->Apply(Sizes);
        BestRun::RegisterUnder(which, "Decrypt", Decrypt)->Apply(Sizes);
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

int main(int argc, char** argv) { return BestRun::Main(argc, argv, RegisterImplementations); }
