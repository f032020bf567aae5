/*
 * Turns the command line into an Options value with CLI11. Most options are bound straight to
 * fields of Options; the model files, the timeout and the NUL flag go to local variables first and
 * are converted once parsing has succeeded. The validators run inside app.parse, where a refused
 * value becomes a ParseError. The caller gets either complete Options, with exitStatus untouched,
 * or nothing, with exitStatus set and the help, version or error text already written.
 */
#include "options.hpp"

#include "defaultModel.hpp"
#include "exitStatus.hpp"
#include "messages/messages.hpp"

#include <CLI/CLI.hpp>

#include <sched.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// The cores this process may run on, which is fewer than the machine has under taskset or in a
// container.
unsigned usableCores()
{
    cpu_set_t cores;
    // The fallback of 1 keeps the default for --jobs above zero, and the limit in boundedJobs at
    // 4.
    if (sched_getaffinity(0, sizeof cores, &cores) != 0)
        return 1;
    return static_cast<unsigned>(CPU_COUNT(&cores));
}

// A number above zero, said in the words of classify's other messages.
const CLI::Validator aboveZero(
    [](std::string& value) {
        // CLI11 takes an empty string as acceptance and any other as the error text. strtod gives
        // 0 for text that is no number, and NaN is not above 0, so "abc", "0" and "nan" are all
        // refused.
        return std::strtod(value.c_str(), nullptr) > 0 ? std::string()
                                                        : std::string("must be more than 0");
    },
    "");

// Not empty, which CLI11 would take as 0, nor "nan", which no score is below.
const CLI::Validator aNumber(
    [](std::string& value) {
        return value.empty() || std::isnan(std::strtod(value.c_str(), nullptr))
                   ? std::string("must be a number")
                   : std::string();
    },
    "");

// Far beyond any machine's memory, and short of the sizes whose sums with what a worker holds
// would overflow.
constexpr unsigned long long largestMaxMemory = 1ull << 62;
// Expects a plain count of bytes, which the transform on --max-memory has made of the unit by
// then. The limit of 1 << 62 is the 4E of the message, as E is 1 << 60.
const CLI::Validator atMostLargestMaxMemory(
    [](std::string& bytes) {
        // strtoull sets errno on overflow but does not clear it on success, so an ERANGE left by
        // an earlier call would refuse a good value.
        errno = 0;
        const unsigned long long value = std::strtoull(bytes.c_str(), nullptr, 10);
        return errno == ERANGE || value > largestMaxMemory ? std::string("must be at most 4E")
                                                           : std::string();
    },
    "");

// More workers than this only queue for the cores and hold memory each.
constexpr unsigned jobsPerCore = 4;

// A --jobs far beyond the cores (100000) would fork until file descriptors ran out.
unsigned boundedJobs(unsigned jobs)
{
    // With 8 usable cores the limit is 32: --jobs 32 is kept silently, while --jobs 100000 is
    // reported and becomes 32.
    const unsigned most = jobsPerCore * usableCores();
    if (jobs <= most)
        return jobs;
    sayLine("--jobs " + std::to_string(jobs) + " is more than " + std::to_string(jobsPerCore) +
            " per core; using " + std::to_string(most));
    return most;
}

}  // namespace

