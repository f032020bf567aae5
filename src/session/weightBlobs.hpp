#pragma once
// How many weight blobs a Caffe weights file (binary protocol buffers) gives each layer, read
// without OpenCV, so that a layer that would index blobs it lacks can be refused first.

#include <map>
#include <optional>
#include <string>
#include <string_view>

// Each layer name with the blob count OpenCV's importer takes for it: that of the first layer of
// the name that has any. Both the "layer" and the older "layers" forms are read. Empty when the
// bytes are not a well-formed message.
std::optional<std::map<std::string, int>> weightBlobCounts(std::string_view bytes);
