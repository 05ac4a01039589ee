// The settings file as the window opens and closes with it: five values
// read, then five written, each through its own call as the window makes
// them, on settings files of 100 MB in several shapes.
//
//   settings_file_bench [--size=MB] [--benchmark_filter=...]
//                                     timings (Google Benchmark), best of 3
//   settings_file_bench [--size=MB] --peak=SHAPE
//                                     one open and close in a fresh process:
//                                     peak memory over the start
//
// Shapes: line_breaks, short_keys, sections, long_line, long_value.

#include "app/Settings.h"
#include "platform/IniFile.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t MB = 1000 * 1000;
std::size_t fileSize = 100 * MB;

enum class Shape {
    LineBreaks, // nothing but line breaks
    ShortKeys,  // "k123=v" in the window's own section
    Sections,   // "[s123]" headers, the window's section last
    LongLine,   // one line without a break
    LongValue,  // the window's key holding the whole file
};

// Written as it is made, so that making it adds nothing to the peak memory.
void WriteSettingsFile(const QString& path, Shape shape, std::size_t size)
{
    std::ofstream file(path.toStdString(), std::ios::binary | std::ios::trunc);
    std::size_t written = 0;
    const auto put = [&](std::string_view text) {
        file.write(text.data(), std::streamsize(text.size()));
        written += text.size();
    };
    const std::string block(1 << 16, shape == Shape::LineBreaks ? '\n' : shape == Shape::LongValue ? '7' : 'x');
    switch (shape) {
    case Shape::LineBreaks:
    case Shape::LongLine:
        while (written < size)
            put(std::string_view(block).substr(0, std::min(block.size(), size - written)));
        break;
    case Shape::ShortKeys:
        put("[Form1]\r\n");
        for (std::size_t i = 0; written < size; ++i)
            put("k" + std::to_string(i % 1000) + "=v\r\n");
        break;
    case Shape::Sections:
        for (std::size_t i = 0; written < size; ++i)
            put("[s" + std::to_string(i % 1000) + "]\n");
        put("[Form1]\nGauche=1\n");
        break;
    case Shape::LongValue:
        put("[Form1]\r\nGauche=");
        while (written < size)
            put(std::string_view(block).substr(0, std::min(block.size(), size - written)));
        put("\r\n");
        break;
    }
}

// A size in kB from /proc/self/status: `field` is "VmHWM:" (peak resident
// memory since the last reset) or "VmRSS:" (resident now).
long StatusKilobytes(std::string_view field)
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long kilobytes = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::string_view(line).starts_with(field))
            kilobytes = std::strtol(line + field.size(), nullptr, 10);
    std::fclose(status);
    return kilobytes;
}

long PeakKilobytes() { return StatusKilobytes("VmHWM:"); }
long ResidentKilobytes() { return StatusKilobytes("VmRSS:"); }

// A window that takes whatever place it is given.
class Place : public App::WindowPlace {
public:
    App::Rect Bounds() const override { return bounds_; }
    void SetBounds(const App::Rect& bounds) override { bounds_ = bounds; }
    App::Size Smallest() const override { return {100, 50}; }
    App::Rect PrimaryScreen() const override { return {0, 0, 1920, 1080}; }
    App::Size Desktop() const override { return {1920, 1080}; }

private:
    App::Rect bounds_{841, 138, 493, 537};
};

// What the window does with the file from start to end.
void LoadAndSave(const QString& path)
{
    Place place;
    bool onTop = false;
    {
        const Platform::TIniFile ini(path);
        onTop = App::LoadSettings(ini, place);
    }
    benchmark::DoNotOptimize(place.Bounds());
    Platform::TIniFile ini(path);
    App::SaveSettings(ini, place, !onTop);
}

void OpenAndClose(benchmark::State& state, Shape shape)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Korvanote.ini");
    for (auto _ : state) {
        state.PauseTiming();
        WriteSettingsFile(path, shape, fileSize);
        state.ResumeTiming();
        LoadAndSave(path);
    }
    state.counters["file_MB"] = double(fileSize) / MB;
}

// One open and close in this fresh process: its peak memory over what the
// process held before, against the file's size.
int Peak(std::string_view name)
{
    static constexpr std::pair<std::string_view, Shape> shapes[] = {{"line_breaks", Shape::LineBreaks},
                                                                    {"short_keys", Shape::ShortKeys},
                                                                    {"sections", Shape::Sections},
                                                                    {"long_line", Shape::LongLine},
                                                                    {"long_value", Shape::LongValue}};
    for (const auto& [shapeName, shape] : shapes) {
        if (shapeName != name)
            continue;
        QTemporaryDir dir;
        const QString path = dir.filePath("Korvanote.ini");
        WriteSettingsFile(path, shape, fileSize);
        const long before = ResidentKilobytes();
        LoadAndSave(path);
        std::printf("%s: file %.0f MB, peak memory %.1f MB over the start\n", shapeName.data(), double(fileSize) / MB,
                    double(PeakKilobytes() - before) * 1024 / MB);
        return 0;
    }
    std::fprintf(stderr, "unknown shape %s\n", name.data());
    return 1;
}

// Each run takes seconds: a few of them, and the best, least disturbed one.
void Runs(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
    b->ComputeStatistics("best", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

} // namespace

BENCHMARK_CAPTURE(OpenAndClose, line_breaks, Shape::LineBreaks)->Apply(Runs);
BENCHMARK_CAPTURE(OpenAndClose, short_keys, Shape::ShortKeys)->Apply(Runs);
BENCHMARK_CAPTURE(OpenAndClose, sections, Shape::Sections)->Apply(Runs);
BENCHMARK_CAPTURE(OpenAndClose, long_line, Shape::LongLine)->Apply(Runs);
BENCHMARK_CAPTURE(OpenAndClose, long_value, Shape::LongValue)->Apply(Runs);

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--size=", 7) == 0)
            fileSize = std::size_t(std::strtoul(argv[i] + 7, nullptr, 10)) * MB;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--peak=", 7) == 0)
            return Peak(argv[i] + 7);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
