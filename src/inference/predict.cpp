#include "classifier.h"

#include "boundary/boundary.hpp"
#include "inference/forwardPass.hpp"
#include "inference/selectTopClass.hpp"
#include "session/session.hpp"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <iostream>

namespace {

cv::Mat readImage(const char* imagePath)
{
    return cv::imread(cv::String(imagePath != nullptr ? imagePath : ""), cv::IMREAD_COLOR);
}

// Stretches to the square: the network was trained on whole pictures, not crops.
void fitToInputSize(cv::Mat& img)
{
    if (img.rows != inputSide || img.cols != inputSide)
        cv::resize(img, img, cv::Size(inputSide, inputSide), 0, 0, cv::INTER_LINEAR);
}

void convertToGrey(cv::Mat& img)
{
    if (img.channels() != 1)
        cv::cvtColor(img, img, cv::COLOR_BGR2GRAY, 0);
}

std::int32_t classifyFile(const char* imagePath)
{
    if (sessionNet.empty()) {
        reportFailure("predict", "no network is loaded; call initSession first");
        return -1;
    }
    cv::Mat img = readImage(imagePath);
    if (img.empty())
        return -1;
    fitToInputSize(img);
    convertToGrey(img);
    const cv::Mat inputBlob = cv::dnn::blobFromImage(img);
    cv::Mat prob;
    try {
        prob = forwardPass(sessionNet, inputBlob);
    } catch (const cv::Exception& err) {
        // OpenCV's message, trailing newline and all, then ours: hosts match these bytes.
        writeLine(std::cerr, err.msg);
        return -1;
    }

    std::int32_t classId = -1;
    double classProb = 0.0;
    selectTopClass(prob, &classId, &classProb);
    if (classId < 0)
        reportFailure("predict", "no score in the network output is a number");
    return classId;
}

}  // namespace

extern "C" CLASSIFIER_API std::int32_t CLASSIFIER_CALL predict(const char* imagePath)
{
    return stopFailuresAtBoundary("predict", [&] { return classifyFile(imagePath); });
}
