/*
 * Turns a pair of IDX files into labelled images in memory, and labelled images into PNG files.
 * Each file is opened with its magic number checked, then the same stream yields the header
 * numbers and the data, so the order of the reads is the order of the format. Image k and label k
 * are matched by position alone, which is why the two counts are compared before anything is
 * stored.
 */
#include "t10kDigits.hpp"

#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace {

constexpr std::uint32_t imagesMagic = 0x00000803;
constexpr std::uint32_t labelsMagic = 0x00000801;

// IDX numbers are big-endian.
std::uint32_t readBigEndian(std::istream& in)
{
    // Zeroed, so an empty file reads as 0, which is neither magic number.
    unsigned char bytes[4] = {};
    in.read(reinterpret_cast<char*>(bytes), 4);
    // Each byte is widened before its shift; shifted as an int, a first byte of 128 or more would
    // not fit.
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
    // The stream is handed on standing just after the magic number.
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
        // A newly created matrix has no gaps between rows, so one read fills it.
        digit.image.create(rows, cols, CV_8UC1);
        images.read(reinterpret_cast<char*>(digit.image.data), std::streamsize(rows) * cols);
        digit.label = labels.get();
    }
    // One check after the loop is enough: a read past the end sets the stream's fail state, and it
    // stays set.
    if (!images || !labels)
        throw std::runtime_error(imagesFile.string() + " or " + labelsFile.string() +
                                 " ends early");
    return digits;
}

std::string digitFileName(const Digit& digit, std::size_t index)
{
    return std::to_string(digit.label) + "-" + std::to_string(index) + ".png";
}

std::vector<std::string> writeDigitPngs(const std::vector<Digit>& digits,
                                        const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const std::filesystem::path file = folder / digitFileName(digits[i], i);
        if (!cv::imwrite(file.string(), digits[i].image))
            throw std::runtime_error("cannot write " + file.string());
        paths.push_back(file.string());
    }
    return paths;
}
