// The talk between classify and its workers, without starting any.

#include "workers/parent/scheduler.hpp"
#include "workers/protocol.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace {

// Gives a path holding all 256 byte values, NUL, newline and those above 127 included, so a reader
// that treats any byte as a separator or an end mark fails on it.
std::string everyByte()
{
    std::string bytes;
    // The counter is an int because a char cannot reach 256, so the loop would never end.
    for (int c = 0; c < 256; ++c)
        bytes += static_cast<char>(c);
    return bytes;
}

TEST(WorkerProtocol, pathsReachTheWorkerWhateverBytesTheyHold)
{
    // The explicit length 14 (3 + 1 + 10) keeps the NUL and what follows it; built from the
    // literal alone, the string would stop at "nul". The empty path must come out as a request
    // too, not be skipped.
    const std::vector<std::string> paths = {
        "a.png", "", std::string("nul\0inside.png", 14), "line\nbreak\ttab\\.png", everyByte(),
        std::string(5000, 'x'),
    };
    // Each with the class whose answer needs no thumbnail: none, 0, or one far up.
    const std::int32_t thumbnailUnless[] = {noThumbnail, 0, 2147483647};
    std::string stream;
    // The three classes repeat over the six paths: the empty path gets 0, the path of every byte
    // (i = 4) gets 0 as well, and the 5000-byte one gets 2147483647.
    for (std::size_t i = 0; i < paths.size(); ++i)
        stream += framedPath({paths[i], thumbnailUnless[i % 3]});
    // Cut between the path and its class: the end of the paths comes first.
    stream += framedPath({"cut short", 3}).substr(0, 4 + 9 + 2);
    // The pipe hands the bytes over in pieces of any size.
    for (const std::size_t piece : {std::size_t(1), std::size_t(7), stream.size()}) {
        // A fresh reader for each piece size, since each stream ends in an unfinished request
        // whose bytes must not run into the next round.
        RequestReader reader;
        std::vector<PathRequest> requests;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            const std::size_t count = std::min(piece, stream.size() - at);
            for (PathRequest& request : reader.bytesReceived(stream.data() + at, count))
                requests.push_back(std::move(request));
        }
        // The request cut short must not come out, so six are expected, not seven. This is an
        // ASSERT because the loop below indexes requests by position in paths.
        ASSERT_EQ(requests.size(), paths.size()) << piece;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(requests[i].path, paths[i]) << piece;
            EXPECT_EQ(requests[i].thumbnailUnless, thumbnailUnless[i % 3]) << piece;
        }
    }
}

// The raw bytes of one 32-bit integer in the machine's own order. The tests below also use it to
// write an answer's fields one at a time, where framedAnswer would only give a well-formed answer.
std::string statusBytes(std::int32_t status)
{
    std::string bytes(sizeof status, '\0');
    std::memcpy(bytes.data(), &status, sizeof status);
    return bytes;
}

// Flattens the answers into one string, so a single comparison checks their order, indexes, scores
// and thumbnails. std::to_string writes a float with six decimals, hence "0.500000"; an empty
// thumbnail leaves no brackets.
std::string described(const std::vector<Answer>& answers)
{
    std::string text;
    for (const Answer& answer : answers) {
        text += std::to_string(answer.index) + ":" + std::to_string(answer.value);
        for (const ClassScore& entry : answer.best)
            text += " " + std::to_string(entry.classIndex) + "=" + std::to_string(entry.score);
        if (!answer.thumbnail.empty())
            text += " [" + answer.thumbnail + "]";
        text += ";";
    }
    return text;
}

