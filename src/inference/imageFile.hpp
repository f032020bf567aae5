#pragma once

#include <opencv2/core.hpp>

// Reads the image file as three 8-bit channels, blue-green-red, as cv::imread(IMREAD_COLOR)
// does; an image that is partly transparent comes flattened over white, as a viewer shows it.
// Empty when the file cannot be read, and at once, without opening it, when the path names
// something other than a file (a folder, a FIFO, a device, a socket).
cv::Mat readImage(const char* imagePath);
