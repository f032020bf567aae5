#include "classifier.h"

#include "boundary/boundary.hpp"
#include "session/session.hpp"

#include <iostream>
#include <string>

namespace {

void reportEmptyNetwork(const std::string& prototxt, const std::string& caffemodel)
{
    writeLine(std::cerr, "Can't load network by using the following files: ");
    writeLine(std::cerr, "prototxt:   " + prototxt);
    writeLine(std::cerr, "caffemodel: " + caffemodel);
}

std::int32_t importIntoSession(const char* prototxtPath, const char* caffemodelPath)
{
    if (prototxtPath == nullptr) {
        reportFailure("initSession", "prototxtPath is a null pointer");
        return -1;
    }
    if (caffemodelPath == nullptr) {
        reportFailure("initSession", "caffemodelPath is a null pointer");
        return -1;
    }
    const std::string prototxt(prototxtPath);
    const std::string caffemodel(caffemodelPath);
    try {
        // The temporary dies with the statement, leaving sessionNet the network's only holder.
        sessionNet = cv::dnn::readNetFromCaffe(prototxt, caffemodel);
    } catch (const cv::Exception& err) {
        // OpenCV's message, trailing newline and all, then ours: hosts match these bytes.
        writeLine(std::cerr, err.msg);
        return -1;
    }
    // An empty import replaces what was held before; it is judged only once it is stored.
    if (sessionNet.empty()) {
        reportEmptyNetwork(prototxt, caffemodel);
        return -1;
    }
    // The pass of so small a network is slower shared out, and OpenCV's pool spins on other
    // cores; every call runs on the caller's thread alone.
    cv::setNumThreads(0);
    writeLine(std::cout, "finish init dnn model");
    return 0;
}

}  // namespace

extern "C" CLASSIFIER_API std::int32_t CLASSIFIER_CALL initSession(const char* prototxtPath,
                                                                   const char* caffemodelPath)
{
    return stopFailuresAtBoundary("initSession",
                                  [&] { return importIntoSession(prototxtPath, caffemodelPath); });
}
