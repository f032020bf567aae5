#pragma once
// Turning the PATH arguments into the list of images to classify.

#include <istream>
#include <string>
#include <vector>

// Expands each argument in order: a folder becomes the image files under it (recursively, in
// sorted order, chosen by extension), "-" becomes the paths read from paths (one a line, each
// expanded the same way; blank lines are skipped), anything else, a path that cannot even be
// examined included, is taken as an image file as it stands. Throws SetupError when a folder
// cannot be read.
std::vector<std::string> gatherPaths(const std::vector<std::string>& arguments,
                                     std::istream& paths);
