#include "inference/forwardPass.hpp"

cv::Mat forwardPass(cv::dnn::Net& net, const cv::Mat& inputBlob)
{
    net.setInput(inputBlob, "data");
    // One call runs the pass and hands out the output of layer "prob".
    return net.forward("prob");
}
