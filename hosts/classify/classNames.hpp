#pragma once
// The files that give classes meaning: names for the indices, and the true class of images.

#include "imageResult.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// One name a line; line 1 names class 0. Throws SetupError when the file cannot be read or holds
// no name.
std::vector<std::string> readLabels(const std::string& labelsFile);

// The true class that a file name states with the one digit it begins with, as in
// "7-0042.png" or "3.jpg"; nothing for names such as "2024-05-01.png".
std::optional<int> trueClassFromName(const std::string& path);

// Lines of path<TAB>class, where more tab-separated fields may follow and a class of "error" or
// "unsure" states nothing, so classify's own output serves as well. Paths are compared after making them
// absolute from the current folder. Throws SetupError when the file cannot be read or a line is
// not of that form.
class TruthTable {
public:
    explicit TruthTable(const std::string& truthFile);
    std::optional<int> trueClassOf(const std::string& path) const;

private:
    std::unordered_map<std::string, int> trueClasses_;
};

// Sets each result's truth: from the table when one is given, from the file name otherwise.
void assignTruth(std::vector<ImageResult>& results, const std::optional<TruthTable>& table);
