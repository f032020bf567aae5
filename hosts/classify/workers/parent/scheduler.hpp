#pragma once
// The parent's bookkeeping, as data: the paths not yet sent, each worker's ledger of the paths
// it holds, which worker takes the next path, and each worker's deadline. It starts no process
// and reads no clock (the caller gives the time), so a test can play the workers' part.

#include "workers/protocol.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

// Paths sent ahead of the answers, so a worker never waits for its next path.
inline constexpr std::size_t pathsInFlightPerWorker = 4;

// The worker to send the next path to, given the paths each has in flight: the one with the
// fewest (the first of them), so that every worker has one before any has two. Nothing when each
// has limit.
std::optional<std::size_t> workerToFeed(const std::vector<std::size_t>& inFlight,
                                        std::size_t limit);

class Scheduler {
public:
    using Clock = std::chrono::steady_clock;

    // Paths 0 to paths - 1 wait in order; a worker may take timeout to load the model, and as
    // long on each image.
    Scheduler(std::size_t paths, Clock::duration timeout, std::size_t scoresWanted);

    std::size_t workerCount() const { return workers_.size(); }
    const WorkerLedger& ledger(std::size_t worker) const { return workers_[worker].ledger; }

    // A worker that begins loading the model at now, placed last.
    void addWorker(Clock::time_point now);
    // Takes worker out. When it had loaded the model, the first path it held is lost (it was on
    // it) and given back; the others go back to the head of the queue, in order.
    std::optional<std::size_t> removeWorker(std::size_t worker);

    bool anyWaiting() const { return !waiting_.empty(); }
    bool anyUnanswered() const;
    // The path at the head of the queue and the worker it goes to, when one has room; the path
    // leaves the queue, and is the worker's once sent (pathSent).
    std::optional<std::size_t> nextWaiting();
    std::optional<std::size_t> workerWithRoom() const;
    void pathSent(std::size_t worker, std::size_t path, Clock::time_point now);
    // Every path still waiting, which leaves the queue empty.
    std::deque<std::size_t> takeWaiting();

    // The worker's bytes, cut anywhere, and the answers they complete (WorkerLedger); having
    // loaded the model or answered, the worker begins its next image at now.
    std::vector<Answer> bytesReceived(std::size_t worker, const char* bytes, std::size_t count,
                                      Clock::time_point now);

    // Time that is not the workers' (classify blocked writing its output) moves every clock on.
    void heldUp(Clock::duration spent);
    // After the process was stopped (Ctrl-Z), every clock starts again at now.
    void restartClocks(Clock::time_point now);
    // The time to the first deadline from now, as poll takes it: -1 when no worker is loading or
    // on an image.
    int millisecondsToFirstDeadline(Clock::time_point now) const;
    // The workers over their time at now, last first, so that each can be removed in turn.
    std::vector<std::size_t> overdue(Clock::time_point now) const;

private:
    struct Slot {
        WorkerLedger ledger;
        Clock::time_point busySince;  // when it began loading, or the oldest path it holds
    };
    static bool isTiming(const Slot& slot);

    Clock::duration timeout_;
    std::size_t scoresWanted_;
    std::deque<std::size_t> waiting_;
    std::vector<Slot> workers_;
};
