#pragma once
// Where classify finds its model when none is named.

#include <string>

struct ModelPaths {
    std::string prototxt;
    std::string caffemodel;
};

// The digit model that comes with classify.
ModelPaths bundledModel();
