#pragma once

#include <opencv2/core.hpp>

#include <string_view>

// The image turned as OpenCV's colour reader turns the PNG file held in pngBytes by its EXIF
// orientation (its eXIf chunk); unchanged when the file has none. OpenCV applies the orientation
// only when it drops alpha, so an image decoded with its alpha and flattened is turned here.
cv::Mat turnedAsExifSays(const cv::Mat& image, std::string_view pngBytes);
