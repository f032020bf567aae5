#include "report/page/fileReplacement.hpp"

#include "io/fdIo.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace {

// mkstemp makes the file private; a new file gets the mode the user's umask gives.
bool giveUsualMode(int fd)
{
    const mode_t mask = umask(0);
    umask(mask);
    return fchmod(fd, 0666 & ~mask) == 0;
}

}  // namespace

void replaceFile(const std::filesystem::path& file, std::string_view content)
{
    // In the same folder: a rename within one file system replaces the file in one step.
    std::string temporary =
        (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        throw std::system_error(errno, std::generic_category());
    bool done = giveUsualMode(fd) && writeAll(fd, content.data(), content.size()) && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && done) {
        done = false;
        error = errno;
    }
    if (done && rename(temporary.c_str(), file.c_str()) != 0) {
        done = false;
        error = errno;
    }
    if (!done) {
        unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category());
    }
}
