/*
 * Reads the network output as a single row, so that a score's position is its class index, and
 * asks the shared ranking for one winner.
 */
#include "inference/selectTopClass.hpp"

#include "inference/classRanking.hpp"

void selectTopClass(const cv::Mat& prob, std::int32_t* classId, double* classProb)
{
    const cv::Mat probMat = prob.reshape(1, 1);
    const std::vector<RankedClass> best = rankedClasses(probMat.ptr<float>(), probMat.total(), 1);
    *classId = best.empty() ? -1 : best.front().classIndex;
    if (!best.empty())
        *classProb = best.front().score;
}
