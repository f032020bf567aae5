// The parent's bookkeeping without a process: workers played by the test with the bytes a worker
// writes, the clock given by the test.

#include "workers/parent/scheduler.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Clock = Scheduler::Clock;
using std::chrono::seconds;

std::string loadedStatus()
{
    const auto status = static_cast<std::int32_t>(LoadStatus::loaded);
    return std::string(reinterpret_cast<const char*>(&status), sizeof status);
}

std::string answerBytes(std::int32_t value)
{
    return framedAnswer(value, {}, "");
}

// Sends every waiting path it can, as the supervisor does, at now.
void feed(Scheduler& scheduler, Clock::time_point now)
{
    while (scheduler.anyWaiting()) {
        const std::optional<std::size_t> worker = scheduler.workerWithRoom();
        if (!worker)
            return;
        scheduler.pathSent(*worker, *scheduler.nextWaiting(), now);
    }
}

TEST(Scheduler, aWorkerIsOverdueOnlyWhileLoadingOrHoldingAPathAndTimeHeldUpIsNotItsOwn)
{
    const Clock::time_point start{};
    Scheduler scheduler(2, seconds(10), 1);
    scheduler.addWorker(start);
    EXPECT_EQ(scheduler.millisecondsToFirstDeadline(start + seconds(4)), 6000);
    EXPECT_EQ(scheduler.overdue(start + seconds(10)), std::vector<std::size_t>{0});
    const std::string loaded = loadedStatus();
    scheduler.bytesReceived(0, loaded.data(), loaded.size(), start + seconds(1));
    // Loaded with nothing to do: no deadline.
    EXPECT_EQ(scheduler.millisecondsToFirstDeadline(start + seconds(100)), -1);
    feed(scheduler, start + seconds(100));
    EXPECT_FALSE(scheduler.anyWaiting());
    EXPECT_TRUE(scheduler.overdue(start + seconds(109)).empty());
    // classify blocked 5 s writing its output: the deadline moves on by as much.
    scheduler.heldUp(seconds(5));
    EXPECT_TRUE(scheduler.overdue(start + seconds(114)).empty());
    EXPECT_EQ(scheduler.overdue(start + seconds(115)), std::vector<std::size_t>{0});
    // An answer starts the clock of the next path.
    const std::string first = answerBytes(3);
    EXPECT_EQ(scheduler.bytesReceived(0, first.data(), first.size(), start + seconds(112)).size(), 1u);
    EXPECT_TRUE(scheduler.overdue(start + seconds(121)).empty());
    // After a stop (Ctrl-Z), the clocks start again.
    scheduler.restartClocks(start + seconds(500));
    EXPECT_EQ(scheduler.millisecondsToFirstDeadline(start + seconds(500)), 10000);
}

TEST(Scheduler, aRemovedWorkerLosesThePathItWasOnAndGivesBackTheRest)
{
    const Clock::time_point start{};
    Scheduler scheduler(6, seconds(10), 1);
    scheduler.addWorker(start);
    scheduler.addWorker(start);
    const std::string loaded = loadedStatus();
    scheduler.bytesReceived(0, loaded.data(), loaded.size(), start);
    scheduler.bytesReceived(1, loaded.data(), loaded.size(), start);
    feed(scheduler, start);
    // Dealt by turns: worker 0 holds 0, 2, 4; worker 1 holds 1, 3, 5.
    EXPECT_EQ(scheduler.ledger(0).unanswered(), (std::deque<std::size_t>{0, 2, 4}));
    EXPECT_EQ(scheduler.removeWorker(0), std::optional<std::size_t>(0));
    EXPECT_EQ(scheduler.workerCount(), 1u);
    EXPECT_EQ(scheduler.takeWaiting(), (std::deque<std::size_t>{2, 4}));
    // A worker that had not loaded loses nothing.
    scheduler.addWorker(start);
    EXPECT_EQ(scheduler.removeWorker(1), std::nullopt);
}

}  // namespace
