// The result lines come out in the order of the images, whatever order the answers arrive in.

#include "orderedOutput.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <sstream>

namespace {

// Tries all 24 arrival orders of four answers and, after each record call, compares the whole
// stream with the lines of the unbroken run of answered images from the first one on, so a line
// that comes early, late or twice fails.
TEST(OrderedOutput, writesEachLineAsSoonAsNoEarlierImageHoldsItBack)
{
    const std::vector<std::string> paths = {"a.png", "b.png", "c.png", "d.png"};
    std::vector<std::size_t> arrival(paths.size());
    std::iota(arrival.begin(), arrival.end(), 0);
    do {
        std::vector<ImageResult> results(paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i)
            results[i].path = paths[i];
        std::ostringstream out;
        const std::vector<std::string> noLabels;
        OrderedOutput output(out, results, noLabels);
        std::vector<bool> answered(paths.size(), false);
        for (std::size_t index : arrival) {
            output.record(index, static_cast<int>(index) + 5);
            answered[index] = true;
            std::string expected;
            // Stops at the first unanswered image: for the arrival order 1, 0, 2, 3 nothing is
            // expected after the first answer, then the lines of a.png and b.png together.
            for (std::size_t i = 0; i < paths.size() && answered[i]; ++i)
                expected += paths[i] + '\t' + std::to_string(i + 5) + '\n';
            EXPECT_EQ(out.str(), expected) << ::testing::PrintToString(arrival);
        }
    } while (std::next_permutation(arrival.begin(), arrival.end()));
}

}  // namespace
