#pragma once
// How an image becomes pixels: as three 8-bit channels, blue-green-red, as
// cv::imread(IMREAD_COLOR) gives them (a grey PNG, when asked, in its one channel); an image that
// is partly transparent comes flattened over white, as a viewer shows it, and turned by its EXIF
// orientation as OpenCV turns the others.

#include "files/filePath.hpp"

#include <opencv2/core.hpp>

#include <string_view>

// How a grey PNG is read: as every other image, in three channels that repeat its levels, or in
// its one channel, as the network takes it (predict), which spares the decoder the repeating and
// predict the grey conversion that gives the same levels back.
enum class GreyPng { asColour, keptGrey };

// Opens the image file once and decodes it from memory; a file too large to hold, or of a format
// OpenCV decodes from files only, OpenCV reads through a name that reaches the opened file (on
// Linux; elsewhere its name). Empty when the file cannot be read, and without reading it when the
// name gives something other than a file (a folder, a FIFO, a device, a socket). A file that
// cannot be opened is named in OpenCV's log, as OpenCV's reader names one.
cv::Mat readImage(const FilePath& path, GreyPng greyPng = GreyPng::asColour);

// Decodes a whole image file held in memory. Empty when it cannot be decoded.
cv::Mat decodeImage(std::string_view bytes, GreyPng greyPng = GreyPng::asColour);

// Whether OpenCV decodes these bytes only from a named file: its decoders of OpenEXR, Radiance
// HDR, Sun raster, PFM and DICOM cannot read memory, and cv::imdecode would write the bytes to a
// temporary file for them.
bool decodedOnlyFromANamedFile(std::string_view bytes);
