// layerTimes: where the network pass of this build's OpenCV spends its time, layer by layer
// (OpenCV's own per-layer timings, Net::getPerfProfile), as the library runs it: on the caller's
// thread, a ready 1 x 1 x 28 x 28 batch. Prints each layer's median over the passes and the
// median of the whole pass.
//
// Usage: layerTimes PROTOTXT CAFFEMODEL [PASSES]   (default 3000)
// Pin it to one core (taskset) for steady figures; OPENCV_CPU_DISABLE picks OpenCV's paths.
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: layerTimes PROTOTXT CAFFEMODEL [PASSES]\n");
        return 1;
    }
    const int passes = argc > 3 ? std::atoi(argv[3]) : 3000;
    cv::setNumThreads(0);
    cv::dnn::Net net = cv::dnn::readNetFromCaffe(argv[1], argv[2]);
    const int shape[] = {1, 1, 28, 28};
    const cv::Mat batch(4, shape, CV_32F, cv::Scalar(128));
    const std::vector<std::string> names = net.getLayerNames();
    std::vector<std::vector<double>> layers(names.size());
    std::vector<double> whole;
    for (int i = 0; i < passes; ++i) {
        const auto start = std::chrono::steady_clock::now();
        net.setInput(batch, "data");
        net.forward("prob");
        whole.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        std::vector<double> ticks;
        net.getPerfProfile(ticks);
        for (size_t l = 0; l < ticks.size() && l < names.size(); ++l)
            layers[l].push_back(ticks[l] * 1e6 / cv::getTickFrequency());
    }
    std::printf("OpenCV %s, AVX-512 %s\n", CV_VERSION, cv::checkHardwareSupport(CV_CPU_AVX512_SKX) ? "on" : "off");
    // Layers that OpenCV ran inside another (a ReLU inside its convolution) take no time of their own.
    for (size_t l = 0; l < names.size(); ++l)
        if (median(layers[l]) > 0)
            std::printf("%-8s %7.1f us\n", names[l].c_str(), median(layers[l]));
    std::printf("%-8s %7.1f us (median of %d passes)\n", "pass", median(whole), passes);
    return 0;
}
