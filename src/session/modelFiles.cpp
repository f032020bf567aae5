/*
 * Reads a Caffe network's two files into memory and passes those bytes to OpenCV's importer.
 */
#include "session/modelFiles.hpp"

ModelFileBytes readModelFiles(const FilePath& prototxt, const FilePath& caffemodel)
{
    return {readWholeFile(prototxt), caffemodel.shown().empty() ? std::string() : readWholeFile(caffemodel)};
}

cv::dnn::Net readNetFromCaffeBytes(const ModelFileBytes& files)
{
    // Without weights the importer gets a null pointer and length 0.
    return cv::dnn::readNetFromCaffe(files.description.data(), files.description.size(),
                                     files.weights.empty() ? nullptr : files.weights.data(), files.weights.size());
}
