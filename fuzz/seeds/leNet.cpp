/*
 * Builds a small convolutional network as two matching halves: a text description joined from
 * string helpers, and weight blobs drawn from one seeded generator. smallLeNet chains the layers
 * by blob name, each bottom naming an earlier top, and files the weights under the names of the
 * layers that use them. Both halves take their sizes from the same constants.
 */
#include "leNet.hpp"

#include <random>
#include <sstream>

namespace {

WeightBlob randomBlob(std::vector<int> shape, std::mt19937& random)
{
    // Counted before shape is moved from below; {6, 4, 5, 5} gives 600 values.
    std::size_t count = 1;
    for (int dim : shape)
        count *= static_cast<std::size_t>(dim);
    std::normal_distribution<float> weight(0.0f, 0.1f);
    WeightBlob blob{std::move(shape), std::vector<float>(count)};
    for (float& value : blob.values)
        value = weight(random);
    return blob;
}

std::string layer(const char* name, const char* type, const char* bottom, const char* top,
                  const std::string& params = {})
{
    std::ostringstream text;
    text << "layer { name: \"" << name << "\" type: \"" << type << "\" bottom: \"" << bottom
         << "\" top: \"" << top << "\" " << params << " }\n";
    return text.str();
}

std::string convolution(int outputs)
{
    return "convolution_param { num_output: " + std::to_string(outputs) + " kernel_size: 5 stride: 1 }";
}

std::string innerProduct(int outputs)
{
    return "inner_product_param { num_output: " + std::to_string(outputs) + " }";
}

}  // namespace

CaffeNet smallLeNet(std::uint32_t seed)
{
    // 28 -conv5-> 24 -pool2-> 12 -conv5-> 8 -pool2-> 4 on a side.
    constexpr int conv1 = 4, conv2 = 6, hidden = 16, classes = 10;
    const std::string maxPool = "pooling_param { pool: MAX kernel_size: 2 stride: 2 }";
    std::ostringstream text;
    // relu1 has ip1 as both bottom and top, so it works in place and ip2 reads its result.
    text << inputDeclaration()
         << layer("scale", "Power", "data", "scaled", "power_param { power: 1 scale: 0.00392157 }")
         << layer("conv1", "Convolution", "scaled", "conv1", convolution(conv1))
         << layer("pool1", "Pooling", "conv1", "pool1", maxPool)
         << layer("conv2", "Convolution", "pool1", "conv2", convolution(conv2))
         << layer("pool2", "Pooling", "conv2", "pool2", maxPool)
         << layer("ip1", "InnerProduct", "pool2", "ip1", innerProduct(hidden))
         << layer("relu1", "ReLU", "ip1", "ip1")
         << layer("ip2", "InnerProduct", "ip1", "ip2", innerProduct(classes))
         << layer("prob", "Softmax", "ip2", "prob");

    // Braced lists evaluate left to right, so reordering the blobs below changes the weights a
    // seed gives.
    std::mt19937 random(seed);
    // Weights come first, then one bias per output. ip1 sees 6 maps of 4 x 4 flattened, 96 inputs;
    // other kernel or pooling sizes would change those 4s.
    std::vector<LayerWeights> weights = {
        {"conv1", {randomBlob({conv1, 1, 5, 5}, random), randomBlob({conv1}, random)}},
        {"conv2", {randomBlob({conv2, conv1, 5, 5}, random), randomBlob({conv2}, random)}},
        {"ip1", {randomBlob({hidden, conv2 * 4 * 4}, random), randomBlob({hidden}, random)}},
        {"ip2", {randomBlob({classes, hidden}, random), randomBlob({classes}, random)}},
    };
    return {text.str(), std::move(weights)};
}
