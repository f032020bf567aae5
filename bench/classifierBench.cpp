// Where the time of one prediction goes, and what the library's boundary costs: predict through
// the C interface beside the same OpenCV steps written inline (the floor), the floor against
// itself (the machine's noise), predictScores, one network pass on a ready batch and the file
// read alone, on the caller's thread as initSession leaves OpenCV and with OpenCV's default
// pool given back (the same for an image with alpha, whose flattening the floor leaves out);
// initSession beside a bare readNetFromCaffe of the same files; and the bundled model's network
// pass beside another's: by default the model it replaced, kept in bench/previousModel for that.
// The variants of a group run in many short rounds, interleaved and rotated, and every figure is a
// median over the rounds.
//   classifierBench [--rounds=N] [--compare=PROTOTXT,CAFFEMODEL]
//                   [Google Benchmark flags, e.g. --benchmark_min_time=0.05]

#include "classifier.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const std::string prototxt = DIGITS_PROTOTXT;
const std::string caffemodel = DIGITS_CAFFEMODEL;
const std::string previousModel = std::string(PREVIOUS_PROTOTXT) + "," + PREVIOUS_CAFFEMODEL;

struct Sample {
    const char* label;
    std::string path;
    // The library shows it over white; the floor reads it as before, its alpha dropped.
    bool transparent;
};

const Sample samples[] = {
    {"grey28Png", SAMPLES_DIR "/4-grey-800.png", false},          // 28 x 28: no resize
    {"colour140Jpeg", SAMPLES_DIR "/5-colour-1000.jpg", false},  // 140 x 140 colour: resized
    {"canvas28Png", SAMPLES_DIR "/7-alpha-1400.png", true},      // 28 x 28, ink in alpha
};

struct Variant {
    std::string name;
    std::function<void()> body;
};

struct Timing {
    double wall;    // microseconds per iteration
    double cpu;     // of the whole process, OpenCV's worker threads included
    double faults;  // minor page faults per iteration: memory the allocator handed back and took again
};

// The timings of every round, by benchmark name.
using RoundTimings = std::map<std::string, std::vector<Timing>>;

class CollectingReporter : public benchmark::BenchmarkReporter {
public:
    explicit CollectingReporter(RoundTimings& timings) : timings_(timings) {}
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            timings_[run.run_name.function_name].push_back(
                {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime(), run.counters.at("faults").value});
    }

private:
    RoundTimings& timings_;
};

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

int floorPredict(cv::dnn::Net& net, const std::string& path)
{
    cv::Mat img = cv::imread(path, cv::IMREAD_COLOR);
    if (img.rows != 28 || img.cols != 28)
        cv::resize(img, img, cv::Size(28, 28), 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(img, img, cv::COLOR_BGR2GRAY);
    net.setInput(cv::dnn::blobFromImage(img), "data");
    const cv::Mat prob = net.forward("prob");
    cv::Point best;
    cv::minMaxLoc(prob.reshape(1, 1), nullptr, nullptr, nullptr, &best);
    return best.x;
}

cv::Mat readyBatch(const std::string& path)
{
    cv::Mat img = cv::imread(path, cv::IMREAD_COLOR);
    cv::resize(img, img, cv::Size(28, 28), 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(img, img, cv::COLOR_BGR2GRAY);
    return cv::dnn::blobFromImage(img);
}

std::vector<Variant> predictionVariants(cv::dnn::Net& net, const Sample& sample)
{
    const std::string& path = sample.path;
    const cv::Mat batch = readyBatch(path);
    return {
        {"predict", [&path] { benchmark::DoNotOptimize(predict(path.c_str())); }},
        {"predictScores", [&path] {
             float scores[10];
             std::int32_t count = 0;
             benchmark::DoNotOptimize(predictScores(path.c_str(), scores, 10, &count));
             benchmark::DoNotOptimize(scores);
         }},
        {"floor", [&net, &path] { benchmark::DoNotOptimize(floorPredict(net, path)); }},
        {"floorAgain", [&net, &path] { benchmark::DoNotOptimize(floorPredict(net, path)); }},
        {"forward", [&net, batch] {
             net.setInput(batch, "data");
             benchmark::DoNotOptimize(net.forward("prob"));
         }},
        {"read", [&path] { benchmark::DoNotOptimize(cv::imread(path, cv::IMREAD_COLOR)); }},
    };
}

// The network pass of the bundled model and of another one, on the same ready batch.
std::vector<Variant> modelVariants(cv::dnn::Net& bundled, cv::dnn::Net& other, const cv::Mat& batch)
{
    const auto pass = [batch](cv::dnn::Net& net) {
        net.setInput(batch, "data");
        benchmark::DoNotOptimize(net.forward("prob"));
    };
    return {
        {"bundled", [&bundled, pass] { pass(bundled); }},
        {"other", [&other, pass] { pass(other); }},
    };
}

// A bare import frees each network before the next is read; initSession, like an import into a
// network that is kept, builds the new one while the old one is still held.
std::vector<Variant> importVariants(cv::dnn::Net& held)
{
    const auto bareImport = [] { benchmark::DoNotOptimize(cv::dnn::readNetFromCaffe(prototxt, caffemodel)); };
    return {
        {"initSession", [] { benchmark::DoNotOptimize(initSession(prototxt.c_str(), caffemodel.c_str())); }},
        {"readNetFromCaffe", bareImport},
        {"readNetFromCaffeAgain", bareImport},
        {"readNetFromCaffeHeld", [&held] { held = cv::dnn::readNetFromCaffe(prototxt, caffemodel); }},
    };
}

// Registers each variant as group/name and runs them round by round, each round starting one
// variant further on, so that none always runs first or after the same neighbour.
void runInterleaved(const std::string& group, const std::vector<Variant>& variants, int rounds,
                    CollectingReporter& reporter)
{
    for (const Variant& variant : variants)
        benchmark::RegisterBenchmark((group + "/" + variant.name).c_str(),
                                     [body = variant.body](benchmark::State& state) {
                                         const long faultsBefore = minorFaults();
                                         for (auto _ : state)
                                             body();
                                         state.counters["faults"] = benchmark::Counter(
                                             static_cast<double>(minorFaults() - faultsBefore),
                                             benchmark::Counter::kAvgIterations);
                                     })
            ->UseRealTime()
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMicrosecond);
    for (int round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < variants.size(); ++k) {
            const Variant& variant = variants[(k + round) % variants.size()];
            benchmark::RunSpecifiedBenchmarks(&reporter, "^" + group + "/" + variant.name + "(/|$)");
        }
}

double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    const double position = q * (values.size() - 1);
    const std::size_t below = static_cast<std::size_t>(position);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (position - below);
}

