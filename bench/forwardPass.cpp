// A module that pairedPredict loads beside the library: the network pass alone, with the OpenCV
// this build links, as the library runs it (on the caller's thread, a ready 1 x 1 x 28 x 28
// batch, setInput and forward("prob")). Loaded with RTLD_LOCAL, each build's module keeps its
// own OpenCV, so that two builds' passes are timed side by side in one process.
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <chrono>

// Seconds per pass over calls passes of the network in prototxt and caffemodel (imported at the
// first call and kept), or -1 when it cannot be imported or run.
extern "C" __attribute__((visibility("default"))) double forwardSeconds(const char* prototxt, const char* caffemodel,
                                                                        int calls)
{
    static cv::dnn::Net net;
    static const int shape[] = {1, 1, 28, 28};
    static const cv::Mat batch(4, shape, CV_32F, cv::Scalar(128));
    try {
        if (net.empty()) {
            cv::setNumThreads(0);
            net = cv::dnn::readNetFromCaffe(prototxt, caffemodel);
        }
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) {
            net.setInput(batch, "data");
            net.forward("prob");
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
    } catch (...) {
        return -1;
    }
}
