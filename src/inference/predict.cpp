#include "classifier.h"

#include "boundary/boundary.hpp"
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

// Said through lastFailure only: the interface keeps stderr silent for an unreadable image.
std::string unreadableImage(const char* imagePath)
{
    return "cannot read an image from \"" + std::string(imagePath != nullptr ? imagePath : "") + "\"";
}

// Where predictScores wants the scores of the pass; predict asks for none.
struct ScoresWanted {
    float* scores;
    std::int32_t capacity;
    std::int32_t* scoreCount;
};

// All of the scores are counted, at most capacity of them copied, in class order.
void copyScores(const cv::Mat& prob, const ScoresWanted& wanted)
{
    const cv::Mat scores = prob.reshape(1, 1);
    const std::int32_t count = static_cast<std::int32_t>(scores.total());
    std::copy_n(scores.ptr<float>(), std::min(count, wanted.capacity), wanted.scores);
    if (wanted.scoreCount != nullptr)
        *wanted.scoreCount = count;
}

// The one pass behind predict and predictScores.
std::int32_t classifyFile(const char* imagePath, const ScoresWanted* wanted)
{
    const std::lock_guard<std::mutex> oneCallAtATime(sessionMutex);
    if (sessionNet.empty()) {
        reportFailure("predict", "no network is loaded; call initSession first");
        return -1;
    }
    cv::Mat img = readImage(imagePath);
    if (img.empty()) {
        recordFailure("predict", unreadableImage(imagePath));
        return -1;
    }
    fitToInputSize(img);
    convertToGrey(img);
    const cv::Mat inputBlob = cv::dnn::blobFromImage(img);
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

// predictScores' own arguments; said before anything else is done.
bool scoresArgumentsFit(const float* scores, std::int32_t capacity)
{
    if (capacity < 0) {
        reportFailure("predictScores", "capacity is negative: " + std::to_string(capacity));
        return false;
    }
    if (scores == nullptr && capacity > 0) {
        reportFailure("predictScores", "scores is a null pointer but capacity is " +
                                           std::to_string(capacity));
        return false;
    }
    return true;
}

}  // namespace

extern "C" CLASSIFIER_API std::int32_t CLASSIFIER_CALL predict(const char* imagePath)
{
    return stopFailuresAtBoundary("predict", [&] { return classifyFile(imagePath, nullptr); });
}

// The pass and its diagnostics are predict's, so a host can swap one call for the other.
extern "C" CLASSIFIER_API std::int32_t CLASSIFIER_CALL predictScores(const char* imagePath,
                                                                     float* scores,
                                                                     std::int32_t capacity,
                                                                     std::int32_t* scoreCount)
{
    if (scoreCount != nullptr)
        *scoreCount = 0;
    return stopFailuresAtBoundary("predict", [&] {
        if (!scoresArgumentsFit(scores, capacity))
            return -1;
        const ScoresWanted wanted{scores, capacity, scoreCount};
        return classifyFile(imagePath, &wanted);
    });
}
