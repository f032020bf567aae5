#pragma once
// The result lines (resultLine.hpp) on stdout, in the order of the images, while answers arrive
// in any order.

#include "output/resultLine.hpp"
#include "records/imageResult.hpp"

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

class OrderedOutput {
public:
    OrderedOutput(std::ostream& out, std::vector<ImageResult>& results,
                  const std::vector<std::string>& labels, const LineFormat& format);

    // Stores the answer, then writes and flushes every line that no earlier image holds back
    // any more. Throws std::system_error, with the errno of the failed write, when out fails.
    void record(std::size_t index, int answer, std::vector<ClassScore> best);

private:
    std::ostream& out_;
    std::vector<ImageResult>& results_;
    const std::vector<std::string>& labels_;
    const LineFormat& format_;
    std::vector<bool> answered_;
    std::size_t written_ = 0;
};
