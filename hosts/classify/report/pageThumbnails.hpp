#pragma once
// The thumbnails a run keeps for its report: only those the page can show (htmlReport.hpp's
// limits), so that a run of a million images holds a few thousand pictures, not a million.

#include "records/imageResult.hpp"

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

class PageThumbnails {
public:
    explicit PageThumbnails(std::vector<ImageResult>& results) : results_(results) {}

    // Gives results[index], just answered, its thumbnail when the page may show it, and takes
    // theirs from the images the page no longer can. The page made at the end is the one that
    // every thumbnail kept would give.
    void offer(std::size_t index, std::string png);

    struct Ranked {
        float score;
        std::size_t index;
    };

private:
    void release(const Ranked& ranked);
    void trimToPageBudget();

    std::vector<ImageResult>& results_;
    // By (true class, answer): the images the gallery shows, in the page's order.
    std::map<std::pair<int, int>, std::vector<Ranked>> cells_;
    std::size_t inCells_ = 0;
    std::vector<Ranked> mostConfident_;  // the page's most confident mistakes, in order
};
