// The talk between classify and its workers, without starting any.

#include "workerProtocol.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace {

// Holds all 256 byte values once, NUL and newline included; the counter is an int because a char
// could not reach 256.
std::string everyByte()
{
    std::string bytes;
    for (int c = 0; c < 256; ++c)
        bytes += static_cast<char>(c);
    return bytes;
}

TEST(WorkerProtocol, pathsReachTheWorkerWhateverBytesTheyHold)
{
    const std::vector<std::string> paths = {
        "a.png", "", std::string("nul\0inside.png", 14), "line\nbreak\ttab\\.png", everyByte(),
        std::string(5000, 'x'),
    };
    // One thread writes everything before it reads anything, so all frames together must fit in
    // the pipe's buffer or write would block for good. The paths come to 5294 bytes, against the
    // 64 KiB a Linux pipe usually holds.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    for (const std::string& path : paths) {
        const std::string frame = framedPath(path);
        ASSERT_EQ(write(ends[1], frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    }
    // The path alone has 9 bytes, so 7 bytes cannot be a whole frame.
    const std::string cut = framedPath("cut short").substr(0, 7);
    ASSERT_EQ(write(ends[1], cut.data(), cut.size()), static_cast<ssize_t>(cut.size()));
    // Without this the last read would wait for the rest of the cut frame instead of meeting the
    // end of the pipe.
    close(ends[1]);
    for (const std::string& path : paths)
        EXPECT_EQ(readFramedPath(ends[0]), path);
    EXPECT_EQ(readFramedPath(ends[0]), std::nullopt);  // a frame cut short ends the paths
    close(ends[0]);
}

// Lays the values out in the machine's own byte order, as a worker writes its init status: {0, 7,
// -1, 3} becomes 16 bytes.
std::string valueBytes(const std::vector<std::int32_t>& values)
{
    std::string bytes(values.size() * sizeof(std::int32_t), '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

std::vector<std::pair<std::size_t, std::int32_t>> pairs(const std::vector<Answer>& answers)
{
    std::vector<std::pair<std::size_t, std::int32_t>> result;
    for (const Answer& answer : answers)
        result.emplace_back(answer.index, answer.value);
    return result;
}

TEST(WorkerProtocol, answersCutAnywhereGoToThePathsInTheOrderSent)
{
    const std::string bytes = valueBytes({0, 7, -1, 3});
    // Pieces of 5 split the 16 bytes at 5, 10 and 15, never between two values: the first piece
    // brings the init status and one byte of the 7, which the ledger must keep until the next. The
    // last piece is then a single byte, hence the min below.
    for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(5), bytes.size()}) {
        WorkerLedger ledger;
        // Neither rising nor falling, so matching answers by sorted index would fail.
        for (std::size_t index : {4, 9, 2})
            ledger.pathSent(index);
        std::vector<Answer> answers;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            const std::size_t count = std::min(piece, bytes.size() - at);
            const std::vector<Answer> some = ledger.bytesReceived(bytes.data() + at, count);
            answers.insert(answers.end(), some.begin(), some.end());
        }
        const std::vector<std::pair<std::size_t, std::int32_t>> expected = {{4, 7}, {9, -1}, {2, 3}};
        EXPECT_EQ(pairs(answers), expected) << "pieces of " << piece;
        EXPECT_TRUE(ledger.loaded());
        EXPECT_TRUE(ledger.unanswered().empty());
    }
}

TEST(WorkerProtocol, theInitStatusSaysWhetherTheWorkerLoadedTheModel)
{
    WorkerLedger ledger;
    EXPECT_FALSE(ledger.initAnswered());
    // The temporary string lives until the end of the full expression, so its bytes are still
    // there during the call.
    ledger.bytesReceived(valueBytes({-1}).data(), sizeof(std::int32_t));
    EXPECT_TRUE(ledger.initAnswered());
    EXPECT_FALSE(ledger.loaded());
}

TEST(WorkerProtocol, aWorkerThatAnswersMoreThanItWasSentEndsTheRun)
{
    // Each case holds one value too many: in the second, 5 and 6 answer the two paths and 7 has
    // none left.
    const struct {
        std::size_t pathsSent;
        std::vector<std::int32_t> values;  // the init status first
    } cases[] = {
        {0, {0, 5}},
        {2, {0, 5, 6, 7}},
        {1, {-1, 5}},  // a worker that failed to load answers nothing
    };
    for (const auto& c : cases) {
        WorkerLedger ledger;
        for (std::size_t index = 0; index < c.pathsSent; ++index)
            ledger.pathSent(index);
        const std::string bytes = valueBytes(c.values);
        try {
            ledger.bytesReceived(bytes.data(), bytes.size());
            // Reached only when nothing was thrown; an exception of an unrelated type passes the
            // catch and fails the test by itself.
            ADD_FAILURE() << "no error after " << c.values.size() << " values for "
                          << c.pathsSent << " paths";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "a worker answered more images than it was sent");
        }
    }
}

// The choice is the worker with the fewest paths in flight, the first among equals, and none once
// all are at the limit or there are no workers. The first four cases follow three idle workers
// being fed in turn: 0, 1, 2, then 0 again.
TEST(WorkerProtocol, everyWorkerIsSentOnePathBeforeAnyIsSentTwo)
{
    const struct {
        std::vector<std::size_t> inFlight;
        std::optional<std::size_t> chosen;
    } cases[] = {
        {{0, 0, 0}, 0},
        {{1, 0, 0}, 1},
        {{1, 1, 0}, 2},
        {{1, 1, 1}, 0},
        {{2, 1, 2}, 1},
        {{4, 3, 4}, 1},
        {{4, 4, 4}, std::nullopt},
        {{}, std::nullopt},
    };
    // With a limit of 4, {4, 3, 4} still has room at position 1, while {4, 4, 4} has none.
    for (const auto& c : cases)
        EXPECT_EQ(workerToFeed(c.inFlight, 4), c.chosen) << ::testing::PrintToString(c.inFlight);
}

}  // namespace
