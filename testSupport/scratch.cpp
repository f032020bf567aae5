/*
 * Gives tests a temporary folder, simple file and image helpers, and a way to record what a call
 * prints. captureOutput works on file descriptors rather than C++ streams, so it also catches
 * output from C stdio. It flushes, redirects both descriptors into a ScratchDir, runs the call,
 * flushes again, restores them and only then reads the files back.
 */
#include "scratch.hpp"

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

ScratchDir::ScratchDir()
{
    std::random_device entropy;
    path_ = std::filesystem::temp_directory_path() /
            ("classifier-test-" + std::to_string(entropy()) + std::to_string(entropy()));
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir()
{
    // The overload taking an error code reports a failed removal there instead of throwing out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::writeImage(const std::string& name, const cv::Mat& image) const
{
    const std::string file = (path_ / name).string();
    if (!cv::imwrite(file, image))
        throw std::runtime_error("cannot write test image " + file);
    return file;
}

cv::Mat imageBrightIn(cv::Size size, cv::Rect bright)
{
    cv::Mat image(size, CV_8UC1, cv::Scalar(0));
    // image(bright) is a view on the same pixels, so setTo changes image itself; the rectangle
    // must lie within the image.
    image(bright).setTo(cv::Scalar(255));
    return image;
}

namespace {

class Redirection {
public:
    Redirection(int fd, const std::filesystem::path& file) : fd_(fd), saved_(dup(fd))
    {
        std::FILE* target = std::fopen(file.string().c_str(), "w+");
        if (saved_ < 0 || target == nullptr)
            throw std::runtime_error("cannot redirect file descriptor " + std::to_string(fd));
        // fd now shares the open file, so closing target below leaves the redirection in place.
        dup2(fileno(target), fd);
        std::fclose(target);
    }
    ~Redirection()
    {
        // Putting the saved descriptor back also closes fd_'s hold on the file.
        dup2(saved_, fd_);
        close(saved_);
    }

private:
    int fd_;
    int saved_;
};

// Windows' text mode writes each "\n" as "\r\n"; the tests compare the lines as the library wrote them.
std::string withUnixLineEnds(std::string text)
{
#ifdef _WIN32
    // Compacts in place: kept never passes at, so no unread character is overwritten. A "\r"
    // without "\n" after it stays.
    std::size_t kept = 0;
    for (std::size_t at = 0; at < text.size(); ++at)
        if (!(text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n'))
            text[kept++] = text[at];
    text.resize(kept);
#endif
    return text;
}

void flushAll()
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

}  // namespace

void writeFile(const std::filesystem::path& file, const std::string& content)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

StreamOutput captureOutput(const std::function<void()>& call)
{
    const ScratchDir dir;
    // Text still buffered from before the call would otherwise land in the captured files.
    flushAll();
    {
        const Redirection out(STDOUT_FILENO, dir.path() / "out");
        const Redirection err(STDERR_FILENO, dir.path() / "err");
        call();
        // Must come before the block ends, or buffered output of the call would go to the restored
        // descriptors and be missing from the result.
        flushAll();
    }
    return {withUnixLineEnds(readFile(dir.path() / "out")), withUnixLineEnds(readFile(dir.path() / "err"))};
}

std::string withoutLogTimes(const std::string& text)
{
    // A log line opens with "[ WARN:0@0.012]": drop each "@seconds" that runs up to a "]".
    std::string kept;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '@') {
            const std::size_t end = text.find_first_not_of("0123456789.", at + 1);
            if (end != std::string::npos && end > at + 1 && text[end] == ']') {
                at = end - 1;
                continue;
            }
        }
        kept += text[at];
    }
    return kept;
}