std::vector<double> field(const std::vector<Timing>& timings, double Timing::*member)
{
    std::vector<double> values;
    for (const Timing& timing : timings)
        values.push_back(timing.*member);
    return values;
}

// Per-round ratios of wall times: the two variants of a round ran next to each other.
std::string ratio(const RoundTimings& timings, const std::string& over, const std::string& under)
{
    const std::vector<Timing>& a = timings.at(over);
    const std::vector<Timing>& b = timings.at(under);
    std::vector<double> ratios;
    for (std::size_t round = 0; round < std::min(a.size(), b.size()); ++round)
        ratios.push_back(a[round].wall / b[round].wall);
    char text[64];
    std::snprintf(text, sizeof text, "%.3f (%.3f-%.3f)", quantile(ratios, 0.5), quantile(ratios, 0.25),
                  quantile(ratios, 0.75));
    return text;
}

void printTimings(std::FILE* out, const RoundTimings& timings, const std::string& group,
                  const std::vector<Variant>& variants)
{
    for (const Variant& variant : variants) {
        const std::vector<Timing>& rounds = timings.at(group + "/" + variant.name);
        std::fprintf(out, "%-24s %-22s %10.1f %10.1f %8.1f\n", group.c_str(), variant.name.c_str(),
                     quantile(field(rounds, &Timing::wall), 0.5), quantile(field(rounds, &Timing::cpu), 0.5),
                     quantile(field(rounds, &Timing::faults), 0.5));
    }
}

// The library's diagnostics (one line per initSession) would bury the figures.
std::FILE* silenceStdout()
{
    std::fflush(stdout);
    std::FILE* report = fdopen(dup(STDOUT_FILENO), "w");
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    close(devNull);
    return report;
}

