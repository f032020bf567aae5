#include "inference/exifOrientation.hpp"

#include "inference/pngChunks.hpp"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <string>
#include <vector>

namespace {

// EXIF's eight orientations, 1 (as stored) to 8, undone as OpenCV undoes them.
cv::Mat turned(const cv::Mat& image, int orientation)
{
    cv::Mat result = image.clone();
    if (orientation >= 5)
        cv::transpose(result, result);
    switch (orientation) {
    case 2: case 6: cv::flip(result, result, 1); break;
    case 3: case 7: cv::flip(result, result, -1); break;
    case 4: case 8: cv::flip(result, result, 0); break;
    default: break;
    }
    return result;
}

// Six levels that no turn of the picture leaves in place.
const cv::Mat probe = (cv::Mat_<uchar>(2, 3) << 10, 20, 30, 40, 50, 60);

// The orientation OpenCV reads from the chunk: OpenCV does not say it, so a small grey picture
// carrying the same chunk is decoded, and how it came out tells. Its own parser and libpng's
// checks of the chunk thereby decide, exactly as for the image itself.
int orientationOpenCVReads(std::string_view exifChunk)
{
    std::vector<uchar> png;
    cv::imencode(".png", probe, png);
    // After the signature and the header chunk, before the image data.
    constexpr std::size_t afterHeader = 8 + 8 + 13 + 4;
    png.insert(png.begin() + afterHeader, exifChunk.begin(), exifChunk.end());
    const cv::Mat decoded = cv::imdecode(png, cv::IMREAD_GRAYSCALE);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const cv::Mat candidate = turned(probe, orientation);
        if (!decoded.empty() && candidate.size() == decoded.size() && cv::norm(candidate, decoded, cv::NORM_INF) == 0)
            return orientation;
    }
    return 1;
}

}  // namespace

cv::Mat turnedAsExifSays(const cv::Mat& image, std::string_view pngBytes)
{
    // libpng keeps the first eXIf chunk, before the image data or after it.
    const PngChunk exif = findPngChunk(pngBytes, "eXIf", true);
    if (!exif.found)
        return image;
    return turned(image, orientationOpenCVReads(exif.whole));
}
