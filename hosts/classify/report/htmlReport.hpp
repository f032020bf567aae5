#pragma once
// A self-contained HTML page that shows how a run went: figures, the confusion matrix, and the
// images it got wrong or could not classify.

#include "imageResult.hpp"
#include "modelLocation.hpp"

#include <string>
#include <vector>

struct ReportFacts {
    ModelFiles model;
    std::vector<std::string> labels; // class names by index; empty shows the indices
    double seconds;                  // wall time the classification took
};

// Most misclassified thumbnails shown for one (true class, answer) pair; the rest are counted.
inline constexpr std::size_t thumbnailsPerCell = 24;
// Most paths listed of the images that could not be classified; the rest are counted.
inline constexpr std::size_t failurePathsListed = 100;

// Throws SetupError when reportPath cannot be written, so that a run does not end in vain.
void requireWritableReport(const std::string& reportPath);

// Writes the page to reportPath. Returns false, after one line on stderr, when it cannot.
bool writeHtmlReport(const std::string& reportPath, const std::vector<ImageResult>& results,
                     const ReportFacts& facts);
