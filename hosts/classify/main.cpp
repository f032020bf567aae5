// classify: a host of the classifier library that classifies image files from the command line.

#include "gatherPaths.hpp"
#include "imageResult.hpp"
#include "labels.hpp"
#include "options.hpp"
#include "orderedOutput.hpp"
#include "progressBar.hpp"
#include "report/htmlReport.hpp"
#include "scoring.hpp"
#include "setupError.hpp"
#include "truthTable.hpp"
#include "workers.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

constexpr int someNotClassified = 1;
constexpr int cannotStart = 2;

void requireReadable(const std::string& file, const std::string& what)
{
    std::error_code unexaminable;
    if (std::filesystem::is_directory(file, unexaminable) || !std::ifstream(file))
        throw SetupError("cannot read the " + what + " " + file);
}

// The files a report must not be written over.
std::vector<InputFile> inputFiles(const Options& options, const std::vector<std::string>& paths)
{
    std::vector<InputFile> inputs{{"network description", options.model.prototxt},
                                  {"network weights", options.model.caffemodel}};
    if (options.labelsFile)
        inputs.push_back({"labels file", *options.labelsFile});
    if (options.truthFile)
        inputs.push_back({"truth file", *options.truthFile});
    for (const std::string& path : paths)
        inputs.push_back({"image", path});
    return inputs;
}

std::vector<ImageResult> resultsFor(const std::vector<std::string>& paths)
{
    std::vector<ImageResult> results(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
        results[i].path = paths[i];
    return results;
}

// Returns the exit status.
int classifyAll(const Options& options, const std::vector<std::string>& labels,
                const std::vector<std::string>& paths, std::vector<ImageResult>& results)
{
    const auto started = std::chrono::steady_clock::now();
    OrderedOutput output(results, labels, options.lineFormat);
    bool loaded = false;
    {
        ProgressBar progress(results.size());
        loaded = classifyInWorkers(paths, options.model, options.jobs,
                                   options.lineFormat.classesWanted(),
                                   [&](std::size_t index, int answer, std::vector<ClassScore> best) {
                                       progress.makeRoomForResults();
                                       output.record(index, answer, std::move(best));
                                       progress.advance();
                                   });
    }
    if (!loaded) {
        std::cerr << "classify: cannot load the model " << options.model.prototxt << ' '
                  << options.model.caffemodel << '\n';
        return cannotStart;
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    const float minScore = options.lineFormat.minScore;
    writeSummary(std::cerr, results, seconds.count(), minScore);
    writeScores(std::cerr, results, minScore);
    if (options.reportFile &&
        !writeHtmlReport(*options.reportFile, results,
                         {options.model, labels, seconds.count(), minScore}))
        return cannotStart;
    const bool anyFailed = std::any_of(results.begin(), results.end(),
                                       [](const ImageResult& result) { return result.answer < 0; });
    return anyFailed ? someNotClassified : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int exitStatus = 0;
    const std::optional<Options> options = parseOptions(argc, argv, &exitStatus);
    if (!options)
        return exitStatus;
    try {
        requireReadable(options->model.prototxt, "network description");
        // The library takes no weights file to mean a network that needs no weights.
        if (!options->model.caffemodel.empty())
            requireReadable(options->model.caffemodel, "network weights");
        if (options->reportFile)
            requireWritableReport(*options->reportFile);
        const std::vector<std::string> labels =
            options->labelsFile ? readLabels(*options->labelsFile) : std::vector<std::string>();
        std::optional<TruthTable> truthTable;
        if (options->truthFile)
            truthTable.emplace(*options->truthFile);
        const GatheredPaths gathered = gatherPaths(options->paths, options->stdinSeparator);
        if (options->reportFile)
            requireReportApartFrom(*options->reportFile, inputFiles(*options, gathered.images));
        std::vector<ImageResult> results = resultsFor(gathered.images);
        assignTruth(results, truthTable);
        const int status = classifyAll(*options, labels, gathered.images, results);
        // A folder entry that could not be read is an image not classified, as far as the
        // caller can tell.
        return gathered.entriesSkipped > 0 ? std::max(status, someNotClassified) : status;
    } catch (const std::exception& error) {
        // A SetupError says why the run cannot start; any fault not foreseen still ends in one
        // line rather than in std::terminate.
        std::cerr << "classify: " << error.what() << '\n';
        return cannotStart;
    }
}
