/*
 * Recognises PNG data and walks its chunks by their length fields, leaving their check bytes
 * unverified. The chunk handed back is a view into the caller's bytes, which must outlive it.
 */
#include "inference/pngChunks.hpp"

#include <algorithm>
#include <cstdint>

namespace {

constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
// Each chunk: its length, its type, its data and a 4-byte check.
constexpr std::size_t lengthAndType = 8;
constexpr std::size_t check = 4;

std::uint32_t bigEndianAt(std::string_view bytes, std::size_t offset)
{
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended; 00 00 01 02
    // gives 258.
    const auto byte = [&](std::size_t at) { return std::uint32_t(static_cast<unsigned char>(bytes[offset + at])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

}  // namespace

bool isPng(std::string_view bytes)
{
    return bytes.size() >= 16 && bytes.substr(0, 8) == signature && bytes.substr(12, 4) == "IHDR";
}

bool isGreyPng(std::string_view bytes)
{
    // Signature 8, length and type 8, width 4, height 4 and bit depth 1 come first: 25 bytes.
    constexpr std::size_t colourTypeAt = 25;
    return isPng(bytes) && bytes.size() > colourTypeAt && bytes[colourTypeAt] == 0;
}

PngChunk findPngChunk(std::string_view bytes, std::string_view type, bool pastImageData)
{
    if (!isPng(bytes))
        return {false, {}};
    std::size_t offset = signature.size();
    // offset never passes the end, because size is capped below, so this subtraction cannot wrap.
    while (bytes.size() - offset >= lengthAndType) {
        const std::size_t length = bigEndianAt(bytes, offset);
        const std::string_view chunkType = bytes.substr(offset + 4, 4);
        if (length > bytes.size() - offset - lengthAndType)
            break;
        // A chunk of 5 data bytes spans 8 + 5 + 4 = 17; one whose check is cut off still counts,
        // only shorter.
        const std::size_t size = std::min(lengthAndType + length + check, bytes.size() - offset);
        if (chunkType == type)
            return {true, bytes.substr(offset, size)};
        if (chunkType == "IEND" || (chunkType == "IDAT" && !pastImageData))
            break;
        offset += size;
    }
    return {false, {}};
}