// The value of the last --name=VALUE among the arguments, which are taken out; empty if none.
std::string takeOption(int& argc, char** argv, const std::string& name)
{
    const std::string prefix = "--" + name + "=";
    std::string value;
    for (int i = 1; i < argc;)
        if (prefix.compare(0, prefix.size(), argv[i], prefix.size()) == 0) {
            value = argv[i] + prefix.size();
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
        } else {
            ++i;
        }
    return value;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string roundsText = takeOption(argc, argv, "rounds");
    const int rounds = roundsText.empty() ? 30 : std::max(1, std::atoi(roundsText.c_str()));
    const std::string compareOption = takeOption(argc, argv, "compare");
    const std::string compare = compareOption.empty() ? previousModel : compareOption;
    const std::size_t comma = compare.find(',');
    if (comma == std::string::npos) {
        std::fprintf(stderr, "classifierBench: --compare wants PROTOTXT,CAFFEMODEL, not %s\n", compare.c_str());
        return 1;
    }
    // Short runs make many rounds; a flag given on the command line comes later and wins.
    std::vector<char*> args(argv, argv + argc);
    char shortRuns[] = "--benchmark_min_time=0.05";
    args.insert(args.begin() + 1, shortRuns);
    int argCount = static_cast<int>(args.size());
    benchmark::Initialize(&argCount, args.data());
    // An argument it does not know (--rounds 5 for --rounds=5, say) stops the run rather than
    // going unused.
    if (benchmark::ReportUnrecognizedArguments(argCount, args.data()))
        return 1;

    std::FILE* report = silenceStdout();
    // Read before initSession, which makes OpenCV run on the caller's thread.
    const int defaultThreads = cv::getNumThreads();
    if (initSession(prototxt.c_str(), caffemodel.c_str()) != 0) {
        std::fprintf(stderr, "classifierBench: cannot load %s\n", prototxt.c_str());
        return 1;
    }
    cv::dnn::Net net = cv::dnn::readNetFromCaffe(prototxt, caffemodel);
    for (const Sample& sample : samples)
        if (!sample.transparent && predict(sample.path.c_str()) != floorPredict(net, sample.path)) {
            std::fprintf(stderr, "classifierBench: library and floor disagree on %s\n", sample.path.c_str());
            return 1;
        }

    cv::dnn::Net other = cv::dnn::readNetFromCaffe(compare.substr(0, comma), compare.substr(comma + 1));
    if (other.empty()) {
        std::fprintf(stderr, "classifierBench: cannot load %s\n", compare.c_str());
        return 1;
    }

    RoundTimings timings;
    CollectingReporter reporter(timings);
    std::vector<std::pair<std::string, std::vector<Variant>>> groups;
    // 0 as initSession leaves it, then the pool a C++ host may ask back after initSession.
    for (const int threads : {0, defaultThreads}) {
        cv::setNumThreads(threads);
        for (const Sample& sample : samples) {
            const std::string group = std::string(sample.label) + "/threads" + std::to_string(threads);
            groups.emplace_back(group, predictionVariants(net, sample));
            runInterleaved(group, groups.back().second, rounds, reporter);
        }
        const std::string group = "models/threads" + std::to_string(threads);
        groups.emplace_back(group, modelVariants(net, other, readyBatch(samples[0].path)));
        runInterleaved(group, groups.back().second, rounds, reporter);
    }
    cv::dnn::Net held = cv::dnn::readNetFromCaffe(prototxt, caffemodel);
    groups.emplace_back("import", importVariants(held));
    runInterleaved(groups.back().first, groups.back().second, rounds, reporter);

    std::fprintf(report, "%d rounds; OpenCV's default pool: %d threads\n\n", rounds, defaultThreads);
    std::fprintf(report, "%-24s %-22s %10s %10s %8s\n", "group", "variant", "wall us", "cpu us", "faults");
    for (const auto& [group, variants] : groups)
        printTimings(report, timings, group, variants);

    std::fprintf(report, "\nwall-time ratios, median (25th-75th percentile) over rounds\n");
    std::fprintf(report, "%-24s %-24s %-24s %-24s %-24s\n", "group", "library/floor", "A/A floor/floorAgain",
                 "predictScores/predict", "predict/forward");
    for (const auto& [group, variants] : groups) {
        if (group.rfind("models/", 0) == 0)
            std::fprintf(report, "%-24s bundled/other %s\n", group.c_str(),
                         ratio(timings, group + "/bundled", group + "/other").c_str());
        else if (group == "import")
            std::fprintf(report, "%-24s %-24s %-24s initSession/held %s, held/bare %s\n", group.c_str(),
                         ratio(timings, group + "/initSession", group + "/readNetFromCaffe").c_str(),
                         ratio(timings, group + "/readNetFromCaffe", group + "/readNetFromCaffeAgain").c_str(),
                         ratio(timings, group + "/initSession", group + "/readNetFromCaffeHeld").c_str(),
                         ratio(timings, group + "/readNetFromCaffeHeld", group + "/readNetFromCaffe").c_str());
        else
            std::fprintf(report, "%-24s %-24s %-24s %-24s %-24s\n", group.c_str(),
                         ratio(timings, group + "/predict", group + "/floor").c_str(),
                         ratio(timings, group + "/floor", group + "/floorAgain").c_str(),
                         ratio(timings, group + "/predictScores", group + "/predict").c_str(),
                         ratio(timings, group + "/predict", group + "/forward").c_str());
    }
    std::fclose(report);
    benchmark::Shutdown();
    return 0;
}
