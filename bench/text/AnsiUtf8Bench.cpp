// The UTF-8 conversions of text mode on a French text, under each set of
// loops this processor runs, in blocks of the command-line tool's size.
// Bytes per second count the UTF-8 side.
//
//   text_bench --benchmark_filter=ToAnsi --benchmark_repetitions=5
#include "base/LoopChoice.h"
#include "bench/support/BestRun.h"
#include "text/AnsiUtf8.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The generated texts come out close to this size, not exactly at it, because they are cut at a
// line break or a space.
constexpr std::size_t TextSize = std::size_t{1} << 20;
// 131072 bytes. Blocks are cut at fixed offsets, so one may end in the middle of a UTF-8
// character; the blocks of a text must go in order through the same converter.
constexpr std::size_t Chunk = std::size_t{1} << 17;

// About one word in eight accented, some with the euro sign, typographic
// quotes and apostrophes; lines of 8 to 14 words ending with LF.
std::vector<std::uint8_t> FrenchText(std::size_t size, int accentPercent = 12, bool lines = true)
{
    static constexpr std::string_view Plain[] = {
        "de",   "la",    "le",    "et",   "les",   "des",   "en",       "un",      "une",   "du",    "que",
        "qui",  "dans",  "pour",  "pas",  "sur",   "au",    "par",      "est",     "il",    "elle",  "nous",
        "vous", "ce",    "se",    "plus", "avec",  "son",   "sa",       "ses",     "mais",  "comme", "on",
        "tout", "faire", "fait",  "bien", "aussi", "texte", "chiffrer", "fichier", "ligne", "temps", "jour",
        "main", "chose", "homme", "vie",  "monde", "grand", "petit",    "autre",   "deux",  "trois"};
    static constexpr std::string_view Accented[] = {
        "été",   "à",    "où",   "déjà",  "ça", "élève", "fenêtre", "château", "forêt",  "Noël",     "cœur",     "très",
        "après", "être", "même", "l’été", "«",  "»",     "—",       "€",       "garçon", "première", "deuxième", "clé"};
    // The fixed seed and plain remainders, rather than library distributions, give the same text
    // on every platform. All variants start from the same draws, so they differ by their accents
    // or line breaks and not by chance.
    std::mt19937 random(2025);
    std::string text;
    while (text.size() < size) {
        const int words = 8 + static_cast<int>(random() % 7);
        for (int w = 0; w < words; ++w) {
            if (w != 0)
                text += ' ';
            // Drawn even at 0 percent, where the test always fails, so the ASCII variants keep the
            // same number of words per line. At 12, the draws 0 to 11 out of 100 pick an accented
            // word.
            if (static_cast<int>(random() % 100) < accentPercent)
                text += Accented[random() % std::size(Accented)];
            else
                text += Plain[random() % std::size(Plain)];
        }
        text += lines ? '\n' : ' ';
    }
    // Ends on a whole character: the last line is cut after its line break.
    text.resize(text.rfind(lines ? '\n' : ' ', size) + 1);
    // String iterators do not convert to bytes, so the braces select the range constructor and
    // copy the text.
    return {text.begin(), text.end()};
}

// The French text, and variants that show what each part of it costs.
enum class Kind { French, AsciiLines, OneLine, AsciiOneLine };

// All four texts are built on the first call and then kept, so callers fetch their reference
// before the timed loop.
const std::vector<std::uint8_t>& Utf8Text(Kind kind = Kind::French)
{
    // Indexed by the value of Kind: the order here must follow the enumerators.
    static const std::vector<std::uint8_t> texts[] = {FrenchText(TextSize), FrenchText(TextSize, 0),
                                                      FrenchText(TextSize, 12, false), FrenchText(TextSize, 0, false)};
    return texts[static_cast<int>(kind)];
}

const std::vector<std::uint8_t>& AnsiText()
{
    static const std::vector<std::uint8_t> text = [] {
        const auto& utf8 = Utf8Text();
        // Sized for the worst case, then shrunk to the bytes really written.
        std::vector<std::uint8_t> ansi(CodePage::Utf8ToAnsi::MaxOutput(utf8.size()));
        CodePage::Utf8ToAnsi converter;
        const auto converted = converter.Convert(utf8, ansi.data());
        ansi.resize(converted.Size);
        return ansi;
    }();
    return text;
}

void ToAnsi(benchmark::State& state, Kind kind)
{
    const auto& text = Utf8Text(kind);
    // Each block overwrites the previous one's output, so room for one full block is enough.
    std::vector<std::uint8_t> out(CodePage::Utf8ToAnsi::MaxOutput(Chunk));
    for (auto _ : state) {
        // A new converter for each pass, so that nothing pending from the last one carries over.
        CodePage::Utf8ToAnsi converter;
        for (std::size_t at = 0; at < text.size(); at += Chunk) {
            const std::size_t size = std::min(Chunk, text.size() - at);
            const auto converted = converter.Convert({text.data() + at, size}, out.data());
            benchmark::DoNotOptimize(converted.Size);
        }
        // Called once, after the last block, as part of the timed work.
        benchmark::DoNotOptimize(converter.Finish());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ToUtf8(benchmark::State& state)
{
    const auto& text = AnsiText();
    std::vector<std::uint8_t> out(CodePage::AnsiToUtf8::MaxOutput(Chunk));
    for (auto _ : state) {
        CodePage::AnsiToUtf8 converter;
        for (std::size_t at = 0; at < text.size(); at += Chunk) {
            const std::size_t size = std::min(Chunk, text.size() - at);
            benchmark::DoNotOptimize(converter.Convert({text.data() + at, size}, out.data()));
        }
        benchmark::ClobberMemory();
    }
    // Counts the UTF-8 output, not the ANSI input, to compare with ToAnsi: "é" is one byte in and
    // two out, "€" one in and three out.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Utf8Text().size()));
}

// RegisterUnder takes a plain function pointer, which cannot carry a Kind; each instance has it
// built in.
template <Kind kind>
void ToAnsiOf(benchmark::State& state)
{
    ToAnsi(state, kind);
}

void Register()
{
    using Run = void (*)(benchmark::State&);
    constexpr std::pair<Run, const char*> Kinds[] = {{ToAnsiOf<Kind::French>, "french"},
                                                     {ToAnsiOf<Kind::AsciiLines>, "ascii-lines"},
                                                     {ToAnsiOf<Kind::OneLine>, "one-line"},
                                                     {ToAnsiOf<Kind::AsciiOneLine>, "ascii-one-line"}};
    // Names come out as "ToAnsi/<set>/french" and "ToUtf8/<set>".
    for (const Base::Implementation which : Base::AvailableImplementations()) {
        for (const auto& [run, kindName] : Kinds)
            BestRun::RegisterUnder(which, "ToAnsi", run, std::string("/") + kindName)->Unit(benchmark::kMillisecond);
        BestRun::RegisterUnder(which, "ToUtf8", ToUtf8)->Unit(benchmark::kMillisecond);
    }
}

} // namespace

// Main calls Register after reading the options and before running the benchmarks.
int main(int argc, char** argv) { return BestRun::Main(argc, argv, Register); }
