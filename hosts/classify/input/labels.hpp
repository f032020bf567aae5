#pragma once
// The names of the classes, for the label column.

#include <string>
#include <vector>

// One name a line; line 1 names class 0. Throws SetupError when the file cannot be read, holds
// no name, or a name holds a tab (the column separator of the result lines).
std::vector<std::string> readLabels(const std::string& labelsFile);
