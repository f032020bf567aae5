#include "workerPool.hpp"

#include "fileKind.hpp"
#include "io/fdIo.hpp"
#include "messages.hpp"
#include "modelSnapshot.hpp"
#include "setupError.hpp"
#include "usableMemory.hpp"
#include "workerDiagnostics.hpp"
#include "workerProcess.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <deque>
#include <sstream>
#include <system_error>

namespace {

using Clock = std::chrono::steady_clock;

// Paths sent ahead of the answers, so a worker never waits for its next path.
constexpr std::size_t pathsInFlightPerWorker = 4;

// A longer time limit is no limit, and would overflow the clock's deadlines.
constexpr std::chrono::hours longestTimeout(24 * 365);

struct Worker {
    WorkerProcess process;
    WorkerDiagnostics diagnostics;
    WorkerLedger ledger;
    std::string unsent;           // framed paths the pipe had no room for yet
    Clock::time_point busySince;  // when it began loading the model, or the oldest path it holds
};

std::string megabytes(std::size_t bytes)
{
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + "M";
}

// Longer than the system takes: no reader could open it.
bool nameTooLong(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return true;
    std::istringstream names(path);
    for (std::string name; std::getline(names, name, '/');)
        if (name.size() > NAME_MAX)
            return true;
    return false;
}

volatile std::sig_atomic_t continuedFlag = 0;

void noteContinued(int)
{
    continuedFlag = 1;
}

// Notes SIGCONT while it lives: after a stop (Ctrl-Z, a suspended job), whose time is not the
// images'. The handler interrupts poll, so the note is seen before any deadline is checked.
class ContinueWatch {
public:
    ContinueWatch()
    {
        struct sigaction action {};
        action.sa_handler = noteContinued;
        sigemptyset(&action.sa_mask);
        sigaction(SIGCONT, &action, &previous_);
    }
    ~ContinueWatch() { sigaction(SIGCONT, &previous_, nullptr); }
    ContinueWatch(const ContinueWatch&) = delete;
    ContinueWatch& operator=(const ContinueWatch&) = delete;

    // Whether the process was continued since the last time this was asked.
    static bool continued()
    {
        const bool was = continuedFlag != 0;
        continuedFlag = 0;
        return was;
    }

private:
    struct sigaction previous_ {};
};

class WorkerPool {
public:
    WorkerPool(const std::vector<std::string>& paths, const std::vector<std::int32_t>& thumbnailUnless,
               const WorkerSetup& setup, std::chrono::duration<double> timeout,
               const MemoryLimit& memory, const AnswerSink& onAnswer,
               const BeforeDiagnostic& beforeDiagnostic)
        : paths_(paths), thumbnailUnless_(thumbnailUnless), setup_(setup), timeout_(timeout),
          memory_(memory), onAnswer_(onAnswer),
          beforeDiagnostic_(beforeDiagnostic), outOfMemoryKillsAtStart_(outOfMemoryKills())
    {
        for (std::size_t index = 0; index < paths.size(); ++index)
            waiting_.push_back(index);
    }

    ~WorkerPool()
    {
        for (Worker& worker : workers_) {
            worker.process.stop();
            worker.diagnostics.forwardRest(beforeDiagnostic_);
        }
    }

    // The first worker shows whether the model loads before the others are started.
    ModelLoad startFirst()
    {
        start();
        while (!workers_.empty() && !workers_.front().ledger.initAnswered()) {
            awaitEvents();
            stopOverdue();
        }
        if (!workers_.empty() && workers_.front().ledger.overMemoryLimit())
            say("the model does not load within the " + megabytes(setup_.maxMemory) +
                " that each worker may allocate (--max-memory; by default the memory classify "
                "may use shared among the workers): raise --max-memory or lower --jobs");
        return {!workers_.empty() && workers_.front().ledger.loaded(), lastEnd_};
    }

    // A system short of processes or open files gives fewer workers, not no run.
    void startMore(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            try {
                start();
            } catch (const SetupError& error) {
                say("running " + std::to_string(workers_.size()) + " workers of the " +
                    std::to_string(count + 1) + " wanted, as no more can start: " + error.what());
                return;
            }
        }
    }

