#include "t10kDigits.hpp"

#include <opencv2/imgcodecs.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

constexpr std::uint32_t imagesMagic = 0x00000803;
constexpr std::uint32_t labelsMagic = 0x00000801;

// IDX numbers are big-endian.
std::uint32_t readBigEndian(std::istream& in)
{
    unsigned char bytes[4] = {};
    in.read(reinterpret_cast<char*>(bytes), 4);
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]);
}

std::ifstream openIdx(const std::filesystem::path& file, std::uint32_t magic)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    if (readBigEndian(in) != magic)
        throw std::runtime_error(file.string() + " is not an IDX file of the expected kind");
    return in;
}

}  // namespace

std::vector<Digit> readT10kDigits(const std::filesystem::path& imagesFile,
                                  const std::filesystem::path& labelsFile)
{
    std::ifstream images = openIdx(imagesFile, imagesMagic);
    const std::uint32_t count = readBigEndian(images);
    const int rows = static_cast<int>(readBigEndian(images));
    const int cols = static_cast<int>(readBigEndian(images));
    std::ifstream labels = openIdx(labelsFile, labelsMagic);
    if (readBigEndian(labels) != count)
        throw std::runtime_error(labelsFile.string() + " does not hold one label per image of " +
                                 imagesFile.string());

    std::vector<Digit> digits(count);
    for (Digit& digit : digits) {
        digit.image.create(rows, cols, CV_8UC1);
        images.read(reinterpret_cast<char*>(digit.image.data), std::streamsize(rows) * cols);
        digit.label = labels.get();
    }
    if (!images || !labels)
        throw std::runtime_error(imagesFile.string() + " or " + labelsFile.string() +
                                 " ends early");
    return digits;
}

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

std::vector<std::string> writeDigitPngs(const std::vector<Digit>& digits,
                                        const std::filesystem::path& folder)
{
    const int folderFd = openOwnFolder(folder);
    std::vector<std::string> paths;
    try {
        std::vector<std::uint8_t> png;
        for (std::size_t i = 0; i < digits.size(); ++i) {
            const std::string name =
                std::to_string(digits[i].label) + "-" + std::to_string(i) + ".png";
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
