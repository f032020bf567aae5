#pragma once
// What a run says about itself on stderr: the summary, and the accuracy when true classes are
// known.

#include "records/tally.hpp"

#include <ostream>

// "N images, F failures, R images/s", and with a minScore above anyScore, the coverage: the
// share of the images answered (classified with a winning score of at least minScore).
void writeSummary(std::ostream& out, const RunFigures& figures);

// The accuracy over the images of known class (an image not classified counts as wrong), with
// a minScore above anyScore also the accuracy over the answered among them, and the confusion
// matrix over the classes that occur among them, as true class or as answer: a row and a column
// for each, in increasing order, and a column "error" when images of known class were not
// classified. Past largestMatrixShown classes, a line saying so, the most confused pairs and
// each true class's images and right answers instead. Writes nothing when no true class is known.
void writeScores(std::ostream& out, const RunFigures& figures);
