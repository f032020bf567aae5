#pragma once
// The result lines on stdout, in the order of the images, while answers arrive in any order.

#include "imageResult.hpp"
#include "options.hpp"

#include <cstddef>
#include <string>
#include <vector>

// "path<TAB>class", "path<TAB>class<TAB>label" when labels are given (empty for a class beyond
// them), or "path<TAB>error". A winning score below format.minScore puts "unsure" in place of
// the class (and an empty label). Then, but for error lines, --top's groups
// "<TAB>class[<TAB>label]<TAB>score", best first, or else --scores' "<TAB>score".
std::string resultLine(const ImageResult& result, const std::vector<std::string>& labels,
                       const LineFormat& format);

class OrderedOutput {
public:
    OrderedOutput(std::vector<ImageResult>& results, const std::vector<std::string>& labels,
                  const LineFormat& format);

    // Stores the answer, then writes every line that no earlier image holds back any more.
    void record(std::size_t index, int answer, std::vector<ClassScore> best);

private:
    std::vector<ImageResult>& results_;
    const std::vector<std::string>& labels_;
    const LineFormat& format_;
    std::vector<bool> answered_;
    std::size_t written_ = 0;
};
