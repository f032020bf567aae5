#pragma once
// What the tests need around a call: a folder of their own for fixture files, images with known
// content, and the bytes a call writes on stdout and stderr.

#include <opencv2/core.hpp>

#include <filesystem>
#include <functional>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes the image under name (its extension picks the format) and returns its path.
    std::string writeImage(const std::string& name, const cv::Mat& image) const;

private:
    std::filesystem::path path_;
};

// A grey image of the given size, black but for one white rectangle.
cv::Mat imageBrightIn(cv::Size size, cv::Rect bright);

struct StreamOutput {
    std::string out;
    std::string err;
};

// Runs call with file descriptors 1 and 2 sent to files, and returns what reached each.
StreamOutput captureOutput(const std::function<void()>& call);

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& file);

// Replaces the file's content with these bytes.
void writeFile(const std::filesystem::path& file, const std::string& content);

// Drops the time stamps of OpenCV's log lines, which differ from one call to the next.
std::string withoutLogTimes(const std::string& text);
