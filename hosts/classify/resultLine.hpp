#pragma once
// The line classify writes for each image, and reading such a line back (as --truth does), in
// one place so that both sides keep to one format.
//
// A line is "path<TAB>class", "path<TAB>class<TAB>label" when labels are given (empty for a
// class beyond them), or "path<TAB>error". A path holding a backslash, a tab or a newline is
// written as sha256sum writes such names: the line begins with a backslash and the path has
// "\\", "\t" and "\n" in their place.

#include "imageResult.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::string resultLine(const ImageResult& result, const std::vector<std::string>& labels);

// The first two fields of a result line: the path as it was before escaping, and the class
// field ("error" or a class index, unchecked). Fields after them are not looked at.
struct ResultFields {
    std::string path;
    std::string classField;
};

// Nothing when the line has no tab after a non-empty path, or an escaped path holds a backslash
// not followed by '\\', 't' or 'n'.
std::optional<ResultFields> readResultLine(std::string_view line);
