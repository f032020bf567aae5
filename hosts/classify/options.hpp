#pragma once
// The command line of classify.

#include "imageResult.hpp"
#include "modelLocation.hpp"

#include <optional>
#include <string>
#include <vector>

// The columns of a result line beyond path, class and label.
struct LineFormat {
    bool winningScore = false;    // --scores: the answer's score
    unsigned top = 0;             // --top K: the K best classes, each with its score
    float minScore = anyScore;    // --min-score S: a winning score below S is "unsure"

    // How many of the best classes a worker must send back.
    unsigned classesWanted() const { return top > 1 ? top : 1; }
};

struct Options {
    std::vector<std::string> paths;  // image files, folders, or "-" for paths on stdin
    ModelPaths model;
    std::optional<std::string> labelsFile;
    std::optional<std::string> truthFile;
    std::optional<std::string> reportFile;
    LineFormat lineFormat;
    unsigned jobs = 1;
};

// Reads the command line. When the run should end here instead (--help, --version, a bad
// option), writes what is due, sets exitStatus and returns nothing.
std::optional<Options> parseOptions(int argc, char** argv, int* exitStatus);
