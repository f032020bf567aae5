#include "inference/selectTopClass.hpp"

#include <algorithm>
#include <cmath>

void selectTopClass(const cv::Mat& prob, std::int32_t* classId, double* classProb)
{
    const cv::Mat probMat = prob.reshape(1, 1);
    cv::Point classNumber(0, 0);
    cv::minMaxLoc(probMat, nullptr, classProb, nullptr, &classNumber, cv::noArray());
    *classId = classNumber.x;
    // minMaxLoc skips NaN, and leaves the position at 0 when no score beats its starting -inf:
    // then every score is NaN or -inf, and a NaN at 0 must not read as an answer.
    if (std::isnan(probMat.at<float>(classNumber.x))) {
        const float* scores = probMat.ptr<float>();
        const float* end = scores + probMat.total();
        const float* firstNumber =
            std::find_if(scores, end, [](float score) { return !std::isnan(score); });
        *classId = firstNumber == end ? -1 : static_cast<std::int32_t>(firstNumber - scores);
    }
}
