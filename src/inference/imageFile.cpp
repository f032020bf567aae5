#include "inference/imageFile.hpp"

#include <opencv2/imgcodecs.hpp>

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>

namespace {

// stat takes the name as OpenCV's reader and fopen take it, on Windows as on Linux. A name that
// cannot be examined goes on to the reader, which fails on it as it always has.
bool namesSomethingOtherThanAFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

using Bytes = std::array<unsigned char, 30>;

std::uint32_t bigEndianAt(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]);
}

bool startsWith(const Bytes& head, std::size_t at, const char* text)
{
    return std::string(head.begin() + at, head.begin() + at + std::char_traits<char>::length(text)) == text;
}

// A palette PNG carries alpha in a tRNS chunk, which comes before the image data. A file with
// more chunks than any writer puts before its data is read as before.
bool pngPaletteHasTransparency(std::ifstream& file)
{
    constexpr int chunksLooked = 64;
    constexpr std::streamoff afterHeaderChunk = 8 + 8 + 13 + 4;
    file.seekg(afterHeaderChunk);
    for (int chunk = 0; chunk < chunksLooked; ++chunk) {
        unsigned char lengthAndType[8] = {};
        if (!file.read(reinterpret_cast<char*>(lengthAndType), sizeof lengthAndType))
            return false;
        const std::string type(lengthAndType + 4, lengthAndType + 8);
        if (type == "tRNS")
            return true;
        if (type == "IDAT" || type == "IEND")
            return false;
        file.seekg(std::streamoff(bigEndianAt(lengthAndType)) + 4, std::ios::cur);
    }
    return false;
}

// Whether the file is one whose decoding can give an alpha channel: a PNG of grey or colour with
// alpha or of a palette with transparency, or a WebP image that says it has alpha. Told from
// the first bytes, so that every other image is decoded once, as before.
bool alphaMayExist(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    Bytes head{};
    if (!file.read(reinterpret_cast<char*>(head.data()), head.size()))
        return false;
    if (startsWith(head, 0, "\x89PNG\r\n\x1a\n") && startsWith(head, 12, "IHDR")) {
        constexpr unsigned char greyAlpha = 4, palette = 3, colourAlpha = 6;
        const unsigned char colourType = head[25];
        return colourType == greyAlpha || colourType == colourAlpha ||
               (colourType == palette && pngPaletteHasTransparency(file));
    }
    if (startsWith(head, 0, "RIFF") && startsWith(head, 8, "WEBP")) {
        // The alpha flag of the extended header, or the alpha-is-used bit of a lossless one.
        constexpr unsigned char alphaBit = 0x10;
        return (startsWith(head, 12, "VP8X") && (head[20] & alphaBit) != 0) ||
               (startsWith(head, 12, "VP8L") && (head[24] & alphaBit) != 0);
    }
    return false;
}

template <class Level>
bool isPartlyTransparent(const cv::Mat& bgra)
{
    for (int row = 0; row < bgra.rows; ++row) {
        const Level* pixel = bgra.ptr<Level>(row);
        for (int col = 0; col < bgra.cols; ++col, pixel += 4)
            if (pixel[3] != std::numeric_limits<Level>::max())
                return true;
    }
    return false;
}

// Each channel c with opacity a becomes c * a + white * (1 - a), in 8 bits.
template <class Level>
cv::Mat flattenOverWhite(const cv::Mat& bgra)
{
    constexpr float full = std::numeric_limits<Level>::max();
    cv::Mat bgr(bgra.size(), CV_8UC3);
    for (int row = 0; row < bgra.rows; ++row) {
        const Level* pixel = bgra.ptr<Level>(row);
        unsigned char* flat = bgr.ptr<unsigned char>(row);
        for (int col = 0; col < bgra.cols; ++col, pixel += 4, flat += 3) {
            const float opacity = pixel[3] / full;
            for (int channel = 0; channel < 3; ++channel)
                flat[channel] = cv::saturate_cast<unsigned char>(
                    255.0f - (255.0f - pixel[channel] * (255.0f / full)) * opacity);
        }
    }
    return bgr;
}

// The decoded image flattened when it has alpha below full opacity anywhere; empty otherwise.
cv::Mat flattenedIfTransparent(const cv::Mat& decoded)
{
    if (decoded.channels() != 4)
        return {};
    if (decoded.depth() == CV_8U && isPartlyTransparent<std::uint8_t>(decoded))
        return flattenOverWhite<std::uint8_t>(decoded);
    if (decoded.depth() == CV_16U && isPartlyTransparent<std::uint16_t>(decoded))
        return flattenOverWhite<std::uint16_t>(decoded);
    return {};
}

}  // namespace

cv::Mat readImage(const char* imagePath)
{
    const std::string path = imagePath != nullptr ? imagePath : "";
    // Opening a FIFO would block until a writer came, a device could be read for ever.
    if (namesSomethingOtherThanAFile(path))
        return {};
    // Only an image that shows transparency is decoded with its alpha and flattened; an opaque
    // one is decoded again the usual way, so that its pixels are exactly those of every other.
    if (alphaMayExist(path)) {
        const cv::Mat decoded = cv::imread(path, cv::IMREAD_UNCHANGED);
        if (decoded.empty())
            return decoded;
        cv::Mat flattened = flattenedIfTransparent(decoded);
        if (!flattened.empty())
            return flattened;
    }
    return cv::imread(path, cv::IMREAD_COLOR);
}
