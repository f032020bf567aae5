#pragma once
// The command line of classify.

#include "input/gatherPaths.hpp"
#include "modelFiles.hpp"
#include "output/resultLine.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct Options {
    std::vector<std::string> paths;  // image files, folders, or "-" for paths on stdin
    PathSeparator stdinSeparator = PathSeparator::newline;
    ModelFiles model;
    std::optional<std::string> labelsFile;
    std::optional<std::string> truthFile;
    std::optional<std::string> reportFile;
    LineFormat lineFormat;
    unsigned jobs = 1;
    std::chrono::duration<double> timeout{60.0};  // for one image, or loading the model
    std::optional<std::size_t> maxMemory;         // bytes an image may add to a worker
};

// Reads the command line. When the run should end here instead (--help, --version, a bad
// option), writes what is due, sets exitStatus and returns nothing.
std::optional<Options> parseOptions(int argc, char** argv, int* exitStatus);
