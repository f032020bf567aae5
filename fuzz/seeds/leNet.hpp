#pragma once
// A LeNet-shaped Caffe network, small and with seeded random weights: a seed that takes the
// importer through convolution, pooling, activation and softmax layers, as the digit network
// does, in a few kilobytes.

#include "caffeNet.hpp"

#include <cstdint>

CaffeNet smallLeNet(std::uint32_t seed);
