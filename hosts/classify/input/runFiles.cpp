/*
 * Checks a run's input files and its report path with stat, access and trial opens, and throws at
 * the first problem. Files are compared by device and inode, which sees through links; inputs are
 * also compared by normalised path, which works for files that do not exist. The checks hold for
 * the moment they run, since none of them keeps a file open.
 */
#include "runFiles.hpp"

#include "fileKind.hpp"
#include "setupError.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

namespace {

// A report renamed over the file that stdout or stderr writes to would unlink what they wrote.
void requireApartFromStandardStreams(const std::string& reportPath)
{
    // A report that does not exist yet cannot be the file behind a stream.
    struct stat report {};
    if (stat(reportPath.c_str(), &report) != 0)
        return;
    const std::pair<int, const char*> streams[] = {{STDOUT_FILENO, "the results on standard output"},
                                                   {STDERR_FILENO, "the messages on standard error"}};
    for (const auto& [fd, what] : streams) {
        struct stat stream {};
        // A closed stream makes fstat fail and is passed over.
        if (fstat(fd, &stream) == 0 && stream.st_dev == report.st_dev && stream.st_ino == report.st_ino)
            throw SetupError("the report " + reportPath + " would replace " + what);
    }
}

std::string normalisedPath(const std::string& path)
{
    std::error_code unexaminable;
    const std::filesystem::path absolute = std::filesystem::absolute(path, unexaminable);
    // Falls back to the path as given instead of throwing.
    return unexaminable ? path : absolute.lexically_normal().string();
}

}  // namespace

void requireReadable(const std::string& file, const std::string& what)
{
    // The kind is tested first because opening a FIFO waits for a writer. A missing file has no
    // kind and fails at the opening.
    if (nonRegularKind(file) || !std::ifstream(file))
        throw SetupError("cannot read the " + what + " " + file);
}

void requireWritableReport(const std::string& reportPath)
{
    // A FIFO would block the run once the images are classified; a device or a folder is no page.
    if (const std::optional<std::string> kind = nonRegularKind(reportPath))
        throw SetupError("cannot write the report " + reportPath + ": not a regular file but " + *kind);
    namespace fs = std::filesystem;
    const fs::path file = reportTarget(reportPath);
    // A bare file name may have no parent path; the current folder is then the one to test.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code ignored;
    // A report made read-only is kept, although a rename could replace it.
    const bool writable = !reportPath.empty() && fs::is_directory(folder, ignored) &&
                          access(folder.c_str(), W_OK) == 0 &&
                          (!fs::exists(file, ignored) || access(file.c_str(), W_OK) == 0);
    if (!writable)
        throw SetupError("cannot write the report " + reportPath);
    requireApartFromStandardStreams(reportPath);
}

void requireReportApartFrom(const std::string& reportPath, const std::vector<InputFile>& inputs)
{
    struct stat report {};
    const bool reportExists = stat(reportPath.c_str(), &report) == 0;
    const std::string reportNormal = normalisedPath(reportPath);
    for (const InputFile& input : inputs) {
        struct stat file {};
        const bool sameFile = reportExists && stat(input.path.c_str(), &file) == 0 &&
                              file.st_dev == report.st_dev && file.st_ino == report.st_ino;
        // With /work as the current folder, "out/../a.png" and "a.png" both normalise to
        // "/work/a.png", so they clash even when neither exists.
        if (sameFile || normalisedPath(input.path) == reportNormal)
            throw SetupError("the report " + reportPath + " would overwrite the " + input.what +
                             " " + input.path);
    }
}

std::filesystem::path reportTarget(const std::string& reportPath)
{
    // weakly_canonical resolves the part of the path that exists and keeps the rest, so a report
    // not yet written has a target too.
    std::error_code unresolvable;
    const std::filesystem::path target = std::filesystem::weakly_canonical(reportPath, unresolvable);
    return unresolvable ? std::filesystem::path(reportPath) : target;
}
