#pragma once
// A small picture of an image file for the report, made by the worker that classifies it.

#include <optional>
#include <string>

// Side of the square that thumbnails fit in, in pixels.
inline constexpr int thumbnailSide = 84;

// The image as the library's reading step gives it to the network (in colour, a transparent one
// flattened over white, turned by its EXIF orientation), fitted into thumbnailSide (small images grow by a whole
// factor with nearest-neighbour so their pixels stay sharp), as the bytes of a PNG file.
// Nothing when the file cannot be read. Made in the worker, under the same limits as the pass.
std::optional<std::string> thumbnailPng(const std::string& imagePath);