    // Fed first, as feeding may answer every path still waiting (FIFOs, devices) and leave
    // nothing to wait for.
    void run()
    {
        feedAll();
        while (!waiting_.empty() || anyUnanswered()) {
            if (workers_.empty()) {
                giveUpOnWaiting();
                return;
            }
            awaitEvents();
            stopOverdue();
            feedAll();
        }
    }

private:
    // The time classify spends writing is not the workers': a pager, Ctrl-S on a terminal or a
    // slow reader can hold up a write to stdout or stderr for as long as it likes, while the
    // answers that arrive meanwhile wait in their pipes. Every worker's clock moves on by it.
    template <typename Write>
    void writeOut(Write write)
    {
        const Clock::time_point began = Clock::now();
        write();
        const Clock::duration spent = Clock::now() - began;
        for (Worker& worker : workers_)
            worker.busySince += spent;
    }

    void answer(Answer answer)
    {
        writeOut([&] { onAnswer_(std::move(answer)); });
    }

    void forwardDiagnostics(Worker& worker)
    {
        writeOut([&] { worker.diagnostics.forward(beforeDiagnostic_); });
    }

    // The workers' lines ended so far go first, so that a line of classify's about an image
    // follows what the library said of it.
    void say(const std::string& message)
    {
        writeOut([&] {
            for (Worker& worker : workers_)
                worker.diagnostics.forward(beforeDiagnostic_);
            beforeDiagnostic_();
            sayLine(message);
        });
    }

    void start()
    {
        // The other workers' pipes are not the new worker's.
        std::vector<int> notForTheWorker;
        for (const Worker& other : workers_)
            notForTheWorker.insert(notForTheWorker.end(),
                                   {other.process.pathsFd(), other.process.answersFd(),
                                    other.process.diagnosticsFd()});
        WorkerProcess process(setup_, !startedAny_, std::move(notForTheWorker));
        const int diagnosticsFd = process.diagnosticsFd();
        workers_.push_back({std::move(process), WorkerDiagnostics(diagnosticsFd),
                            WorkerLedger(setup_.classesWanted), {}, Clock::now()});
        startedAny_ = true;
    }

    bool anyUnanswered() const
    {
        return std::any_of(workers_.begin(), workers_.end(), [](const Worker& worker) {
            return !worker.ledger.unanswered().empty();
        });
    }

    void feedAll()
    {
        std::vector<std::size_t> inFlight;
        for (const Worker& worker : workers_)
            inFlight.push_back(worker.ledger.unanswered().size());
        while (!waiting_.empty()) {
            const std::optional<std::size_t> chosen = workerToFeed(inFlight, pathsInFlightPerWorker);
            if (!chosen)
                return;
            const std::size_t index = waiting_.front();
            waiting_.pop_front();
            if (answeredWithoutWorker(index))
                continue;
            send(workers_[*chosen], index);
            ++inFlight[*chosen];
        }
    }

    // A FIFO or a device can block its reader forever or never end, so none reaches a worker;
    // nor does a name that no reader could open.
    bool answeredWithoutWorker(std::size_t index)
    {
        const std::string& path = paths_[index];
        std::optional<std::string> why;
        if (nameTooLong(path))
            why = std::strerror(ENAMETOOLONG);
        else if (const std::optional<std::string> kind = nonRegularKind(path))
            why = "not a regular file but " + *kind;
        if (!why)
            return false;
        say(*why + ": " + shownPath(path));
        answer({index, -1, {}, {}});
        return true;
    }

    void send(Worker& worker, std::size_t index)
    {
        if (worker.ledger.loaded() && worker.ledger.unanswered().empty())
            worker.busySince = Clock::now();
        worker.ledger.pathSent(index);
        worker.unsent += framedPath({paths_[index], thumbnailUnless_.empty() ? noThumbnail
                                                                             : thumbnailUnless_[index]});
        sendQueued(worker);
    }

