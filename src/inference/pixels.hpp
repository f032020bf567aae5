#pragma once
// Decoded pixels from a host's memory, as the reading step gives a decoded file.

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

struct PixelsInMemory {
    const void* pixels;
    std::int32_t width;
    std::int32_t height;
    std::size_t rowStride;
    std::int32_t layout;  // a classifierPixelLayout
};

// What is wrong with the description, in a few words naming the argument; empty when nothing.
std::string pixelsArgumentFault(const PixelsInMemory& picture);

// The picture as 8-bit blue-green-red, flattened over white when its alpha is below full
// anywhere. The description must have no fault.
cv::Mat pictureFromPixels(const PixelsInMemory& picture);
