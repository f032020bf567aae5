#pragma once
// The sections of the page, in the order it shows them; each writes nothing when it has
// nothing to show.

#include "records/tally.hpp"
#include "report/htmlReport.hpp"
#include "report/page/shownImages.hpp"

#include <ostream>
#include <vector>

// The title and the run's figures.
void writeHeader(std::ostream& page, const RunFigures& figures);

// The model, and the folder that the paths further down are shown in.
void writeRunSection(std::ostream& page, const Shown& shown, const ReportFacts& facts);

// The confusion matrix, its wrong answers linked to their images; past largestMatrixShown
// classes, the most confused pairs and each class's figures instead, and a note that says so.
void writeMatrix(std::ostream& page, const Tally& tally, const ReportFacts& facts);

// Histograms of the winning scores, of right and wrong answers apart when classes are known.
void writeScoreHistograms(std::ostream& page, const Tally& tally, const std::vector<ImageResult>& results);

// Coverage and accuracy at several thresholds on the winning score.
void writeCoverageTable(std::ostream& page, const RunFigures& figures);

// The wrong answers given with the highest scores.
void writeMostConfident(std::ostream& page, const Shown& shown, const ReportFacts& facts);

// The wrong answers by true class, then by answer.
void writeGallery(std::ostream& page, const Tally& tally, const Shown& shown, const ReportFacts& facts);

// The images that could not be classified.
void writeFailures(std::ostream& page, const Tally& tally, const Shown& shown);