    // As much of the queue as the pipe takes now.
    static void sendQueued(Worker& worker)
    {
        while (!worker.unsent.empty()) {
            const ssize_t written =
                writeSome(worker.process.pathsFd(), worker.unsent.data(), worker.unsent.size());
            if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (written <= 0) {
                // A worker that died is found when its answers end; its paths are sent again.
                worker.unsent.clear();
                return;
            }
            worker.unsent.erase(0, static_cast<std::size_t>(written));
        }
    }

    // Waits for answers, room in a pipe with paths queued, a diagnostic or the first deadline.
    // Each worker has three places in watched: its answers, its paths, its stderr.
    void awaitEvents()
    {
        const std::size_t count = workers_.size();
        std::vector<pollfd> watched;
        for (const Worker& worker : workers_) {
            watched.push_back({worker.process.answersFd(), POLLIN, 0});
            watched.push_back({worker.unsent.empty() ? -1 : worker.process.pathsFd(), POLLOUT, 0});
            watched.push_back(
                {worker.diagnostics.ended() ? -1 : worker.process.diagnosticsFd(), POLLIN, 0});
        }
        const int ready = poll(watched.data(), watched.size(), millisecondsToFirstDeadline());
        if (ready < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "cannot wait for the workers");
        if (ready <= 0)
            return;
        for (std::size_t i = 0; i < count; ++i) {
            if (watched[3 * i + 2].revents != 0)
                forwardDiagnostics(workers_[i]);
            if (watched[3 * i + 1].revents != 0)
                sendQueued(workers_[i]);
        }
        // Backwards, so removing a stopped worker keeps the positions still to visit.
        for (std::size_t i = count; i-- > 0;)
            if (watched[3 * i].revents != 0 && !receive(workers_[i]))
                retire(i, "a worker stopped while classifying ", WorkerEnd::byItself);
    }

    // The time a stopped run spent stopped is not the images' nor the model's.
    void restartClocks()
    {
        for (Worker& worker : workers_)
            worker.busySince = Clock::now();
    }

    static bool isTiming(const Worker& worker)
    {
        return !worker.ledger.initAnswered() ||
               (worker.ledger.loaded() && !worker.ledger.unanswered().empty());
    }

    Clock::time_point deadlineOf(const Worker& worker) const
    {
        return worker.busySince + std::chrono::duration_cast<Clock::duration>(timeout_);
    }

    // -1, no deadline, when no worker is loading or on an image.
    int millisecondsToFirstDeadline() const
    {
        std::optional<Clock::time_point> first;
        for (const Worker& worker : workers_)
            if (isTiming(worker))
                first = std::min(first.value_or(Clock::time_point::max()), deadlineOf(worker));
        if (!first)
            return -1;
        const std::chrono::duration<double, std::milli> left = *first - Clock::now();
        return static_cast<int>(std::clamp(std::ceil(left.count()), 0.0, 1e9));
    }

    void stopOverdue()
    {
        if (ContinueWatch::continued())
            restartClocks();
        const Clock::time_point now = Clock::now();
        for (std::size_t i = workers_.size(); i-- > 0;) {
            if (!isTiming(workers_[i]) || deadlineOf(workers_[i]) > now)
                continue;
            if (!workers_[i].ledger.initAnswered())
                say(overTimeLimit() + "a worker loading the model");
            retire(i, overTimeLimit() + "classifying ", WorkerEnd::stopped);
        }
    }

    std::string overTimeLimit() const
    {
        std::ostringstream why;
        why << "over the time limit of " << timeout_.count() << " s (--timeout), stopped ";
        return why.str();
    }

    // Returns false when the worker has stopped.
    bool receive(Worker& worker)
    {
        char bytes[4096];
        const ssize_t count = readSome(worker.process.answersFd(), bytes, sizeof bytes);
        if (count <= 0)
            return false;
        const bool wasLoaded = worker.ledger.loaded();
        std::vector<Answer> answers =
            worker.ledger.bytesReceived(bytes, static_cast<std::size_t>(count));
        // Having loaded the model or answered, the worker begins its next image now.
        if (!answers.empty() || worker.ledger.loaded() != wasLoaded)
            worker.busySince = Clock::now();
        for (Answer& each : answers)
            answer(std::move(each));
        return true;
    }

