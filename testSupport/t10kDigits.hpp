#pragma once
// MNIST's test set (the t10k files) as its IDX files hold it, and as the PNG files a host
// classifies.

#include <opencv2/core.hpp>

#include <filesystem>
#include <string>
#include <vector>

struct Digit {
    cv::Mat image;  // 28 x 28, 8-bit grey
    int label;
};

// Reads an IDX image file (magic 0x00000803) and its IDX label file (0x00000801). Throws
// std::runtime_error, saying which file and what is wrong, when they cannot be read or do not
// match.
std::vector<Digit> readT10kDigits(const std::filesystem::path& imagesFile,
                                  const std::filesystem::path& labelsFile);

// The name digit index goes by: <label>-<index>.png.
std::string digitFileName(const Digit& digit, std::size_t index);

// Writes digit i as folder/<label>-<i>.png, creating the folder, and returns the paths in order.
// Throws std::runtime_error when a file cannot be written.
std::vector<std::string> writeDigitPngs(const std::vector<Digit>& digits,
                                        const std::filesystem::path& folder);
