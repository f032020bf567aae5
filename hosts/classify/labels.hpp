#pragma once
// The names of the classes, for the label column.

#include <string>
#include <vector>

// One name a line; line 1 names class 0. Throws SetupError when the file cannot be read or holds
// no name.
std::vector<std::string> readLabels(const std::string& labelsFile);
