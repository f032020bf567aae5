#pragma once
// The layer parameters that OpenCV divides by, sizes memory from or indexes with, checked
// before OpenCV builds a layer from them: a value it does not expect there ends the process
// (SIGFPE, SIGSEGV) instead of raising a failure.

#include "session/descriptionText.hpp"

#include <map>
#include <string>
#include <vector>

// "" when every layer of the description (the "layer" and the older "layers" forms) is one
// OpenCV can build with the weight blobs given by layer name; otherwise one sentence naming the
// first layer that is not, and why.
std::string unbuildableLayer(const std::vector<TextEntry>& description,
                             const std::map<std::string, int>& weightBlobs);
