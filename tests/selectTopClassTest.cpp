// The class choice on the output matrix itself, where the score is visible.

#include "inference/classRanking.hpp"
#include "inference/selectTopClass.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace {

// 0.1f is not exactly 0.1: widened to double it is about 0.10000000149. The first check on
// classProb demands exactly that value, and the EXPECT_NE fails if the score is ever rounded or
// passed through decimal text on the way.
TEST(SelectTopClass, widensTheWinningFloatExactly)
{
    const cv::Mat scores = (cv::Mat_<float>(1, 3) << 0.05f, 0.1f, 0.07f);
    // Starts at -2 because -1 and every index from 0 up are possible results, so a classId that
    // was not written shows.
    std::int32_t classId = -2;
    double classProb = 0.0;
    selectTopClass(scores, &classId, &classProb);
    EXPECT_EQ(classId, 1);
    EXPECT_EQ(classProb, static_cast<double>(0.1f));
    EXPECT_NE(classProb, 0.1);
}

TEST(SelectTopClass, readsAFourAxisOutputInStorageOrder)
{
    const int shape[] = {1, 2, 3, 4};
    cv::Mat scores(4, shape, CV_32F, cv::Scalar(0));
    // Element 17 of 24 sits at (0, 1, 1, 1): 1 * 12 + 1 * 4 + 1. Flattening the axes in another
    // order would give another index.
    scores.ptr<float>()[17] = 3.0f;
    std::int32_t classId = -2;
    double classProb = 0.0;
    selectTopClass(scores, &classId, &classProb);
    EXPECT_EQ(classId, 17);
    EXPECT_EQ(classProb, 3.0);
}

// The classes and scores ranked, as (index, score) pairs.
std::vector<std::pair<int, float>> ranking(const std::vector<float>& scores, std::size_t most)
{
    std::vector<std::pair<int, float>> pairs;
    // The last argument is an upper limit: asking for 9 of four scores, two of them NaN, yields
    // two pairs.
    for (const RankedClass& ranked : rankedClasses(scores.data(), scores.size(), most))
        pairs.emplace_back(ranked.classIndex, ranked.score);
    return pairs;
}

TEST(ClassRanking, ordersByFallingScoreLowerIndexFirstAmongEqualsAndNeverANaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    using Ranking = std::vector<std::pair<int, float>>;
    const struct {
        std::vector<float> scores;
        std::size_t most;
        Ranking ranked;
    } cases[] = {
        {{0.1f, 0.7f, 0.2f}, 3, {{1, 0.7f}, {2, 0.2f}, {0, 0.1f}}},
        {{0.5f, 0.2f, 0.5f, 0.5f}, 2, {{0, 0.5f}, {2, 0.5f}}},
        {{nan, 0.3f, nan, 0.9f}, 9, {{3, 0.9f}, {1, 0.3f}}},
        {{-inf, nan, -inf}, 2, {{0, -inf}, {2, -inf}}},
        {{nan, nan}, 1, {}},
        {{}, 1, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ranking(c.scores, c.most), c.ranked) << ::testing::PrintToString(c.scores);
        // The library's choice is the first of the ranking, or -1 when it is empty.
        if (c.scores.empty())
            continue;
        std::int32_t classId = -2;
        double classProb = 0.0;
        // A Mat made from a vector is a single column, so reshape(1, 1) turns it into the one-row
        // matrix.
        selectTopClass(cv::Mat(c.scores, true).reshape(1, 1), &classId, &classProb);
        // All scores at -inf must still choose class 0; only all NaN gives -1.
        EXPECT_EQ(classId, c.ranked.empty() ? -1 : c.ranked.front().first);
    }
}

}  // namespace
