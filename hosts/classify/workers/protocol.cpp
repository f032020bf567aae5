/*
 * Turns requests and answers into byte frames and cuts arriving bytes back into them, as plain
 * memory work with no pipe calls. framedPath pairs with RequestReader and framedAnswer with
 * WorkerLedger, so a change to a frame's layout must be made on both sides. Each reader keeps the
 * tail of an unfinished frame in partial_ until a later call completes it. WorkerLedger also has
 * an order to keep: the first four bytes are the load status, and answers are accepted only once
 * that status was loaded.
 */
#include "workers/protocol.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::size_t intSize = sizeof(std::int32_t);
// The size of a score as framedAnswer writes it, field by field, so padding in ClassScore plays no
// part.
constexpr std::size_t scoreSize = sizeof(std::int32_t) + sizeof(float);

template <typename Value>
void append(std::string& bytes, Value value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename Value>
Value valueAt(const char* bytes)
{
    Value value;
    // Copied rather than read through a cast pointer, as a number may sit at an unaligned offset:
    // after a 5-byte path it starts at byte 9.
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

}  // namespace

std::string framedPath(const PathRequest& request)
{
    std::string frame;
    append(frame, static_cast<std::uint32_t>(request.path.size()));
    frame += request.path;
    append(frame, request.thumbnailUnless);
    return frame;
}

std::vector<PathRequest> RequestReader::bytesReceived(const char* bytes, std::size_t count)
{
    partial_.append(bytes, count);
    std::vector<PathRequest> requests;
    std::size_t used = 0;
    while (partial_.size() - used >= intSize) {
        const auto length = valueAt<std::uint32_t>(partial_.data() + used);
        // A 5-byte path makes a frame of 4 + 5 + 4 = 13 bytes.
        const std::size_t size = intSize + length + intSize;
        if (partial_.size() - used < size)
            break;
        requests.push_back({partial_.substr(used + intSize, length),
                            valueAt<std::int32_t>(partial_.data() + used + intSize + length)});
        used += size;
    }
    // Erased once after the loop, since used counts from the start of partial_; what stays begins
    // at a frame boundary.
    partial_.erase(0, used);
    return requests;
}

std::string framedAnswer(std::int32_t answer, const std::vector<ClassScore>& best,
                         const std::string& thumbnail)
{
    std::string frame;
    append(frame, answer);
    append(frame, static_cast<std::int32_t>(best.size()));
    for (const ClassScore& entry : best) {
        append(frame, static_cast<std::int32_t>(entry.classIndex));
        append(frame, entry.score);
    }
    append(frame, static_cast<std::uint32_t>(thumbnail.size()));
    return frame + thumbnail;
}

std::vector<Answer> WorkerLedger::bytesReceived(const char* bytes, std::size_t count)
{
    partial_.append(bytes, count);
    std::vector<Answer> answers;
    std::size_t used = 0;
    // Asks again after each item, because taking the status changes how the bytes right behind it
    // are measured.
    while (const std::size_t size = completeSize(used)) {
        takeStatusOrAnswer(partial_.data() + used, answers);
        used += size;
    }
    partial_.erase(0, used);
    return answers;
}

std::size_t WorkerLedger::completeSize(std::size_t used) const
{
    const std::size_t left = partial_.size() - used;
    if (state_ != State::loaded)
        return left >= intSize ? intSize : 0;
    if (left < 2 * intSize)
        return 0;
    const auto scores = valueAt<std::int32_t>(partial_.data() + used + intSize);
    // Checked before the count is used to find the thumbnail's length.
    if (scores < 0 || static_cast<std::size_t>(scores) > scoresWanted_)
        throw std::runtime_error("a worker answered with " + std::to_string(scores) +
                                 " scores, not at most " + std::to_string(scoresWanted_));
    const std::size_t thumbnailAt = 2 * intSize + static_cast<std::size_t>(scores) * scoreSize;
    if (left < thumbnailAt + intSize)
        return 0;
    const auto thumbnail = valueAt<std::uint32_t>(partial_.data() + used + thumbnailAt);
    // Refused as soon as the length is readable, rather than gathering bytes toward it.
    if (thumbnail > longestThumbnail)
        throw std::runtime_error("a worker answered with a thumbnail of " +
                                 std::to_string(thumbnail) + " bytes");
    // With 2 scores and a 100-byte thumbnail: 8 + 16 + 4 + 100 = 128 bytes.
    const std::size_t size = thumbnailAt + intSize + thumbnail;
    return left >= size ? size : 0;
}

void WorkerLedger::takeStatusOrAnswer(const char* bytes, std::vector<Answer>& answers)
{
    if (state_ == State::starting) {
        const auto status = static_cast<LoadStatus>(valueAt<std::int32_t>(bytes));
        // Any status other than the two named counts as failed.
        state_ = status == LoadStatus::loaded            ? State::loaded
                 : status == LoadStatus::overMemoryLimit ? State::overMemoryLimit
                                                         : State::failed;
        return;
    }
    if (state_ != State::loaded || unanswered_.empty())
        throw std::runtime_error("a worker answered more images than it was sent");
    // Answers carry no index, so the oldest unanswered path gives it; pathSent must be called in
    // the order the paths are written.
    Answer answer{unanswered_.front(), valueAt<std::int32_t>(bytes), {}, {}};
    const auto scores = static_cast<std::size_t>(valueAt<std::int32_t>(bytes + intSize));
    for (std::size_t k = 0; k < scores; ++k) {
        const char* entry = bytes + 2 * intSize + k * scoreSize;
        answer.best.push_back({valueAt<std::int32_t>(entry), valueAt<float>(entry + intSize)});
    }
    const char* thumbnail = bytes + 2 * intSize + scores * scoreSize;
    answer.thumbnail.assign(thumbnail + intSize, valueAt<std::uint32_t>(thumbnail));
    unanswered_.pop_front();
    answers.push_back(std::move(answer));
}
