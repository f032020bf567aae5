#include "digitFolder.hpp"

#include <opencv2/imgcodecs.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// The folder named, made if missing, opened without following a link: a link planted in its
// place (in /tmp, say) would lead the files elsewhere.
int openOwnFolder(const std::filesystem::path& folder)
{
    if (folder.has_parent_path())
        std::filesystem::create_directories(folder.parent_path());
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make the folder " + folder.string() + ": " +
                                 std::strerror(errno));
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot write into " + folder.string() + ": " +
                                 (errno == ELOOP || errno == ENOTDIR
                                      ? std::string("not a folder but a link or a file")
                                      : std::string(std::strerror(errno))));
    return fd;
}

// A new file under a name no one else has, in the folder, then renamed over name as mv does:
// a link of that name is replaced, never written through.
void replaceIn(int folderFd, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    for (unsigned attempt = 0;; ++attempt) {
        const std::string temporary =
            "." + name + "." + std::to_string(getpid()) + "." + std::to_string(attempt);
        const int fd = openat(folderFd, temporary.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
        const bool written = file != nullptr &&
                             std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        const bool closed = file != nullptr && std::fclose(file) == 0;
        if (!written || !closed || renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) != 0) {
            const int error = errno;
            unlinkat(folderFd, temporary.c_str(), 0);
            throw std::runtime_error("cannot write " + name + ": " + std::strerror(error));
        }
        return;
    }
}

}  // namespace

std::vector<std::string> writeDigitsReplacingLinks(const std::vector<Digit>& digits,
                                                   const std::filesystem::path& folder)
{
    const int folderFd = openOwnFolder(folder);
    std::vector<std::string> paths;
    try {
        std::vector<std::uint8_t> png;
        for (std::size_t i = 0; i < digits.size(); ++i) {
            const std::string name = digitFileName(digits[i], i);
            if (!cv::imencode(".png", digits[i].image, png))
                throw std::runtime_error("cannot encode " + name);
            replaceIn(folderFd, name, png);
            paths.push_back((folder / name).string());
        }
    } catch (...) {
        close(folderFd);
        throw;
    }
    close(folderFd);
    return paths;
}
