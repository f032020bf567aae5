#pragma once

#include "files/filePath.hpp"

#include <opencv2/dnn.hpp>

// Imports a Caffe network from its two files, each opened and read once; an empty weights name
// imports the description without weights. Raises std::runtime_error naming the file when one
// cannot be opened or read or is not a file, and cv::Exception when OpenCV refuses the contents.
cv::dnn::Net readNetFromCaffeFiles(const FilePath& prototxt, const FilePath& caffemodel);
