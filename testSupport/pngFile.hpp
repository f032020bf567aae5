#pragma once
// PNG files made byte by byte, for the kinds OpenCV's writer does not make: grey with alpha,
// palettes with transparency, extra chunks.

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>

constexpr int pngPalette = 3;
constexpr int pngGreyAlpha = 4;

// The CRC that ends a chunk, over its type and data.
std::uint32_t pngChunkCrc(const std::string& typeAndData);

// One chunk: length, type, data and CRC.
std::string pngChunk(const std::string& type, const std::string& data);

// An 8-bit PNG of the given colour type holding pixels: CV_8UC2 (grey, alpha) for pngGreyAlpha,
// CV_8UC1 palette indices for pngPalette, whose PLTE and any tRNS chunk come in chunksBeforeData.
std::string encodePng(const cv::Mat& pixels, int colourType, const std::string& chunksBeforeData = "");

// The encoded PNG with chunk put right after its header chunk.
std::string withChunkAfterHeader(const std::string& png, const std::string& chunk);