TEST(WorkerProtocol, answersCutAnywhereGoToThePathsInTheOrderSent)
{
    const std::string bytes = statusBytes(0) + framedAnswer(7, {{7, 0.5f}, {2, 0.25f}}, "") +
                              framedAnswer(-1, {}, "") +
                              framedAnswer(3, {{3, 1.0f}}, std::string("P\0NG", 4));
    // Pieces of 1 and 3 bytes cut even the 4-byte status, and 5 joins the status to the first byte
    // of an answer.
    for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(5), bytes.size()}) {
        WorkerLedger ledger(2);
        // The indexes are out of numerical order on purpose: the first answer must go to 4, the
        // first sent, not to 2, the lowest.
        for (std::size_t index : {4, 9, 2})
            ledger.pathSent(index);
        std::vector<Answer> answers;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            const std::size_t count = std::min(piece, bytes.size() - at);
            std::vector<Answer> some = ledger.bytesReceived(bytes.data() + at, count);
            answers.insert(answers.end(), some.begin(), some.end());
        }
        EXPECT_EQ(described(answers), "4:7 7=0.500000 2=0.250000;9:-1;2:3 3=1.000000 [" +
                                          std::string("P\0NG", 4) + "];")
            << "pieces of " << piece;
        EXPECT_TRUE(ledger.loaded());
        EXPECT_TRUE(ledger.unanswered().empty());
    }
}

TEST(WorkerProtocol, theInitStatusSaysWhetherTheWorkerLoadedTheModelAndIfNotWhy)
{
    const struct {
        LoadStatus status;
        bool loaded;
        bool overMemoryLimit;
    } cases[] = {
        {LoadStatus::loaded, true, false},
        {LoadStatus::failed, false, false},
        {LoadStatus::overMemoryLimit, false, true},
    };
    for (const auto& c : cases) {
        WorkerLedger ledger(1);
        EXPECT_FALSE(ledger.initAnswered());
        // The temporary string lives until the end of the full expression, so its data stays valid
        // for the whole call.
        ledger.bytesReceived(statusBytes(static_cast<std::int32_t>(c.status)).data(),
                             sizeof(std::int32_t));
        EXPECT_TRUE(ledger.initAnswered());
        EXPECT_EQ(ledger.loaded(), c.loaded);
        EXPECT_EQ(ledger.overMemoryLimit(), c.overMemoryLimit);
    }
}

// Each case sends its bytes in one call and expects a std::runtime_error with the exact message.
// In the second, two answers match the two paths sent and the third makes the call throw.
TEST(WorkerProtocol, aWorkerThatAnswersWhatItWasNotAskedEndsTheRun)
{
    // The last two cases are built field by field: class 5, then a score count of -1; or class 5,
    // no scores, then a thumbnail size of 1 << 30. No thumbnail bytes follow, so the size must be
    // refused as soon as it is read.
    const struct {
        std::size_t pathsSent;
        std::string bytes;
        std::string message;
    } cases[] = {
        {0, statusBytes(0) + framedAnswer(5, {{5, 1.0f}}, ""),
         "a worker answered more images than it was sent"},
        {2, statusBytes(0) + framedAnswer(5, {}, "") + framedAnswer(6, {}, "") +
                framedAnswer(7, {}, ""),
         "a worker answered more images than it was sent"},
        // A worker that failed to load answers nothing.
        {1, statusBytes(-1) + framedAnswer(5, {}, ""),
         "a worker answered more images than it was sent"},
        {1, statusBytes(0) + framedAnswer(5, {{5, 1.0f}, {1, 0.5f}, {2, 0.25f}}, ""),
         "a worker answered with 3 scores, not at most 2"},
        {1, statusBytes(0) + statusBytes(5) + statusBytes(-1),
         "a worker answered with -1 scores, not at most 2"},
        {1, statusBytes(0) + statusBytes(5) + statusBytes(0) + statusBytes(1 << 30),
         "a worker answered with a thumbnail of 1073741824 bytes"},
    };
    for (const auto& c : cases) {
        WorkerLedger ledger(2);
        for (std::size_t index = 0; index < c.pathsSent; ++index)
            ledger.pathSent(index);
        try {
            ledger.bytesReceived(c.bytes.data(), c.bytes.size());
            // Reached only when bytesReceived returns normally; without it, a case that raised no
            // error would pass unnoticed.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(WorkerProtocol, everyWorkerIsSentOnePathBeforeAnyIsSentTwo)
{
    // The fewest paths in flight wins, and of equals the lowest position: {2, 1, 2} gives 1, {1,
    // 1, 1} gives 0. With a limit of 4, {4, 3, 4} still has room at 1, while {4, 4, 4} and an
    // empty list give no worker.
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
    for (const auto& c : cases)
        EXPECT_EQ(workerToFeed(c.inFlight, 4), c.chosen) << ::testing::PrintToString(c.inFlight);
}

}  // namespace
