/*
 * Finds out in two stages whether an image must be flattened over white, and flattens it.
 * alphaMayExist judges by the encoded bytes alone, which lets a caller skip decoding with alpha;
 * flattenedIfTransparent then looks at the decoded pixels and returns an empty matrix when there
 * is nothing to flatten. The templates serve 8-bit and 16-bit levels alike, and the flattened
 * result has 8 bits either way.
 */
#include "inference/transparency.hpp"

#include "inference/pngChunks.hpp"

#include <cstdint>
#include <limits>

namespace {

bool pngMayHaveAlpha(std::string_view bytes)
{
    constexpr unsigned char colour = 2, palette = 3, greyAlpha = 4, colourAlpha = 6;
    // The colour type sits at offset 25, so 26 bytes are the least that can be judged.
    if (bytes.size() < 26)
        return false;
    const unsigned char colourType = static_cast<unsigned char>(bytes[25]);
    // A palette or colour PNG carries transparency in a tRNS chunk (per entry, or one colour),
    // which comes before the image data.
    return colourType == greyAlpha || colourType == colourAlpha ||
           ((colourType == palette || colourType == colour) && findPngChunk(bytes, "tRNS", false).found);
}

bool webpMayHaveAlpha(std::string_view bytes)
{
    // The alpha flag of the extended header, or the alpha-is-used bit of a lossless one.
    constexpr unsigned char alphaBit = 0x10;
    const auto flagSet = [&](std::size_t at) {
        return bytes.size() > at && (static_cast<unsigned char>(bytes[at]) & alphaBit) != 0;
    };
    // The first chunk's data starts at 20, after 12 bytes of RIFF header and 8 of chunk header.
    // VP8X has its flags there; VP8L has a signature byte, then 14 bits of width and 14 of height,
    // which puts the alpha bit in byte 24.
    return bytes.size() >= 16 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP" &&
           ((bytes.substr(12, 4) == "VP8X" && flagSet(20)) || (bytes.substr(12, 4) == "VP8L" && flagSet(24)));
}

template <class Level>
bool isPartlyTransparent(const cv::Mat& bgra)
{
    for (int row = 0; row < bgra.rows; ++row) {
        // The row pointer is fetched anew for each row, since rows need not lie back to back in
        // memory.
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
            // With 8-bit levels, level 100 at alpha 51 has opacity 0.2 and gives 255 - 155 * 0.2 =
            // 224; alpha 0 gives white whatever the level. The factor 255 / full brings 16-bit
            // levels down to the 8-bit range.
            for (int channel = 0; channel < 3; ++channel)
                flat[channel] = cv::saturate_cast<unsigned char>(
                    255.0f - (255.0f - pixel[channel] * (255.0f / full)) * opacity);
        }
    }
    return bgr;
}

}  // namespace

bool alphaMayExist(std::string_view bytes)
{
    return isPng(bytes) ? pngMayHaveAlpha(bytes) : webpMayHaveAlpha(bytes);
}

cv::Mat flattenedIfTransparent(const cv::Mat& decoded)
{
    if (decoded.channels() != 4)
        return {};
    if (decoded.depth() == CV_8U && isPartlyTransparent<std::uint8_t>(decoded))
        return flattenOverWhite<std::uint8_t>(decoded);
    if (decoded.depth() == CV_16U && isPartlyTransparent<std::uint16_t>(decoded))
        return flattenOverWhite<std::uint16_t>(decoded);
    // Opaque pictures end here, as do four-channel ones of other depths.
    return {};
}
