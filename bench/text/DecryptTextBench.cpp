// What a text's decryption does after the cipher, on a French text in
// Windows-1252 with CR LF, in MB/s of that text: the wrong-key tally and the
// conversion to UTF-8, each with every version of its loops, block by block
// as the command-line tool runs them.
//
//   decrypt_text_bench --benchmark_repetitions=5
#include "app/TextCheck.h"
#include "base/LoopChoice.h"
#include "bench/support/BestRun.h"
#include "text/AnsiUtf8.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t TextSize = std::size_t{16} << 20;
constexpr std::size_t Chunk = std::size_t{1} << 17; // as the tool reads

std::vector<std::string_view> Words(std::string_view all)
{
    std::vector<std::string_view> words;
    while (!all.empty()) {
        const std::size_t space = std::min(all.find(' '), all.size());
        words.push_back(all.substr(0, space));
        all.remove_prefix(std::min(space + 1, all.size()));
    }
    return words;
}

// About one word in eight accented, some with the euro sign, typographic
// quotes and dashes; lines of 50 to 90 bytes.
const std::vector<std::uint8_t>& FrenchAnsi()
{
    static const std::vector<std::uint8_t> ansi = [] {
        const auto plain = Words("de la le et les des en un une du que qui dans pour pas sur au par est il elle "
                                 "nous vous ce se plus avec son sa ses mais comme on tout faire fait bien aussi "
                                 "texte chiffrer fichier ligne clé Korvanote temps jour main chose homme vie "
                                 "monde grand petit autre deux trois dire voir savoir pouvoir vouloir");
        const auto accented = Words("été à où déjà ça élève fenêtre château forêt Noël cœur très après être même "
                                    "l’été « guillemets » — 12,50 € garçon première deuxième");
        std::mt19937 random(2025);
        std::string utf8;
        while (utf8.size() < TextSize) {
            const int count = std::uniform_int_distribution<int>(8, 14)(random);
            for (int i = 0; i < count; ++i) {
                const auto& pool = std::uniform_real_distribution<double>()(random) < 0.12 ? accented : plain;
                utf8 += pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)];
                utf8 += i + 1 < count ? ' ' : '\n';
            }
        }
        CodePage::Utf8ToAnsi converter;
        std::vector<std::uint8_t> out(CodePage::Utf8ToAnsi::MaxOutput(utf8.size()));
        const auto converted = converter.Convert({reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()},
                                                 out.data());
        out.resize(converted.Size);
        return out;
    }();
    return ansi;
}

// The best run is the one least disturbed on a shared machine.
template <class Run>
void Measure(benchmark::State& state, std::size_t bytes, Run run)
{
    BestRun::Measure(
        state, bytes, [] {}, run);
}

void ToUtf8(benchmark::State& state)
{
    const auto& ansi = FrenchAnsi();
    std::vector<std::uint8_t> out(CodePage::AnsiToUtf8::MaxOutput(Chunk));
    Measure(state, ansi.size(), [&] {
        CodePage::AnsiToUtf8 converter;
        for (std::size_t at = 0; at < ansi.size(); at += Chunk) {
            const std::size_t size = std::min(Chunk, ansi.size() - at);
            benchmark::DoNotOptimize(converter.Convert({ansi.data() + at, size}, out.data()));
        }
        benchmark::ClobberMemory();
    });
}

void Tally(benchmark::State& state)
{
    const auto& ansi = FrenchAnsi();
    Measure(state, ansi.size(), [&] {
        App::TextTally tally;
        for (std::size_t at = 0; at < ansi.size(); at += Chunk)
            tally.Add({ansi.data() + at, std::min(Chunk, ansi.size() - at)});
        benchmark::DoNotOptimize(tally.LooksLikeText());
    });
}

// One choice of loops serves the conversion and the tally alike (the tally
// has no SSE4.1 version: it runs its portable loop there).
void Register()
{
    using Run = void (*)(benchmark::State&);
    constexpr std::pair<const char*, Run> Steps[] = {{"ToUtf8", ToUtf8}, {"Tally", Tally}};
    for (const auto which : Base::AvailableImplementations())
        for (const auto& [step, run] : Steps)
            BestRun::RegisterUnder(which, step, run)->UseManualTime()->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) { return BestRun::Main(argc, argv, Register); }
