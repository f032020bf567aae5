// The class choice on the output matrix itself, where the score is visible.

#include "inference/selectTopClass.hpp"

#include <gtest/gtest.h>

namespace {

TEST(SelectTopClass, widensTheWinningFloatExactly)
{
    const cv::Mat scores = (cv::Mat_<float>(1, 3) << 0.05f, 0.1f, 0.07f);
    // Neither an index nor -1, so an unwritten result is noticed.
    std::int32_t classId = -2;
    double classProb = 0.0;
    selectTopClass(scores, &classId, &classProb);
    EXPECT_EQ(classId, 1);
    // Widening keeps the float's value, about 0.1000000015, which is not the double 0.1.
    EXPECT_EQ(classProb, static_cast<double>(0.1f));
    EXPECT_NE(classProb, 0.1);
}

TEST(SelectTopClass, readsAFourAxisOutputInStorageOrder)
{
    const int shape[] = {1, 2, 3, 4};
    cv::Mat scores(4, shape, CV_32F, cv::Scalar(0));
    // Element 17 is [0][1][1][1], as 1 * 12 + 1 * 4 + 1 = 17.
    scores.ptr<float>()[17] = 3.0f;
    std::int32_t classId = -2;
    double classProb = 0.0;
    selectTopClass(scores, &classId, &classProb);
    EXPECT_EQ(classId, 17);
    EXPECT_EQ(classProb, 3.0);
}

}  // namespace