std::optional<Options> parseOptions(int argc, char** argv, int* exitStatus)
{
    CLI::App app{"Classifies image files with a Caffe network and prints one line per image:\n"
                 "path<TAB>class, path<TAB>class<TAB>label with --labels, path<TAB>error when\n"
                 "the image cannot be classified, path<TAB>unsure under --min-score; --scores\n"
                 "and --top add score columns. Exit status: 0 all classified, 1 some images\n"
                 "not classified, 2 the run could not start or go on.",
                 "classify"};
    Options options;
    // Must be set before --jobs is declared, because capture_default_str copies the value found at
    // that moment into the help text.
    options.jobs = usableCores();
    std::vector<std::string> model;
    // Starts from the default in Options, so that the 60 seconds are stated in one place and the
    // help shows them.
    double timeoutSeconds = options.timeout.count();

    app.add_option("PATH", options.paths,
                   "Image file, folder (its images, recursively, in sorted order), or - to read "
                   "paths from standard input, one a line (or NUL-separated with -0)")
        ->required();
    bool nulSeparated = false;
    app.add_flag("-0,--null", nulSeparated,
                 "Paths on standard input end with a NUL byte, not a newline (find -print0)");
    // Takes exactly two words each time: without allow_extra_args(false), the PATH arguments that
    // follow could be taken as further model files.
    app.add_option("--model", model, "Caffe network description and weights (default: the "
                                      "bundled digit model); \"\" as weights for a network "
                                      "that needs none")
        ->expected(2)
        ->allow_extra_args(false)
        ->type_name("PROTOTXT CAFFEMODEL");
    app.add_option("--labels", options.labelsFile,
                   "Class names, one a line (line 1 names class 0); adds a label column")
        ->type_name("FILE");
    app.add_option("--truth", options.truthFile,
                   "True classes as path<TAB>class lines, classify's own output included; "
                   "replaces the digit that begins a file name")
        ->type_name("FILE");
    app.add_option("--report", options.reportFile,
                   "Also write an HTML page of the run (figures, confusion matrix, score "
                   "histograms, accuracy against coverage, misclassified images), with or without "
                   "known true classes; status 2 when it cannot be written or would overwrite a "
                   "file of the run")
        ->type_name("FILE.html");
    app.add_flag("--scores", options.lineFormat.winningScore,
                 "Add the winning score to each line: path<TAB>class[<TAB>label]<TAB>score");
    // The range starts at 1, so --top 0 is refused rather than taken as a request for no columns.
    app.add_option("--top", options.lineFormat.top,
                   "Add the K best classes, best first, each as class[<TAB>label]<TAB>score "
                   "(instead of the one --scores adds)")
        ->check(CLI::Range(1u, std::numeric_limits<unsigned>::max(), "POSITIVE"))
        ->type_name("K");
    app.add_option("--min-score", options.lineFormat.minScore,
                   "Report an answer whose winning score is below S as " +
                       std::string(notSureWord) +
                       " in the class column; the summary adds the coverage (share answered) "
                       "and the accuracy of the answered")
        ->check(aNumber)
        ->type_name("S");
    app.add_option("--jobs,-j", options.jobs,
                   "Worker processes (default: the number of cores; at most " +
                       std::to_string(jobsPerCore) +
                       " per core, and never more than there are images)")
        ->capture_default_str()
        // Not CLI::PositiveNumber: CLI11 2.1 spells its bound as a 309-digit number.
        ->check(CLI::Range(1u, std::numeric_limits<unsigned>::max(), "POSITIVE"));
    app.add_option("--timeout", timeoutSeconds,
                   "Seconds one image may take, and a worker loading the model; a worker over it "
                   "is stopped, the image is not classified and a fresh worker carries on (time "
                   "spent stopped, as after Ctrl-Z, or waiting to write the output does not count)")
        ->check(aboveZero)
        ->capture_default_str()
        ->type_name("SECONDS");
    // CLI11 puts a transform ahead of the checks, so both see a number without a unit.
    // AsSizeValue(false) counts in steps of 1024: 512M becomes 536870912 and 2G becomes
    // 2147483648.
    app.add_option("--max-memory", options.maxMemory,
                   "Memory an image may add to a worker beyond what it holds with the model "
                   "loaded, as 512M or 2G; an image needing more is not classified (default: the "
                   "memory classify may use, its cgroup's if lower, divided among the workers)")
        ->transform(CLI::AsSizeValue(false).description(""))
        ->check(aboveZero)
        ->check(atMostLargestMaxMemory)
        ->type_name("SIZE");
    app.set_version_flag("--version", CLASSIFY_VERSION);

    // CLI::Success, thrown for --help and --version, is itself a ParseError, so its handler has to
    // come first; in the other order a request for help would end as a bad option with status
    // cannotRun.
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& helpOrVersion) {
        *exitStatus = app.exit(helpOrVersion);
        return std::nullopt;
    } catch (const CLI::ParseError& error) {
        // Written with sayLine instead of app.exit, so that a bad option reads like classify's
        // other messages and ends with its own status, not one of CLI11's.
        sayLine(std::string(error.what()) + " (see classify --help)");
        *exitStatus = ExitStatus::cannotRun;
        return std::nullopt;
    }
    options.stdinSeparator = nulSeparated ? PathSeparator::nul : PathSeparator::newline;
    // The default passes through here too, but it is one worker per core and so stays under the
    // limit without a message.
    options.jobs = boundedJobs(options.jobs);
    options.timeout = std::chrono::duration<double>(timeoutSeconds);
    // A model that is not empty holds both files, since --model is refused with fewer than two, so
    // model[1] exists. Weights given as "" stay an empty path and do not bring back the default
    // model.
    options.model = model.empty() ? defaultModel() : ModelFiles{model[0], model[1]};
    return options;
}
