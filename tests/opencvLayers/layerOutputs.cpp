// Prints the outputs of OpenCV's max-pooling and convolution layers on a table of shapes, for
// checkLayerOutputs to hold one OpenCV build's against another's: the sizes of small networks'
// maps (1 to 40 wide, odd ones among them), padding, strides, and channel counts that are not
// multiples of a vector's width. Inputs and weights come from a fixed sequence, so every build
// computes the same sums.
//
// Usage: layerOutputs
// The first line says whether OpenCV runs AVX-512 code here (OPENCV_CPU_DISABLE can turn
// it off); then one line a case: its name, "max" or "conv" (exact or within a tolerance), and
// each output's bits in hexadecimal (the same text from every C library).
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct LayerCase {
    const char* kind;  // "max" or "conv"
    int channels, height, width;
    int kernel, stride, pad;
    int outputs;  // convolution only
};

// Max-pooling on maps of 1 to 28, the digit model's 2/2 among them; convolutions where OpenCV's
// general kernel runs (maps under 12, 1x1, 5x5, strides of 2, 40 output channels taken 32 and 8
// over a 9x9 map's four stripes), on Winograd's 3x3 path (maps of 4, 9 and 16 blocks of 6 x 6,
// taken 6 at a time), and on one to three input channels at stride 1 (rows of outputs 2 to 42
// wide, output channels past a multiple of 4 and of 12).
const LayerCase cases[] = {
    {"max", 12, 24, 24, 2, 2, 0, 0},  {"max", 64, 12, 12, 2, 2, 0, 0}, {"max", 112, 6, 6, 2, 2, 0, 0},
    {"max", 3, 1, 1, 3, 1, 1, 0},     {"max", 5, 2, 3, 2, 2, 0, 0},    {"max", 7, 5, 5, 2, 2, 0, 0},
    {"max", 17, 7, 9, 3, 2, 1, 0},    {"max", 9, 11, 13, 3, 1, 1, 0},  {"max", 33, 28, 28, 3, 3, 0, 0},
    {"max", 2, 27, 27, 2, 2, 0, 0},   {"max", 4, 13, 1, 3, 1, 2, 0},   {"max", 6, 19, 23, 5, 2, 2, 0},
    {"max", 1, 3, 28, 2, 1, 1, 0},    {"max", 10, 4, 4, 4, 4, 3, 0},   {"max", 3, 10, 14, 2, 2, 0, 0},
    {"conv", 64, 6, 6, 3, 1, 1, 112}, {"conv", 1, 28, 28, 5, 1, 0, 12}, {"conv", 12, 12, 12, 3, 1, 1, 64},
    {"conv", 3, 1, 1, 1, 1, 0, 5},    {"conv", 17, 3, 5, 3, 1, 1, 9},   {"conv", 20, 7, 7, 1, 1, 0, 36},
    {"conv", 5, 9, 11, 3, 2, 1, 13},  {"conv", 33, 4, 4, 3, 1, 1, 8},   {"conv", 7, 15, 15, 5, 1, 2, 20},
    {"conv", 64, 2, 2, 3, 1, 1, 112}, {"conv", 2, 28, 28, 3, 2, 0, 7},  {"conv", 48, 5, 5, 1, 1, 0, 31},
    {"conv", 5, 18, 18, 3, 1, 1, 10}, {"conv", 3, 24, 24, 3, 1, 1, 6},  {"conv", 2, 9, 40, 3, 1, 2, 28},
    {"conv", 3, 16, 16, 7, 1, 3, 13}, {"conv", 1, 5, 3, 2, 1, 0, 3},   {"conv", 24, 9, 9, 3, 1, 1, 40},
};

// A fixed sequence in [-1, 1), the same on every machine and build.
struct Sequence {
    std::uint32_t state = 12345;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
    cv::Mat fill(const std::vector<int>& shape)
    {
        cv::Mat values(static_cast<int>(shape.size()), shape.data(), CV_32F);
        for (auto it = values.begin<float>(); it != values.end<float>(); ++it)
            *it = next();
        return values;
    }
};

cv::dnn::LayerParams layerParams(const LayerCase& c, Sequence& sequence)
{
    cv::dnn::LayerParams params;
    params.name = "layer";
    params.set("kernel_size", c.kernel);
    params.set("stride", c.stride);
    params.set("pad", c.pad);
    if (std::string(c.kind) == "max") {
        params.type = "Pooling";
        params.set("pool", "max");
        return params;
    }
    params.type = "Convolution";
    params.set("num_output", c.outputs);
    params.set("bias_term", true);
    params.blobs.push_back(sequence.fill({c.outputs, c.channels, c.kernel, c.kernel}));
    params.blobs.push_back(sequence.fill({1, c.outputs}));
    return params;
}

std::string caseName(const LayerCase& c, int threads)
{
    char name[112];
    std::snprintf(name, sizeof name, "%s_c%d_%dx%d_k%d_s%d_p%d_o%d_threads%d", c.kind, c.channels, c.height,
                  c.width, c.kernel, c.stride, c.pad, c.outputs, threads);
    return name;
}

// Runs every case, its outputs on one line each.
void printCases(int threads)
{
    Sequence sequence;
    for (const LayerCase& c : cases) {
        cv::dnn::LayerParams params = layerParams(c, sequence);
        cv::dnn::Net net;
        net.addLayerToPrev(params.name, params.type, params);
        // A layer after it that takes its first output alone, as in the digit model: a ReLU
        // after a convolution (OpenCV runs it inside the convolution), a copy after a max-pooling
        // (which, as the network's last layer, would also give the maxima's indices).
        cv::dnn::LayerParams next;
        net.addLayerToPrev("next", std::string(c.kind) == "conv" ? "ReLU" : "Identity", next);
        net.setInput(sequence.fill({1, c.channels, c.height, c.width}));
        const cv::Mat out = net.forward();
        std::printf("%s\t%s", caseName(c, threads).c_str(), c.kind);
        for (auto it = out.begin<float>(); it != out.end<float>(); ++it) {
            std::uint32_t bits;
            std::memcpy(&bits, &*it, sizeof bits);
            std::printf("\t%08x", static_cast<unsigned>(bits));
        }
        std::printf("\n");
    }
}

}  // namespace

int main()
{
    std::printf("avx512 %s\n", cv::checkHardwareSupport(CV_CPU_AVX512_SKX) ? "yes" : "no");
    // On the caller's thread, as the library runs OpenCV; then shared out to three threads,
    // whose parts of a layer begin and end inside rows.
    cv::setNumThreads(0);
    printCases(1);
    cv::setNumThreads(3);
    printCases(3);
    return 0;
}
