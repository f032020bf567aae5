#pragma once

#include <opencv2/dnn.hpp>

// The one network of the process. Empty from load until an initSession stores a network;
// only initSession changes which network it holds.
extern cv::dnn::Net sessionNet;
