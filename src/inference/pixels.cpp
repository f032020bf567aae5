/*
 * Checks a caller's description of raw pixels, then turns those pixels into an 8-bit
 * blue-green-red matrix. pixelsArgumentFault has to run first and find nothing, since
 * pictureFromPixels lays a matrix over the memory with no checks of its own. Both take the channel
 * count from channelsOf, so the size that was checked is the size that is read.
 */
#include "inference/pixels.hpp"

#include "classifier.h"
#include "inference/transparency.hpp"

#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <limits>

namespace {

int channelsOf(std::int32_t layout)
{
    switch (layout) {
    case CLASSIFIER_GREY: return 1;
    case CLASSIFIER_BGR: case CLASSIFIER_RGB: return 3;
    case CLASSIFIER_BGRA: case CLASSIFIER_RGBA: return 4;
    // 0 marks an unknown layout, which pixelsArgumentFault refuses before a matrix type is made
    // from it.
    default: return 0;
    }
}

// The conversion to OpenCV's blue-green-red(-alpha) order; -1 for none.
int conversionToBgrOrder(std::int32_t layout)
{
    switch (layout) {
    case CLASSIFIER_GREY: return cv::COLOR_GRAY2BGR;
    case CLASSIFIER_RGB: return cv::COLOR_RGB2BGR;
    case CLASSIFIER_RGBA: return cv::COLOR_RGBA2BGRA;
    default: return -1;
    }
}

}  // namespace

std::string pixelsArgumentFault(const PixelsInMemory& picture)
{
    if (picture.pixels == nullptr)
        return "pixels is a null pointer";
    if (picture.width <= 0 || picture.height <= 0)
        return "the size " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
               " is not above 0 in both";
    const int channels = channelsOf(picture.layout);
    if (channels == 0)
        return "layout " + std::to_string(picture.layout) + " is none of classifierPixelLayout";
    // In 64 bits a row's bytes cannot overflow: at most 4 times 2^31.
    const std::uint64_t rowBytes = std::uint64_t(picture.width) * std::uint64_t(channels);
    if (picture.rowStride < rowBytes)
        return "rowStride " + std::to_string(picture.rowStride) + " is less than a row's " +
               std::to_string(rowBytes) + " bytes";
    const std::uint64_t rowsBefore = std::uint64_t(picture.height - 1);
    const std::uint64_t most = std::numeric_limits<std::size_t>::max();
    // The last row needs only rowBytes, not a whole stride, so the extent is rowsBefore *
    // rowStride + rowBytes. Dividing keeps the test itself from overflowing, and a single row
    // skips the division by 0.
    if (rowsBefore > 0 && picture.rowStride > (most - rowBytes) / rowsBefore)
        return "the picture's " + std::to_string(picture.height) + " rows of " +
               std::to_string(picture.rowStride) + " bytes do not fit in memory";
    return {};
}

cv::Mat pictureFromPixels(const PixelsInMemory& picture)
{
    const cv::Mat held(picture.height, picture.width, CV_8UC(channelsOf(picture.layout)),
                       const_cast<void*>(picture.pixels), picture.rowStride);
    // Converted into a matrix of its own: cvtColor into one that shares the caller's pixels
    // would write over them.
    cv::Mat ordered;
    const int conversion = conversionToBgrOrder(picture.layout);
    if (conversion >= 0)
        cv::cvtColor(held, ordered, conversion);
    else
        ordered = held;
    // Blue-green-red input comes back as a view of the caller's memory, which must stay valid
    // while the result is used.
    if (ordered.channels() != 4)
        return ordered;
    // Empty here means that each alpha is full, so alpha can be dropped without changing a colour.
    cv::Mat flattened = flattenedIfTransparent(ordered);
    if (!flattened.empty())
        return flattened;
    cv::Mat bgr;
    cv::cvtColor(ordered, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}
