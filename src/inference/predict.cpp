#include "classifier.h"

#include "boundary/boundary.hpp"
#include "inference/classifyPicture.hpp"
#include "inference/forwardPass.hpp"
#include "inference/imageFile.hpp"
#include "inference/selectTopClass.hpp"
#include "session/session.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <string>

namespace {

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

// The grey picture as a batch of one image (1 x 1 x rows x columns, 32-bit floats): the floats
// blobFromImage makes of it without scaling or mean, less its copies and its passes that
// subtract 0 and multiply by 1.
cv::Mat batchOfOne(const cv::Mat& grey)
{
    const int shape[] = {1, 1, grey.rows, grey.cols};
    cv::Mat batch(4, shape, CV_32F);
    cv::Mat plane(grey.rows, grey.cols, CV_32F, batch.ptr<float>());
    grey.convertTo(plane, CV_32F);
    return batch;
}

// All of the scores are counted, at most capacity of them copied, in class order.
void copyScores(const cv::Mat& prob, const ScoresWanted& wanted)
{
    const cv::Mat scores = prob.reshape(1, 1);
    const std::int32_t count = static_cast<std::int32_t>(scores.total());
    std::copy_n(scores.ptr<float>(), std::min(count, wanted.capacity), wanted.scores);
    if (wanted.scoreCount != nullptr)
        *wanted.scoreCount = count;
}

std::int32_t classifyPixels(cv::Mat img, const ScoresWanted* wanted)
{
    fitToInputSize(img);
    convertToGrey(img);
    const cv::Mat inputBlob = batchOfOne(img);
    cv::Mat prob;
    try {
        prob = forwardPass(sessionNet, inputBlob);
    } catch (const cv::Exception& err) {
        // OpenCV's message, trailing newline and all, then ours: hosts match these bytes.
        reportVerbatim(err.msg);
        return -1;
    }

    if (wanted != nullptr)
        copyScores(prob, *wanted);
    std::int32_t classId = -1;
    double classProb = 0.0;
    selectTopClass(prob, &classId, &classProb);
    if (classId < 0)
        reportFailure("predict", "no score in the network output is a number");
    return classId;
}

}  // namespace

std::int32_t classifyPicture(const std::function<cv::Mat()>& readPicture, const ScoresWanted* wanted)
{
    const std::lock_guard<std::mutex> oneCallAtATime(sessionMutex);
    if (sessionNet.empty()) {
        reportFailure("predict", "no network is loaded; call initSession first");
        return -1;
    }
    cv::Mat img = readPicture();
    if (img.empty())
        return -1;
    return classifyPixels(std::move(img), wanted);
}

bool scoresArgumentsFit(const char* callName, const float* scores, std::int32_t capacity)
{
    if (capacity < 0) {
        reportFailure(callName, "capacity is negative: " + std::to_string(capacity));
        return false;
    }
    if (scores == nullptr && capacity > 0) {
        reportFailure(callName, "scores is a null pointer but capacity is " + std::to_string(capacity));
        return false;
    }
    return true;
}

namespace {

// The file's picture. When it has none, lastFailure says so, while stderr stays silent as the
// interface promises.
cv::Mat readImageOrRecord(const FilePath& path)
{
    cv::Mat img = readImage(path, GreyPng::keptGrey);
    if (img.empty())
        recordFailure("predict", "cannot read an image from \"" + path.shown() + "\"");
    return img;
}

}  // namespace

template <class Char>
std::int32_t predictCall(const Char* imagePath) noexcept
{
    return stopFailuresAtBoundary("predict", [&] {
        const FilePath path(imagePath);
        return classifyPicture([&] { return readImageOrRecord(path); }, nullptr);
    });
}

// The pass and its diagnostics are predict's, so a host can swap one call for the other.
template <class Char>
std::int32_t predictScoresCall(const Char* imagePath, float* scores, std::int32_t capacity,
                               std::int32_t* scoreCount) noexcept
{
    if (scoreCount != nullptr)
        *scoreCount = 0;
    return stopFailuresAtBoundary("predict", [&] {
        if (!scoresArgumentsFit("predictScores", scores, capacity))
            return -1;
        const FilePath path(imagePath);
        const ScoresWanted wanted{scores, capacity, scoreCount};
        return classifyPicture([&] { return readImageOrRecord(path); }, &wanted);
    });
}

template std::int32_t predictCall(const char*) noexcept;
template std::int32_t predictScoresCall(const char*, float*, std::int32_t, std::int32_t*) noexcept;
#ifdef _WIN32
template std::int32_t predictCall(const wchar_t*) noexcept;
template std::int32_t predictScoresCall(const wchar_t*, float*, std::int32_t, std::int32_t*) noexcept;
#endif

extern "C" CLASSIFIER_API std::int32_t CLASSIFIER_CALL predict(const char* imagePath)
{
    return predictCall(imagePath);
}

extern "C" CLASSIFIER_API std::int32_t CLASSIFIER_CALL predictScores(const char* imagePath,
                                                                     float* scores,
                                                                     std::int32_t capacity,
                                                                     std::int32_t* scoreCount)
{
    return predictScoresCall(imagePath, scores, capacity, scoreCount);
}
