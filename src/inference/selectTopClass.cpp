#include "inference/selectTopClass.hpp"

#include <cmath>

void selectTopClass(const cv::Mat& prob, std::int32_t* classId, double* classProb)
{
    const cv::Mat probMat = prob.reshape(1, 1);
    cv::Point classNumber(0, 0);
    cv::minMaxLoc(probMat, nullptr, classProb, nullptr, &classNumber, cv::noArray());
    // minMaxLoc skips NaN and leaves the position at 0 when it finds no number at all, which
    // would read as a real answer.
    const bool noNumber = std::isnan(probMat.at<float>(classNumber.x));
    *classId = noNumber ? -1 : classNumber.x;
}
