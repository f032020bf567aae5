#pragma once
// The chunks of a PNG file held in memory, read as far as they go.

#include <string_view>

// Whether bytes begin as a PNG file does: the signature, then the header chunk.
bool isPng(std::string_view bytes);

// Whether bytes begin as a grey PNG's do: colour type 0 (grey levels, no alpha), any bit depth.
bool isGreyPng(std::string_view bytes);

// The first chunk of the given type before the image data (IDAT) or, when pastImageData,
// anywhere before the end (IEND). However many chunks come first: a file may hold any number.
struct PngChunk {
    bool found;
    std::string_view whole;  // length, type, data and check, as the file holds them
};
PngChunk findPngChunk(std::string_view bytes, std::string_view type, bool pastImageData);
