#pragma once
// Images that show transparency, and how they are shown: flattened over white, as a viewer does.

#include <opencv2/core.hpp>

#include <string_view>

// Whether the file's decoding can give an alpha channel: a PNG of grey or colour with alpha, or
// of a palette or colour with a transparency chunk, or a WebP image that says it has alpha. Told
// from the bytes alone, so that every other image is decoded once.
bool alphaMayExist(std::string_view bytes);

// The decoded image (8 or 16 bits, blue-green-red-alpha) flattened over white into 8-bit
// blue-green-red when its alpha is below full opacity anywhere; empty otherwise.
cv::Mat flattenedIfTransparent(const cv::Mat& decoded);
