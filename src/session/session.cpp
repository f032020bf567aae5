/*
 * Defines the one network and the mutex held around its use.
 */
#include "session/session.hpp"

cv::dnn::Net sessionNet;
std::mutex sessionMutex;
