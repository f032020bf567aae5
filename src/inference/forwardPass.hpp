#pragma once

#include <opencv2/dnn.hpp>

// The side of the square grey image the network takes.
constexpr int inputSide = 28;

// Binds the batch to the network's input "data", runs the network once and hands back the
// output of its layer "prob". Raises cv::Exception when the pass fails.
cv::Mat forwardPass(cv::dnn::Net& net, const cv::Mat& inputBlob);