    // How a worker that ended by itself ended, as the line that says so words it.
    std::string howItEnded(int status) const
    {
        if (WIFEXITED(status))
            return "exit status " + std::to_string(WEXITSTATUS(status));
        const int signal = WTERMSIG(status);
        std::string how =
            "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
        // The kernel's out-of-memory killer sends SIGKILL, and counts what it ends.
        if (signal == SIGKILL && outOfMemoryKills() > outOfMemoryKillsAtStart_)
            how += " from the kernel's out-of-memory killer, at the " + megabytes(memory_.bytes) +
                   " limit of " + memory_.source;
        return how;
    }

    enum class WorkerEnd { byItself, stopped };

    // A worker that stops while classifying (a crash in the image decoder, say), or that is
    // stopped for taking too long, costs that image only: the paths sent after it go back to the
    // queue and a fresh worker takes its place. What it wrote on stderr goes first; the line for
    // a worker that ended by itself says how.
    void retire(std::size_t position, const std::string& why, WorkerEnd end)
    {
        Worker& worker = workers_[position];
        const int status = worker.process.stop();
        writeOut([&] { worker.diagnostics.forwardRest(beforeDiagnostic_); });
        if (end == WorkerEnd::byItself)
            lastEnd_ = howItEnded(status);
        const std::string how = end == WorkerEnd::byItself ? ": " + lastEnd_ : "";
        const bool wasLoaded = worker.ledger.loaded();
        std::deque<std::size_t> unanswered = worker.ledger.unanswered();
        workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(position));
        if (wasLoaded && !unanswered.empty()) {
            const std::size_t lost = unanswered.front();
            unanswered.pop_front();
            say(why + shownPath(paths_[lost]) + how);
            answer({lost, -1, {}, {}});
        }
        waiting_.insert(waiting_.begin(), unanswered.begin(), unanswered.end());
        if (wasLoaded && !waiting_.empty())
            start();
    }

    void giveUpOnWaiting()
    {
        say("no worker is left to classify the remaining images");
        for (std::size_t index : waiting_)
            answer({index, -1, {}, {}});
        waiting_.clear();
    }

    const std::vector<std::string>& paths_;
    const std::vector<std::int32_t>& thumbnailUnless_;
    const WorkerSetup& setup_;
    std::chrono::duration<double> timeout_;
    const MemoryLimit& memory_;
    const AnswerSink& onAnswer_;
    const BeforeDiagnostic& beforeDiagnostic_;
    std::uint64_t outOfMemoryKillsAtStart_;
    std::string lastEnd_;  // how the last worker to end by itself ended
    ContinueWatch continueWatch_;
    std::deque<std::size_t> waiting_;
    std::vector<Worker> workers_;
    bool startedAny_ = false;
};

}  // namespace

ModelLoad classifyInWorkers(const std::vector<std::string>& paths, const ModelFiles& model,
                            const WorkerLimits& limits, const AnswerContent& content,
                            const AnswerSink& onAnswer, const BeforeDiagnostic& beforeDiagnostic)
{
    const std::size_t workerCount = std::clamp<std::size_t>(paths.size(), 1, limits.jobs);
    const ModelSnapshot snapshot(model);
    const MemoryLimit memory = usableMemory();
    const WorkerSetup setup{snapshot.files(), limits.maxMemory.value_or(memory.bytes / workerCount),
                            content.classesWanted};
    const std::chrono::duration<double> timeout =
        std::min<std::chrono::duration<double>>(limits.timeout, longestTimeout);
    WorkerPool pool(paths, content.thumbnailUnless, setup, timeout, memory, onAnswer,
                    beforeDiagnostic);
    // Started even with no paths, so that a model the library cannot load is said either way.
    const ModelLoad load = pool.startFirst();
    if (!load.loaded)
        return load;
    pool.startMore(workerCount - 1);
    pool.run();
    return load;
}
