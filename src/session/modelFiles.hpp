#pragma once

#include "files/filePath.hpp"

#include <opencv2/dnn.hpp>

#include <string>

// The two files of a Caffe network, each opened and read once.
struct ModelFileBytes {
    std::string description;
    std::string weights;  // empty for an empty weights name: the description alone is imported
};

// Reads both files. Raises std::runtime_error naming the file when one cannot be opened or read
// or is not a file.
ModelFileBytes readModelFiles(const FilePath& prototxt, const FilePath& caffemodel);

// Imports the network from the bytes, as OpenCV's importer does from the files. Raises
// cv::Exception when OpenCV refuses them.
cv::dnn::Net readNetFromCaffeBytes(const ModelFileBytes& files);
