#pragma once
// The two files a Caffe model comes in, as initSession takes them: the one record of a model's
// location that classify, the tests and the soak share.

#include <string>

struct ModelFiles {
    std::string prototxt;    // the network description (text)
    std::string caffemodel;  // the weights (binary); empty for a network that needs none
};
