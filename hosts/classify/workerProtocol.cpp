/*
 * Frames paths for the pipe to a worker, turns the numbers a worker sends back into answers, and
 * picks the worker to feed next. The first number received settles whether the worker loaded; each
 * later one goes to the oldest path still unanswered. A path must therefore be recorded as sent
 * before its answer is taken in.
 */
#include "workerProtocol.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// Returns false when fd ends (or fails) before size bytes.
bool readAll(int fd, void* data, std::size_t size)
{
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = read(fd, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

// "a.png" becomes nine bytes: the length 5 in four bytes of the machine's own order, then the
// text.
std::string framedPath(const std::string& path)
{
    const auto length = static_cast<std::uint32_t>(path.size());
    std::string frame(sizeof length, '\0');
    std::memcpy(frame.data(), &length, sizeof length);
    return frame + path;
}

std::optional<std::string> readFramedPath(int fd)
{
    std::uint32_t length = 0;
    if (!readAll(fd, &length, sizeof length))
        return std::nullopt;
    std::string path(length, '\0');
    // A length of zero reads nothing and succeeds, so an empty path is not mistaken for the end.
    if (!readAll(fd, path.data(), length))
        return std::nullopt;
    return path;
}

std::vector<Answer> WorkerLedger::bytesReceived(const char* bytes, std::size_t count)
{
    partial_.append(bytes, count);
    std::vector<Answer> answers;
    std::size_t used = 0;
    // Of six bytes held, four make a number and two stay in partial_ for the next call.
    for (; partial_.size() - used >= sizeof(std::int32_t); used += sizeof(std::int32_t)) {
        std::int32_t value;
        std::memcpy(&value, partial_.data() + used, sizeof value);
        takeStatusOrAnswer(value, answers);
    }
    partial_.erase(0, used);
    return answers;
}

void WorkerLedger::takeStatusOrAnswer(std::int32_t value, std::vector<Answer>& answers)
{
    if (state_ == State::starting) {
        state_ = value == 0 ? State::loaded : State::failed;
        return;
    }
    // Checked first because front() on an empty queue is undefined.
    if (state_ == State::failed || unanswered_.empty())
        throw std::runtime_error("a worker answered more images than it was sent");
    answers.push_back({unanswered_.front(), value});
    unanswered_.pop_front();
}

std::optional<std::size_t> workerToFeed(const std::vector<std::size_t>& inFlight,
                                        std::size_t limit)
{
    // min_element gives the first of equal minimums, and end() for an empty list, which must be
    // tested before dereferencing.
    const auto fewest = std::min_element(inFlight.begin(), inFlight.end());
    if (fewest == inFlight.end() || *fewest >= limit)
        return std::nullopt;
    return static_cast<std::size_t>(fewest - inFlight.begin());
}
