#pragma once

#include <opencv2/core.hpp>

#include <cstdint>

// Writes the position of the highest score in the network output, the class index, and that
// score: the first of rankedClasses (classRanking.hpp). Of equal highest scores the first wins;
// scores that are not numbers are passed over, and when none is a number the class index is -1
// and the score is left as it was.
void selectTopClass(const cv::Mat& prob, std::int32_t* classId, double* classProb);
