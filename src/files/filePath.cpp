#include "files/filePath.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
// Windows opens in text mode and lets children inherit unless told otherwise, and has no FIFO
// to block on.
#define O_CLOEXEC O_NOINHERIT
#define O_NONBLOCK 0
#else
#define O_BINARY 0
#endif

namespace {
constexpr int readOnlyFlags = O_RDONLY | O_BINARY | O_CLOEXEC | O_NONBLOCK;
}

FilePath::FilePath(const char* path) : shown_(path != nullptr ? path : "") {}

#ifdef _WIN32
namespace {

// The wide text in the code page; *exact is false when a character has no form there.
std::string fromWide(const std::wstring& wide, UINT codePage, bool* exact)
{
    *exact = true;
    if (wide.empty())
        return {};
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* defaultUsed = codePage == CP_UTF8 ? nullptr : &usedDefault;
    const int size = WideCharToMultiByte(codePage, flags, wide.data(), int(wide.size()), nullptr, 0,
                                         nullptr, defaultUsed);
    std::string text(std::size_t(std::max(size, 0)), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), int(wide.size()), text.data(), size, nullptr,
                        defaultUsed);
    *exact = size > 0 && !usedDefault;
    return text;
}

}  // namespace

FilePath::FilePath(const wchar_t* path) : wide_(path != nullptr ? path : L""), isWide_(true)
{
    bool exact = false;
    shown_ = fromWide(wide_, CP_UTF8, &exact);
}

std::string FilePath::forNamedReaders() const
{
    if (!isWide_)
        return shown_;
    bool exact = false;
    std::string ansi = fromWide(wide_, CP_ACP, &exact);
    return exact ? ansi : std::string();
}

int FilePath::openToRead() const
{
    return isWide_ ? ::_wopen(wide_.c_str(), readOnlyFlags) : ::open(shown_.c_str(), readOnlyFlags);
}

bool FilePath::namesSomethingOtherThanAFile() const
{
    struct _stat64 info {};
    const int found = isWide_ ? ::_wstat64(wide_.c_str(), &info) : ::_stat64(shown_.c_str(), &info);
    return found == 0 && (info.st_mode & _S_IFMT) != _S_IFREG;
}
#else
bool FilePath::namesSomethingOtherThanAFile() const
{
    struct stat info {};
    return ::stat(shown_.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

std::string FilePath::forNamedReaders() const
{
    return shown_;
}

int FilePath::openToRead() const
{
    return ::open(shown_.c_str(), readOnlyFlags);
}
#endif

// What the name gives is looked at before it is opened, as opening some devices does something
// (a watchdog starts counting); the open file is looked at again, as the name may have been
// given to something else in between.
OpenedFile::OpenedFile(const FilePath& path)
    : path_(path), fd_(-1), state_(State::notAFile), reason_("it is not a file")
{
    if (path.namesSomethingOtherThanAFile())
        return;
    fd_ = path.openToRead();
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
        state_ = State::cannotOpen;
        reason_ = std::strerror(errno);
    } else if (S_ISREG(info.st_mode)) {
        state_ = State::isAFile;
        reason_.clear();
        sizeWhenOpened_ = std::size_t(info.st_size);
    }
}

OpenedFile::~OpenedFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::string OpenedFile::readUpTo(std::size_t limit) const
{
    std::string bytes;
    std::size_t filled = 0;
    const std::size_t most = limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
    while (filled < most) {
        // Room for what the file held when opened and one byte more, to see its end; then more
        // as it turns out to have grown. One call reads at most INT_MAX bytes on Windows.
        if (filled == bytes.size())
            bytes.resize(bytes.empty() ? std::min(most, sizeWhenOpened_ + 1) : std::min(most, 2 * bytes.size()));
        const unsigned room = unsigned(std::min<std::size_t>(bytes.size() - filled, INT_MAX));
        const auto got = ::read(fd_, &bytes[filled], room);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::runtime_error(std::strerror(errno));
        if (got == 0)
            break;
        filled += std::size_t(got);
    }
    bytes.resize(filled);
    return bytes;
}

#ifdef __linux__
std::string OpenedFile::nameReachingIt() const
{
    const std::string descriptor = "/proc/self/fd/" + std::to_string(fd_);
    // Without /proc mounted the name is all there is.
    return ::access(descriptor.c_str(), R_OK) == 0 ? descriptor : path_.forNamedReaders();
}
#else
std::string OpenedFile::nameReachingIt() const
{
    return path_.forNamedReaders();
}
#endif

std::string readWholeFile(const FilePath& path)
{
    const OpenedFile file(path);
    const auto cannotOpen = [&](const std::string& reason) {
        return std::runtime_error("Can't open \"" + path.shown() + "\": " + reason);
    };
    if (file.state() != OpenedFile::State::isAFile)
        throw cannotOpen(file.reason());
    try {
        return file.readUpTo(std::numeric_limits<std::size_t>::max());
    } catch (const std::runtime_error& err) {
        throw cannotOpen(err.what());
    }
}
