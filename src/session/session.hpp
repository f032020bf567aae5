#pragma once

#include <opencv2/dnn.hpp>

#include <mutex>

// The one network of the process. Empty from load until an initSession stores a network;
// only initSession changes which network it holds.
extern cv::dnn::Net sessionNet;

// Held for the whole of every exported call: a pass binds its input to sessionNet and runs it,
// and initSession replaces it, so two calls at once would mix inputs or free a network in use.
extern std::mutex sessionMutex;
