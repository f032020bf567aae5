// How long classify --report takes to make its page for runs of many classes, nearly all of
// their answers wrong, so that the gallery has a cell for most (true class, answer) pairs.
//   reportBench [Google Benchmark flags, e.g. --benchmark_filter=784]

#include "report/htmlReport.hpp"
#include "scratch.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>

namespace {

// Answers spread over every class, each (truth, answer) pair about as likely as another.
std::vector<ImageResult> manyClassResults(const std::string& image, int classes, std::int64_t images)
{
    std::vector<ImageResult> results;
    results.reserve(static_cast<std::size_t>(images));
    for (std::int64_t i = 0; i < images; ++i) {
        const int truth = static_cast<int>(i % classes);
        const int answer = static_cast<int>((i * 7919 + i / classes) % classes);
        results.push_back({image, answer, {{answer, 0.5f + float(i % 500) / 1000}}, truth});
    }
    return results;
}

void pageOfManyClasses(benchmark::State& state)
{
    const ScratchDir dir;
    const std::string image = dir.writeImage("digit.png", imageBrightIn({28, 28}, {7, 7, 14, 14}));
    const std::vector<ImageResult> results =
        manyClassResults(image, static_cast<int>(state.range(0)), state.range(1));
    const RunFigures figures = figuresOf(results, 1.0, anyScore);
    const std::string report = (dir.path() / "report.html").string();
    for (auto _ : state)
        if (!writeHtmlReport(report, results, figures, {{"net.prototxt", "net.caffemodel"}, {}}))
            state.SkipWithError("cannot write the report");
    state.counters["cells"] = double(figures.tally.confusion.size());
    state.counters["pageMB"] = double(std::filesystem::file_size(report)) / 1e6;
}

}  // namespace

// (classes, images)
BENCHMARK(pageOfManyClasses)
    ->ArgNames({"classes", "images"})
    ->Args({10, 100000})
    ->Args({784, 100000})
    ->Args({1000, 1000000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
