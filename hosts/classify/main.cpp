// classify: a host of the classifier library that classifies image files from the command line.

#include "exitStatus.hpp"
#include "input/gatherPaths.hpp"
#include "input/labels.hpp"
#include "input/runFiles.hpp"
#include "input/truthTable.hpp"
#include "messages/messages.hpp"
#include "options.hpp"
#include "output/orderedOutput.hpp"
#include "output/progressBar.hpp"
#include "output/scoring.hpp"
#include "records/imageResult.hpp"
#include "records/setupError.hpp"
#include "report/htmlReport.hpp"
#include "report/pageThumbnails.hpp"
#include "workers/workerPool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <iostream>
#include <system_error>

namespace {

// A closed fd 0, 1 or 2 would be reused by the first file or pipe opened, which then receives
// what is meant for that stream.
void openClosedStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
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
    // Standard input may be a file redirected to it, the list of paths.
    if (std::find(options.paths.begin(), options.paths.end(), "-") != options.paths.end())
        inputs.push_back({"path list on standard input", "/dev/stdin"});
    return inputs;
}

std::vector<ImageResult> resultsFor(const std::vector<std::string>& paths)
{
    std::vector<ImageResult> results(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
        results[i].path = paths[i];
    return results;
}

// For a report, the images of known class: a worker pictures those it answers otherwise, the
// mistakes the page may show.
std::vector<std::int32_t> thumbnailsWanted(const Options& options,
                                           const std::vector<ImageResult>& results)
{
    if (!options.reportFile)
        return {};
    std::vector<std::int32_t> thumbnailUnless;
    thumbnailUnless.reserve(results.size());
    for (const ImageResult& result : results)
        thumbnailUnless.push_back(result.truth.value_or(noThumbnail));
    return thumbnailUnless;
}

ExitStatus classifyAll(const Options& options, const std::vector<std::string>& labels,
                const std::vector<std::string>& paths, std::vector<ImageResult>& results)
{
    const auto started = std::chrono::steady_clock::now();
    OrderedOutput output(std::cout, results, labels, options.lineFormat);
    PageThumbnails thumbnails(results);
    ModelLoad load;
    {
        ProgressBar progress(results.size());
        load = classifyInWorkers(
            paths, options.model, {options.jobs, options.timeout, options.maxMemory},
            {options.lineFormat.classesWanted(), thumbnailsWanted(options, results)},
            [&](Answer answer) {
                progress.makeRoomForResults();
                output.record(answer.index, answer.value, std::move(answer.best));
                thumbnails.offer(answer.index, std::move(answer.thumbnail));
                progress.advance();
            },
            [&] { progress.makeRoomForDiagnostic(); });
    }
    if (!load.loaded) {
        sayLine("cannot load the model " + shownPath(options.model.prototxt) + ' ' +
                shownPath(options.model.caffemodel) +
                (load.howTheWorkerEnded.empty() ? "" : ": the worker loading it ended, " + load.howTheWorkerEnded));
        return ExitStatus::cannotRun;
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    const RunFigures figures = figuresOf(results, seconds.count(), options.lineFormat.minScore);
    writeSummary(std::cerr, figures);
    writeScores(std::cerr, figures);
    if (options.reportFile &&
        !writeHtmlReport(*options.reportFile, results, figures, {options.model, labels}))
        return ExitStatus::cannotRun;
    return figures.tally.failures > 0 ? ExitStatus::someNotClassified : ExitStatus::allClassified;
}

// A reader that goes away (classify ... | head) ends classify the way it ends other tools,
// although SIGPIPE is ignored.
[[noreturn]] void endAsByBrokenPipe()
{
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    std::_Exit(ExitStatus::cannotRun);
}

}  // namespace

int main(int argc, char** argv)
{
    openClosedStandardStreams();
    // A write to a pipe nobody reads fails instead of ending classify: diagnostics are dropped,
    // while a failed write of the results still ends the run.
    std::signal(SIGPIPE, SIG_IGN);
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
        const ExitStatus status = classifyAll(*options, labels, gathered.images, results);
        // A folder entry that could not be read is an image not classified, as far as the
        // caller can tell.
        return gathered.entriesSkipped > 0 ? std::max(status, ExitStatus::someNotClassified)
                                           : status;
    } catch (const std::exception& error) {
        const auto* failedWrite = dynamic_cast<const std::system_error*>(&error);
        if (failedWrite && failedWrite->code() == std::errc::broken_pipe)
            endAsByBrokenPipe();
        // A SetupError says why the run cannot start; any fault not foreseen still ends in one
        // line rather than in std::terminate.
        sayLine(error.what());
        return ExitStatus::cannotRun;
    }
}
