/*
 * Builds PNG files in memory by joining strings. encodePng turns each matrix row into a scanline,
 * wraps them all in an uncompressed zlib stream and frames the parts with pngChunk, which adds
 * length and checksum. withChunkAfterHeader cuts a finished file at a fixed offset, so it needs
 * the header chunk to come first.
 */
#include "pngFile.hpp"

#include <algorithm>

namespace {

std::string bigEndian(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// zlib data in stored (uncompressed) deflate blocks: no compressor needed.
std::string zlibStored(const std::string& raw)
{
    std::string out = "\x78\x01";
    std::size_t at = 0;
    // The body runs once even for empty input, as the stream needs a final block. 70000 bytes give
    // a block of 65535 flagged 0, then one of 4465 flagged 1.
    do {
        const std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + length == raw.size();
        out += static_cast<char>(last ? 1 : 0);
        // Low byte first, unlike PNG's own numbers; the complement is part of the format.
        out += {static_cast<char>(length), static_cast<char>(length >> 8),
                static_cast<char>(~length), static_cast<char>(~length >> 8)};
        out += raw.substr(at, length);
        at += length;
    } while (at < raw.size());
    // Adler-32 of the uncompressed bytes: the single byte 97 gives a = 98 and b = 98.
    std::uint32_t a = 1, b = 0;
    for (unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return out + bigEndian(b << 16 | a);
}

constexpr std::size_t signatureAndHeader = 8 + 12 + 13;

}  // namespace

std::uint32_t pngChunkCrc(const std::string& typeAndData)
{
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char byte : typeAndData) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string pngChunk(const std::string& type, const std::string& data)
{
    return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data +
           bigEndian(pngChunkCrc(type + data));
}

std::string encodePng(const cv::Mat& pixels, int colourType, const std::string& chunksBeforeData)
{
    std::string scanlines;
    for (int row = 0; row < pixels.rows; ++row) {
        scanlines += '\0';  // no filter
        // Copied row by row because a matrix may have padding between its rows.
        scanlines.append(pixels.ptr<char>(row), pixels.cols * pixels.elemSize());
    }
    const std::string header = bigEndian(pixels.cols) + bigEndian(pixels.rows) +
                               std::string{8, static_cast<char>(colourType), 0, 0, 0};
    return "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", header) + chunksBeforeData +
           pngChunk("IDAT", zlibStored(scanlines)) + pngChunk("IEND", "");
}

std::string withChunkAfterHeader(const std::string& png, const std::string& chunk)
{
    return png.substr(0, signatureAndHeader) + chunk + png.substr(signatureAndHeader);
}
