#pragma once
// The line classify writes for each image, and reading such a line back (as --truth does), in
// one place so that both sides keep to one format.
//
// A line is "path<TAB>class", "path<TAB>class<TAB>label" when labels are given (empty for a
// class beyond them), or "path<TAB>error". A winning score below the format's minScore puts
// "unsure" in place of the class (and the label, when labels are given, is empty). Then, but
// for error lines, come --top's groups "<TAB>class[<TAB>label]<TAB>score", best first, or else
// --scores' "<TAB>score". A path holding a backslash, a tab or a newline is written in the way
// of sha256sum (which escapes a carriage return where this escapes the tab that splits the
// fields): the line begins with a backslash and the path has "\\", "\t" and "\n" in their
// place.

#include "records/imageResult.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The columns of a result line beyond path, class and label.
struct LineFormat {
    bool winningScore = false;  // --scores: the answer's score
    unsigned top = 0;           // --top K: the K best classes, each with its score
    float minScore = anyScore;  // --min-score S: a winning score below S is "unsure"

    // How many of the best classes a worker must send back.
    unsigned classesWanted() const { return top > 1 ? top : 1; }
};

std::string resultLine(const ImageResult& result, const std::vector<std::string>& labels,
                       const LineFormat& format);

// The first two fields of a result line: the path as it was before escaping, and the class
// field ("error", "unsure" or a class index, unchecked). Fields after them are not looked at.
struct ResultFields {
    std::string path;
    std::string classField;
};

// Nothing when the line has no tab, or an escaped path holds a backslash not followed by '\\',
// 't' or 'n'. The path may be empty: classify '' writes "<TAB>error".
std::optional<ResultFields> readResultLine(std::string_view line);
