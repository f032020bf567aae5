#include "input/labels.hpp"

#include "input/textLines.hpp"
#include "records/setupError.hpp"

std::vector<std::string> readLabels(const std::string& labelsFile)
{
    std::vector<std::string> labels = readTextFile(labelsFile, "labels");
    if (labels.empty())
        throw SetupError("the labels file " + labelsFile + " holds no label");
    // A tab would split the label column in two and shift every column after it.
    for (std::size_t line = 0; line < labels.size(); ++line)
        if (labels[line].find('\t') != std::string::npos)
            throw SetupError(labelsFile + ":" + std::to_string(line + 1) + ": a label holds a tab");
    return labels;
}
