#pragma once
// How classify talks with each worker over a pair of pipes: the bytes each side writes and how
// the other takes them, with no call to the system (the sides make those).
//
// The parent sends each path as its length (4 bytes) followed by its bytes, so that a path may
// hold any byte at all, and then the class whose answer needs no thumbnail (4 bytes). The worker answers first with how loading the model went (a LoadStatus,
// 4 bytes), then with one answer a path, in the order the paths came: the class index (4 bytes),
// the number of scores n (4 bytes), n pairs of class index and score (4 bytes each), and the
// length of the image's thumbnail (4 bytes, 0 for none) followed by its bytes. Both ends are the
// same program on the same machine, so numbers go in the machine's own byte order.

#include "records/imageResult.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

enum class LoadStatus : std::int32_t {
    loaded = 0,
    failed = 1,           // the library has said why
    overMemoryLimit = 2,  // it loads, but not within the worker's memory limit
};

// No answer needs a thumbnail.
inline constexpr std::int32_t noThumbnail = -1;

// What the parent asks of a worker for one image.
struct PathRequest {
    std::string path;
    // The image's known class, for a report: a thumbnail goes with any other answer (a mistake
    // the page may show); noThumbnail when no answer needs one.
    std::int32_t thumbnailUnless = noThumbnail;
};

// A request as it goes down the pipe.
std::string framedPath(const PathRequest& request);

// The worker's side of the paths: takes the parent's bytes as they arrive, cut anywhere, and
// gives the requests they complete, in order. A frame cut short by the end of the paths is none.
class RequestReader {
public:
    std::vector<PathRequest> bytesReceived(const char* bytes, std::size_t count);

private:
    std::string partial_;  // bytes of a request not yet complete
};

// An answer as it goes up the pipe.
std::string framedAnswer(std::int32_t answer, const std::vector<ClassScore>& best,
                         const std::string& thumbnail);

// The longest thumbnail a worker may send: far more than a small picture takes.
inline constexpr std::size_t longestThumbnail = 1 << 20;

struct Answer {
    std::size_t index;  // the image's position in the run
    std::int32_t value;
    std::vector<ClassScore> best;
    std::string thumbnail;  // PNG bytes, empty for none
};

// The parent's side of one worker: the paths it was sent and has not answered, oldest first,
// and the answers in the bytes it writes.
class WorkerLedger {
public:
    // Each answer holds at most scoresWanted scores.
    explicit WorkerLedger(std::size_t scoresWanted) : scoresWanted_(scoresWanted) {}

    void pathSent(std::size_t index) { unanswered_.push_back(index); }

    // Takes the worker's bytes as they arrive, cut anywhere, and returns the answers they
    // complete. Throws std::runtime_error when the worker answers a path it was not sent, or
    // with more scores than wanted, or a thumbnail longer than longestThumbnail.
    std::vector<Answer> bytesReceived(const char* bytes, std::size_t count);

    bool initAnswered() const { return state_ != State::starting; }
    bool loaded() const { return state_ == State::loaded; }
    bool overMemoryLimit() const { return state_ == State::overMemoryLimit; }
    const std::deque<std::size_t>& unanswered() const { return unanswered_; }

private:
    enum class State { starting, loaded, failed, overMemoryLimit };
    // The size of the status or answer that begins at used once all of it has arrived, else 0.
    std::size_t completeSize(std::size_t used) const;
    void takeStatusOrAnswer(const char* bytes, std::vector<Answer>& answers);

    std::size_t scoresWanted_;
    State state_ = State::starting;
    std::string partial_;  // bytes of a status or an answer not yet complete
    std::deque<std::size_t> unanswered_;
};
