#pragma once
// A small picture of an image file, ready to be the src of an <img>.

#include <optional>
#include <string>

// Side of the square that thumbnails fit in, in pixels.
inline constexpr int thumbnailSide = 84;

// The image as OpenCV reads it in colour, fitted into thumbnailSide (small images grow by a whole
// factor with nearest-neighbour so their pixels stay sharp), as a PNG data: URI.
// Nothing when the file cannot be read.
std::optional<std::string> thumbnailDataUri(const std::string& imagePath);
