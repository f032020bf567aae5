#include "input/runFiles.hpp"

#include "input/fileKind.hpp"
#include "records/setupError.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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

// CAP_FOWNER, which lets a process replace any file in a sticky folder.
bool mayActAsAnyOwner()
{
    constexpr int capFowner = 3;
    std::ifstream status("/proc/self/status");
    for (std::string word; status >> word;)
        if (word == "CapEff:") {
            unsigned long long capabilities = 0;
            status >> std::hex >> capabilities;
            return (capabilities >> capFowner & 1) != 0;
        }
    return false;
}

// The checks that the rename at the end would otherwise fail, after the whole run: a report
// made read-only is kept, although a rename could replace it; in a sticky folder (/tmp) only the
// file's owner, the folder's owner or a process with CAP_FOWNER may replace a file. A link is
// replaced, never written through, so what it leads to is not asked.
void requireReplaceable(const std::string& reportPath, const struct stat& folder,
                        const struct stat& entry)
{
    if (S_ISREG(entry.st_mode) && access(reportPath.c_str(), W_OK) != 0)
        throw SetupError("cannot write the report " + reportPath);
    const uid_t user = geteuid();
    if ((folder.st_mode & S_ISVTX) != 0 && entry.st_uid != user && folder.st_uid != user &&
        !mayActAsAnyOwner())
        throw SetupError("cannot write the report " + reportPath +
                         ": another user's file in a sticky folder, which only its owner may replace");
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
    // The page replaces the name itself, so the folder that matters is the one the name is in,
    // wherever a link there may lead.
    const std::filesystem::path file(reportPath);
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    struct stat folderStatus {};
    if (reportPath.empty() || stat(folder.c_str(), &folderStatus) != 0 ||
        !S_ISDIR(folderStatus.st_mode) || access(folder.c_str(), W_OK | X_OK) != 0)
        throw SetupError("cannot write the report " + reportPath);
    struct stat entry {};
    if (lstat(reportPath.c_str(), &entry) == 0)
        requireReplaceable(reportPath, folderStatus, entry);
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
