// Calls that overlap, from threads of a host that does not know it must not: each is answered as
// if it had come alone.

#include "classifier.h"
#include "caffeNet.hpp"
#include "t10kDigits.hpp"
#include "passThroughLayer.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int threadCount = 8;

class ConcurrencyTest : public ::testing::Test {
protected:
    ScratchDir dir;
};

TEST_F(ConcurrencyTest, digitsPredictedFromManyThreadsAtOnceGetTheirOwnAnswers)
{
    std::vector<Digit> digits = readT10kDigits(T10K_IMAGES, T10K_LABELS);
    digits.resize(300);
    const std::vector<std::string> files = writeDigitPngs(digits, dir.path());
    captureOutput([] { ASSERT_EQ(initSession(DIGITS_PROTOTXT, DIGITS_CAFFEMODEL), 0); });
    // Answers taken one at a time on this thread are the reference for the overlapping calls
    // below.
    std::vector<int> alone;
    for (const std::string& file : files)
        alone.push_back(predict(file.c_str()));
    // The model reads nearly all of them right: the answers above are worth comparing with.
    ASSERT_GE(std::count_if(alone.begin(), alone.end(), [&, i = 0](int answer) mutable {
                  return answer == digits[i++].label;
              }), 290);

    // Each thread starts at its own place in the list, and every other one asks for the scores.
    std::vector<std::vector<int>> answers(threadCount, std::vector<int>(files.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            float scores[10];
            std::int32_t count = 0;
            for (std::size_t k = 0; k < files.size(); ++k) {
                // Spreads the starting points so that threads work on different files at the same
                // moment. With 300 files, thread 3 starts at 3 * 300 / 8 = 112 and wraps to 0
                // after file 299. Storing at i rather than k keeps each row in the order of alone.
                const std::size_t i = (k + t * files.size() / threadCount) % files.size();
                // Each thread writes only its own row, sized beforehand, so the answers need no
                // lock. They are read after the joins.
                answers[t][i] = t % 2 == 0 ? predict(files[i].c_str())
                                           : predictScores(files[i].c_str(), scores, 10, &count);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < threadCount; ++t)
        EXPECT_EQ(answers[t], alone) << "thread " << t;
}

// Eight threads keep predicting one image while this thread swaps the network 200 times. The two
// networks answer differently for that image, so each answer tells which one produced it.
TEST_F(ConcurrencyTest, initSessionAmidPredictionsGivesEachPredictionOneWholeNetwork)
{
    // For an image bright at the bottom, three bands answer 2 and five bands answer 4.
    const ModelFiles threeBands = writeNet(dir.path(), "three", regionGridNet(3, 1));
    const ModelFiles fiveBands = writeNet(dir.path(), "five", regionGridNet(5, 1));
    const std::string bottom = dir.writeImage("bottom.png", imageBrightIn({28, 28}, {0, 25, 28, 3}));
    constexpr int imports = 200;

    std::vector<int> initAnswers;
    std::vector<std::vector<int>> answers(threadCount);
    const StreamOutput written = captureOutput([&] {
        ASSERT_EQ(initSession(threeBands.prototxt.c_str(), threeBands.caffemodel.c_str()), 0);
        std::atomic<bool> importing{true};
        std::vector<std::thread> predicting;
        for (int t = 0; t < threadCount; ++t)
            predicting.emplace_back([&, t] {
                while (importing)
                    answers[t].push_back(predict(bottom.c_str()));
            });
        for (int i = 0; i < imports; ++i) {
            // Starts with fiveBands because threeBands is already loaded: this way every import
            // changes the network.
            const ModelFiles& files = i % 2 == 0 ? fiveBands : threeBands;
            initAnswers.push_back(initSession(files.prototxt.c_str(), files.caffemodel.c_str()));
        }
        // Must be cleared before the joins, as the threads loop until they see it false.
        importing = false;
        for (std::thread& thread : predicting)
            thread.join();
    });

    EXPECT_EQ(initAnswers, std::vector<int>(imports, 0));
    EXPECT_EQ(written.err, "");
    for (int t = 0; t < threadCount; ++t) {
        EXPECT_FALSE(answers[t].empty());
        // Which of the two comes is a matter of timing, but anything else, such as the -1 of a
        // failed call, fails the test.
        for (int answer : answers[t])
            ASSERT_TRUE(answer == 2 || answer == 4) << "thread " << t << " answered " << answer;
    }
}

// Holds every pass until the test lets it go.
struct Gate {
    // Guards both flags once a pass may be running on another thread; changed signals a change of
    // either.
    std::mutex mutex;
    std::condition_variable changed;
    bool passEntered = false;
    bool open = false;
};
// At namespace scope because see is static and takes only the matrix, so the test has no other way
// to hand it the gate.
Gate gate;

class GateLayer : public PassThroughLayer<GateLayer> {
public:
    using PassThroughLayer::PassThroughLayer;
    // Reports that a pass has arrived, then blocks until open is true. The wait releases the
    // mutex, which lets the test take it to read passEntered and set open. With open already true
    // it returns at once.
    static void see(const cv::Mat&)
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        gate.passEntered = true;
        gate.changed.notify_all();
        gate.changed.wait(lock, [] { return gate.open; });
    }
};

// Holds a prediction inside the network, starts an import on another thread and checks that it
// does not finish until the prediction is let go.
TEST_F(ConcurrencyTest, initSessionWaitsForThePredictionInProgress)
{
    if (ownLayersAreUnseen != nullptr)
        GTEST_SKIP() << ownLayersAreUnseen;
    cv::dnn::LayerFactory::registerLayer("Gate", GateLayer::create);
    const ModelFiles gated = writeNet(dir.path(), "gated", gridNetBehind("Gate", 3, 1));
    const ModelFiles fiveBands = writeNet(dir.path(), "five", regionGridNet(5, 1));
    const std::string bottom = dir.writeImage("bottom.png", imageBrightIn({28, 28}, {0, 25, 28, 3}));
    gate.open = true;  // initSession's own trial pass goes through
    captureOutput([&] { ASSERT_EQ(initSession(gated.prototxt.c_str(), gated.caffemodel.c_str()), 0); });
    gate.open = false;
    // The trial pass set this to true; left so, the wait below would end before the held
    // prediction had reached the layer.
    gate.passEntered = false;

    auto held = std::async(std::launch::async, [&] { return predict(bottom.c_str()); });
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::seconds(60), [] { return gate.passEntered; }))
            << "the prediction never reached the network";
    }
    // The async policy matters: a deferred call would not start by itself, and wait_for would
    // report deferred instead of timeout.
    auto replacing = std::async(std::launch::async, [&] {
        return initSession(fiveBands.prototxt.c_str(), fiveBands.caffemodel.c_str());
    });
    // However long the pass is held, the import does not take its network away.
    EXPECT_EQ(replacing.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    {
        // Changing open under the mutex keeps the notification from falling between the layer's
        // check of open and its going to sleep, where it would be lost.
        const std::lock_guard<std::mutex> lock(gate.mutex);
        gate.open = true;
    }
    gate.changed.notify_all();
    // 2 is the answer of the three-band network, so the held prediction finished on the one it
    // began with. The 4 below shows that the import then took effect.
    EXPECT_EQ(held.get(), 2);
    EXPECT_EQ(replacing.get(), 0);
    EXPECT_EQ(predict(bottom.c_str()), 4);
    // The factory's registrations are process-wide and would outlast this test.
    cv::dnn::LayerFactory::unregisterLayer("Gate");
}

}  // namespace
