#pragma once
// Layers of the tests' own, to see or hold a pass from inside the network.

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/layer.details.hpp>

#include <vector>

// Why a layer registered by a test cannot take part where it does not reach the library's OpenCV.
#ifdef _WIN32
constexpr const char* ownLayersAreUnseen =
    "the DLL holds its own static OpenCV, which never sees a layer registered in this program's copy";
#else
constexpr const char* ownLayersAreUnseen = nullptr;
#endif

// A layer that hands its input on unchanged, after Derived::see(input) has looked at it.
template <class Derived>
class PassThroughLayer : public cv::dnn::Layer {
public:
    explicit PassThroughLayer(const cv::dnn::LayerParams& params) { setParamsFrom(params); }
    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) { return cv::makePtr<Derived>(params); }
    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int, std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override
    {
        outputs = inputs;
        return false;
    }
    void forward(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs, cv::OutputArrayOfArrays) override
    {
        std::vector<cv::Mat> in, out;
        inputs.getMatVector(in);
        outputs.getMatVector(out);
        Derived::see(in[0]);
        in[0].copyTo(out[0]);
    }
};
