#pragma once
// The true class of each image, from a truth file or from the image's name.

#include "records/imageResult.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The true class that a file name states with the one digit it begins with, as in
// "7-0042.png" or "3.jpg"; nothing for names such as "2024-05-01.png".
std::optional<int> trueClassFromName(const std::string& path);

// Result lines (resultLine.hpp) whose class field is a class index: classify's own output
// serves, further fields are ignored and a class of "error" or "unsure" states nothing. Paths
// are compared after making them absolute from the current folder and lexically normal, so
// "./x" is "x". Throws SetupError when the file cannot be read, a line is not of that form, or
// two lines give one image different classes.
class TruthTable {
public:
    explicit TruthTable(const std::string& truthFile);
    std::optional<int> trueClassOf(const std::string& path) const;

private:
    struct Entry {
        int trueClass;
        std::size_t lineNumber;
    };
    std::unordered_map<std::string, Entry> entries_;
};

// Sets each result's truth: from the table when one is given, from the file name otherwise.
void assignTruth(std::vector<ImageResult>& results, const std::optional<TruthTable>& table);
