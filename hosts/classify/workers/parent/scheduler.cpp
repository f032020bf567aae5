/*
 * Moves each path from the queue to a worker's ledger, and back to the queue's head when its
 * worker is removed before reaching it. Workers are known by position alone: removing one shifts
 * those after it down, so the caller's own list must change in step. Between nextWaiting and
 * pathSent a path is in neither place, and the caller alone holds it.
 */
#include "workers/parent/scheduler.hpp"

#include <algorithm>
#include <utility>
#include <cmath>

std::optional<std::size_t> workerToFeed(const std::vector<std::size_t>& inFlight,
                                        std::size_t limit)
{
    // With a limit of 4, {2, 1, 1} gives position 1 and {4, 4} gives nothing. No workers gives
    // end, which must be tested before it is read.
    const auto fewest = std::min_element(inFlight.begin(), inFlight.end());
    if (fewest == inFlight.end() || *fewest >= limit)
        return std::nullopt;
    return static_cast<std::size_t>(fewest - inFlight.begin());
}

Scheduler::Scheduler(std::size_t paths, Clock::duration timeout, std::size_t scoresWanted)
    : timeout_(timeout), scoresWanted_(scoresWanted)
{
    for (std::size_t index = 0; index < paths; ++index)
        waiting_.push_back(index);
}

void Scheduler::addWorker(Clock::time_point now)
{
    workers_.push_back({WorkerLedger(scoresWanted_), now});
}

std::optional<std::size_t> Scheduler::removeWorker(std::size_t worker)
{
    const bool wasLoaded = workers_[worker].ledger.loaded();
    std::deque<std::size_t> unanswered = workers_[worker].ledger.unanswered();
    workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(worker));
    std::optional<std::size_t> lost;
    // A worker still loading had begun no image, so all its paths go back. A loaded one holding 5,
    // 6 and 7 while 8 waits loses 5 and leaves 6, 7, 8 waiting.
    if (wasLoaded && !unanswered.empty()) {
        lost = unanswered.front();
        unanswered.pop_front();
    }
    waiting_.insert(waiting_.begin(), unanswered.begin(), unanswered.end());
    return lost;
}

bool Scheduler::anyUnanswered() const
{
    return std::any_of(workers_.begin(), workers_.end(),
                       [](const Slot& slot) { return !slot.ledger.unanswered().empty(); });
}

std::optional<std::size_t> Scheduler::nextWaiting()
{
    if (waiting_.empty())
        return std::nullopt;
    const std::size_t path = waiting_.front();
    waiting_.pop_front();
    return path;
}

std::optional<std::size_t> Scheduler::workerWithRoom() const
{
    std::vector<std::size_t> inFlight;
    for (const Slot& slot : workers_)
        inFlight.push_back(slot.ledger.unanswered().size());
    return workerToFeed(inFlight, pathsInFlightPerWorker);
}

void Scheduler::pathSent(std::size_t worker, std::size_t path, Clock::time_point now)
{
    Slot& slot = workers_[worker];
    // Tested before the ledger takes the path: a worker already on an image, or still loading,
    // keeps the clock of that work.
    if (slot.ledger.loaded() && slot.ledger.unanswered().empty())
        slot.busySince = now;
    slot.ledger.pathSent(path);
}

std::deque<std::size_t> Scheduler::takeWaiting()
{
    return std::exchange(waiting_, {});
}

std::vector<Answer> Scheduler::bytesReceived(std::size_t worker, const char* bytes,
                                             std::size_t count, Clock::time_point now)
{
    Slot& slot = workers_[worker];
    const bool wasLoaded = slot.ledger.loaded();
    std::vector<Answer> answers = slot.ledger.bytesReceived(bytes, count);
    // Bytes that complete no answer leave the clock running.
    if (!answers.empty() || slot.ledger.loaded() != wasLoaded)
        slot.busySince = now;
    return answers;
}

void Scheduler::heldUp(Clock::duration spent)
{
    for (Slot& slot : workers_)
        slot.busySince += spent;
}

void Scheduler::restartClocks(Clock::time_point now)
{
    for (Slot& slot : workers_)
        slot.busySince = now;
}

bool Scheduler::isTiming(const Slot& slot)
{
    // A worker whose load failed has answered without being loaded, so it has no deadline.
    return !slot.ledger.initAnswered() ||
           (slot.ledger.loaded() && !slot.ledger.unanswered().empty());
}

int Scheduler::millisecondsToFirstDeadline(Clock::time_point now) const
{
    std::optional<Clock::time_point> first;
    for (const Slot& slot : workers_)
        if (isTiming(slot))
            first = std::min(first.value_or(Clock::time_point::max()), slot.busySince + timeout_);
    if (!first)
        return -1;
    const std::chrono::duration<double, std::milli> left = *first - now;
    // Rounded up, so that 0.4 ms left waits 1 ms instead of polling repeatedly with 0. A deadline
    // already past gives 0, and the upper bound keeps the value within an int.
    return static_cast<int>(std::clamp(std::ceil(left.count()), 0.0, 1e9));
}

std::vector<std::size_t> Scheduler::overdue(Clock::time_point now) const
{
    std::vector<std::size_t> late;
    for (std::size_t i = workers_.size(); i-- > 0;)
        if (isTiming(workers_[i]) && workers_[i].busySince + timeout_ <= now)
            late.push_back(i);
    return late;
}
