#pragma once
// Which images the page shows, within its limits (htmlReport.hpp).

#include "records/imageResult.hpp"

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The images the page shows, picked in one pass after the tally: per matrix cell the most
// confident wrong answers, the most confident mistakes of the whole run, the first failures.
struct Shown {
    std::map<std::pair<int, int>, std::vector<const ImageResult*>> cells;  // (truth, answer)
    std::vector<const ImageResult*> mostConfident;
    std::vector<const ImageResult*> failures;
    std::string folder;              // the folder all paths share, ending in '/', or empty
};

Shown shownOf(const std::vector<ImageResult>& results);

// Known to be of a class other than its answer: the images the page may picture.
bool isMistake(const ImageResult& result);
