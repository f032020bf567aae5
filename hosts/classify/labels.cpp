/*
 * Reads the labels file, keeping blank lines as empty labels so that later class indices do not
 * shift.
 */
#include "labels.hpp"

#include "setupError.hpp"
#include "textLines.hpp"

std::vector<std::string> readLabels(const std::string& labelsFile)
{
    std::vector<std::string> labels = readTextFile(labelsFile, "labels");
    if (labels.empty())
        throw SetupError("the labels file " + labelsFile + " holds no label");
    return labels;
}
