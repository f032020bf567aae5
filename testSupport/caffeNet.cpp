/*
 * Builds tiny Caffe models in memory and writes them as the pair of files the importer reads. The
 * net builders pair a text description with weight blobs; writeNet stores the text as it stands
 * and sends the blobs through encodeCaffemodel, which encodes from the innermost message outwards
 * because each length precedes its payload. The importer matches weights to layers by name, so a
 * name in the weights must equal the one in the description.
 */
#include "caffeNet.hpp"
#include "scratch.hpp"

#include <opencv2/dnn.hpp>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Protocol buffer wire format: just the varint, length-delimited and packed forms the Caffe
// messages need.
void putVarint(std::string& out, std::uint64_t value)
{
    // Seven bits go out per byte, lowest group first, with the high bit set on all but the last:
    // 300 becomes 0xAC 0x02. Zero skips the loop and still yields one byte.
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7f) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

void putLengthDelimited(std::string& out, int field, const std::string& payload)
{
    // The key is the field number times 8 plus wire type 2: field 100 gives 802, itself a varint
    // of two bytes, 0xA2 0x06.
    putVarint(out, static_cast<std::uint64_t>(field) << 3 | 2);
    putVarint(out, payload.size());
    out += payload;
}

std::string encodeBlob(const WeightBlob& blob)
{
    constexpr int blobShapeDim = 1, blobProtoData = 5, blobProtoShape = 7;
    std::string dims;
    for (int dim : blob.shape)
        putVarint(dims, static_cast<std::uint64_t>(dim));
    std::string shape;
    putLengthDelimited(shape, blobShapeDim, dims);

    std::string values(blob.values.size() * sizeof(float), '\0');
    std::memcpy(values.data(), blob.values.data(), values.size());  // little-endian floats

    std::string encoded;
    putLengthDelimited(encoded, blobProtoData, values);
    putLengthDelimited(encoded, blobProtoShape, shape);
    return encoded;
}

std::string encodeLayer(const LayerWeights& layer)
{
    constexpr int layerName = 1, layerBlobs = 7;
    std::string encoded;
    putLengthDelimited(encoded, layerName, layer.layerName);
    for (const WeightBlob& blob : layer.blobs)
        putLengthDelimited(encoded, layerBlobs, encodeBlob(blob));
    return encoded;
}

}  // namespace

std::string inputDeclaration(int side)
{
    std::ostringstream text;
    text << "input: \"data\"\ninput_shape { dim: 1 dim: 1 dim: " << side << " dim: " << side
         << " }\n";
    return text.str();
}

CaffeNet fullyConnectedNet(const cv::Mat& weights, const std::vector<float>& bias)
{
    // The row count becomes num_output, so a bias of another length would contradict the
    // description.
    CV_Assert(weights.type() == CV_32F && weights.cols == 28 * 28 &&
              weights.rows == static_cast<int>(bias.size()));
    std::ostringstream text;
    text << inputDeclaration()
         << "layer { name: \"prob\" type: \"InnerProduct\" bottom: \"data\" top: \"prob\"\n"
         << "  inner_product_param { num_output: " << weights.rows << " } }\n";
    const cv::Mat packed = weights.clone();
    // Values are taken row by row, so the weight of class r for pixel p sits at r * 784 + p.
    WeightBlob weightBlob{{weights.rows, weights.cols},
                          std::vector<float>(packed.begin<float>(), packed.end<float>())};
    WeightBlob biasBlob{{weights.rows}, bias};
    return {text.str(), {{"prob", {weightBlob, biasBlob}}}};
}

CaffeNet regionGridNet(int gridRows, int gridCols)
{
    const int classes = gridRows * gridCols;
    cv::Mat weights(classes, 28 * 28, CV_32F, cv::Scalar(0));
    for (int row = 0; row < 28; ++row)
        for (int col = 0; col < 28; ++col) {
            // Multiplying before dividing keeps the integer arithmetic in range of the grid. In a
            // 2 x 2 grid, row 20 and column 5 give 40 / 28 * 2 + 10 / 28 = 2, the lower left cell.
            const int cell = row * gridRows / 28 * gridCols + col * gridCols / 28;
            weights.at<float>(cell, row * 28 + col) = 1.0f;
        }
    return fullyConnectedNet(weights, std::vector<float>(classes, 0.0f));
}

CaffeNet gridNetBehind(const std::string& layerType, int gridRows, int gridCols)
{
    CaffeNet net = regionGridNet(gridRows, gridCols);
    // Only the description changes: the weights stay under "prob", and the layer "own" has none.
    net.description = inputDeclaration() + "layer { name: \"own\" type: \"" + layerType +
                      "\" bottom: \"data\" top: \"own\" }\n"
                      "layer { name: \"prob\" type: \"InnerProduct\" bottom: \"own\" top: \"prob\"\n"
                      "  inner_product_param { num_output: " + std::to_string(gridRows * gridCols) + " } }\n";
    return net;
}

CaffeNet fixedScoresNet(const std::vector<float>& scores)
{
    const cv::Mat weights(static_cast<int>(scores.size()), 28 * 28, CV_32F, cv::Scalar(0));
    return fullyConnectedNet(weights, scores);
}

CaffeNet emptyNet()
{
    return {inputDeclaration(), {}};
}

std::string encodeCaffemodel(const std::vector<LayerWeights>& weights)
{
    constexpr int netLayer = 100;
    std::string encoded;
    for (const LayerWeights& layer : weights)
        putLengthDelimited(encoded, netLayer, encodeLayer(layer));
    return encoded;
}

ModelFiles writeNet(const std::filesystem::path& dir, const std::string& stem, const CaffeNet& net)
{
    ModelFiles files{(dir / (stem + ".prototxt")).string(), (dir / (stem + ".caffemodel")).string()};
    writeFile(files.prototxt, net.description);
    writeFile(files.caffemodel, encodeCaffemodel(net.weights));
    return files;
}

std::string failedPassMessage(const ModelFiles& files, const cv::Mat& inputBlob)
{
    cv::dnn::Net net = cv::dnn::readNetFromCaffe(files.prototxt, files.caffemodel);
    net.setInput(inputBlob, "data");
    // Only the pass is guarded; a failure while importing or binding the input reaches the caller
    // as an exception.
    try {
        net.forward("prob");
    } catch (const cv::Exception& err) {
        return err.msg;
    }
    return {};
}
