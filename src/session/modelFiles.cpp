#include "session/modelFiles.hpp"

#include <string>

cv::dnn::Net readNetFromCaffeFiles(const FilePath& prototxt, const FilePath& caffemodel)
{
    const std::string description = readWholeFile(prototxt);
    const std::string weights = caffemodel.shown().empty() ? std::string() : readWholeFile(caffemodel);
    return cv::dnn::readNetFromCaffe(description.data(), description.size(),
                                     weights.empty() ? nullptr : weights.data(), weights.size());
}
