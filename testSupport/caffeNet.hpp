#pragma once
// Small Caffe networks whose answers are known, written the way the importer reads them: a text
// description and a binary weights file.

#include "modelFiles.hpp"

#include <opencv2/core.hpp>

#include <filesystem>
#include <string>
#include <vector>

struct WeightBlob {
    std::vector<int> shape;
    std::vector<float> values;
};

struct LayerWeights {
    std::string layerName;
    std::vector<WeightBlob> blobs;
};

struct CaffeNet {
    std::string description;  // Caffe text format
    std::vector<LayerWeights> weights;
};

// The declaration of the input "data" as a batch of one side x side grey image.
std::string inputDeclaration(int side = 28);

// One InnerProduct layer "prob" on the 28 x 28 input: scores = weights * pixels + bias, where
// weights is a CV_32F matrix of one row per class and 784 columns.
CaffeNet fullyConnectedNet(const cv::Mat& weights, const std::vector<float>& bias);

// Class r * gridCols + c scores the sum of the grey levels in cell (r, c) of a
// gridRows x gridCols grid over the 28 x 28 input: a bright cell k gives class k.
CaffeNet regionGridNet(int gridRows, int gridCols);

// The region grid of gridRows x gridCols cells, run behind one layer of the given type (a
// layer the test registers, see passThroughLayer.hpp).
CaffeNet gridNetBehind(const std::string& layerType, int gridRows, int gridCols);

// Scores that do not depend on the image: all weights zero, the scores are the biases.
CaffeNet fixedScoresNet(const std::vector<float>& scores);

// A description with only the input: the importer returns an empty network for it.
CaffeNet emptyNet();

// The binary NetParameter holding the weights, as the Caffe binary format encodes it.
std::string encodeCaffemodel(const std::vector<LayerWeights>& weights);

// Writes dir/stem.prototxt and dir/stem.caffemodel.
ModelFiles writeNet(const std::filesystem::path& dir, const std::string& stem, const CaffeNet& net);

// The message of OpenCV's failure when the files are imported and run once on the batch, as the
// library runs them; "" when the pass succeeds.
std::string failedPassMessage(const ModelFiles& files, const cv::Mat& inputBlob);
