#pragma once
// What a run learns about one image: the plain record that the output, the scores and any report
// are made from.

#include <optional>
#include <string>

struct ImageResult {
    std::string path;
    int answer = -1;           // class index, -1 when not classified
    std::optional<int> truth;  // class index, when known
};
