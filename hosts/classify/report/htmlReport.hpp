#pragma once
// A self-contained HTML page that shows how a run went: figures, the confusion matrix, and the
// images it got wrong or could not classify.

#include "modelFiles.hpp"
#include "records/imageResult.hpp"
#include "records/tally.hpp"

#include <string>
#include <vector>

// What the page says of the run beyond its results and figures.
struct ReportFacts {
    ModelFiles model;
    std::vector<std::string> labels;  // class names by index; empty shows the indices
};

// Most misclassified thumbnails shown for one (true class, answer) pair; the rest are counted.
inline constexpr std::size_t thumbnailsPerCell = 24;
// Most thumbnails on the whole page, so that a model of many classes still gives a page of a few
// megabytes: the most confident mistakes first, then the cells in the order of the matrix.
inline constexpr std::size_t thumbnailsPerPage = 2400;
// Thumbnails of the most confident mistakes of the whole run.
inline constexpr std::size_t mostConfidentShown = 24;
// Most paths listed of the images that could not be classified; the rest are counted.
inline constexpr std::size_t failurePathsListed = 100;

// Writes the page to a new file in reportPath's folder, which replaces the name once whole: a
// link of that name is replaced, and what it led to is never touched. Returns false, after one
// line on stderr, when it cannot; the file named is then as it was.
bool writeHtmlReport(const std::string& reportPath, const std::vector<ImageResult>& results,
                     const RunFigures& figures, const ReportFacts& facts);
