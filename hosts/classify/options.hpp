#pragma once
// The command line of classify.

#include "gatherPaths.hpp"
#include "resultLine.hpp"
#include "modelLocation.hpp"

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
};

// Reads the command line. When the run should end here instead (--help, --version, a bad
// option), writes what is due, sets exitStatus and returns nothing.
std::optional<Options> parseOptions(int argc, char** argv, int* exitStatus);
