#include "inference/imageFile.hpp"

#include <opencv2/imgcodecs.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

// Windows opens in text mode unless told otherwise.
#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace {

// stat takes the name as OpenCV's reader and fopen take it, on Windows as on Linux. A name that
// cannot be examined goes on to the reader, which fails on it as it always has.
bool namesSomethingOtherThanAFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

// A file opened to read, closed when it goes; fd is -1 when it could not be opened. The system's
// own calls: a C++ stream would cost more than the look at the first bytes is worth.
class OpenFile {
public:
    explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_BINARY)) {}
    ~OpenFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // Reads size bytes at offset; false when the file holds fewer.
    bool readAt(long offset, unsigned char* into, unsigned size) const
    {
        return fd_ >= 0 && ::lseek(fd_, offset, SEEK_SET) == offset && ::read(fd_, into, size) == int(size);
    }

private:
    int fd_;
};

std::uint32_t bigEndianAt(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]);
}

bool holdsAt(const unsigned char* bytes, const char* text)
{
    return std::memcmp(bytes, text, std::strlen(text)) == 0;
}

// A palette or colour PNG carries transparency in a tRNS chunk (per entry, or one colour), which
// comes before the image data. A file with more chunks than any writer puts before its data is
// read as before.
bool pngHasTransparencyChunk(const OpenFile& file)
{
    constexpr int chunksLooked = 64;
    long offset = 8 + 8 + 13 + 4;  // after the signature and the header chunk
    for (int chunk = 0; chunk < chunksLooked; ++chunk) {
        unsigned char lengthAndType[8];
        if (!file.readAt(offset, lengthAndType, sizeof lengthAndType))
            return false;
        if (holdsAt(lengthAndType + 4, "tRNS"))
            return true;
        if (holdsAt(lengthAndType + 4, "IDAT") || holdsAt(lengthAndType + 4, "IEND"))
            return false;
        const std::uint32_t length = bigEndianAt(lengthAndType);
        if (length > std::uint32_t(std::numeric_limits<long>::max() - offset - 12))
            return false;
        offset += 8 + long(length) + 4;
    }
    return false;
}

// Whether the file is one whose decoding can give an alpha channel: a PNG of grey or colour with
// alpha, or of a palette or colour with a transparency chunk, or a WebP image that says it has
// alpha. Told from
// the first bytes, so that every other image is decoded once, as before.
bool alphaMayExist(const std::string& path)
{
    const OpenFile file(path);
    unsigned char head[30];
    if (!file.readAt(0, head, sizeof head))
        return false;
    if (holdsAt(head, "\x89PNG\r\n\x1a\n") && holdsAt(head + 12, "IHDR")) {
        constexpr unsigned char colour = 2, palette = 3, greyAlpha = 4, colourAlpha = 6;
        const unsigned char colourType = head[25];
        return colourType == greyAlpha || colourType == colourAlpha ||
               ((colourType == palette || colourType == colour) && pngHasTransparencyChunk(file));
    }
    if (holdsAt(head, "RIFF") && holdsAt(head + 8, "WEBP")) {
        // The alpha flag of the extended header, or the alpha-is-used bit of a lossless one.
        constexpr unsigned char alphaBit = 0x10;
        return (holdsAt(head + 12, "VP8X") && (head[20] & alphaBit) != 0) ||
               (holdsAt(head + 12, "VP8L") && (head[24] & alphaBit) != 0);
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
