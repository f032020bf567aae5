#include "workers/workerPool.hpp"

#include "input/fileKind.hpp"
#include "io/fdIo.hpp"
#include "messages/messages.hpp"
#include "records/setupError.hpp"
#include "workers/parent/modelSnapshot.hpp"
#include "workers/parent/scheduler.hpp"
#include "workers/parent/usableMemory.hpp"
#include "workers/parent/workerDiagnostics.hpp"
#include "workers/parent/workerProcess.hpp"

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

// A longer time limit is no limit, and would overflow the clock's deadlines.
constexpr std::chrono::hours longestTimeout(24 * 365);

// A worker's process and pipes; its ledger and clock are the scheduler's, at the same place.
struct Worker {
    WorkerProcess process;
    WorkerDiagnostics diagnostics;
    std::string unsent;  // framed paths the pipe had no room for yet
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

// The workers' processes: starting them, waiting on their pipes, passing on what they write,
// and ending and replacing them, as the scheduler's bookkeeping says.
class Supervisor {
public:
    Supervisor(const std::vector<std::string>& paths, const std::vector<std::int32_t>& thumbnailUnless,
               const WorkerSetup& setup, std::chrono::duration<double> timeout,
               const MemoryLimit& memory, const AnswerSink& onAnswer,
               const BeforeDiagnostic& beforeDiagnostic)
        : paths_(paths), thumbnailUnless_(thumbnailUnless), setup_(setup), timeout_(timeout),
          memory_(memory), onAnswer_(onAnswer), beforeDiagnostic_(beforeDiagnostic),
          outOfMemoryKillsAtStart_(outOfMemoryKills()),
          scheduler_(paths.size(), std::chrono::duration_cast<Clock::duration>(timeout),
                     setup.classesWanted)
    {
    }

    ~Supervisor()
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
        while (!workers_.empty() && !scheduler_.ledger(0).initAnswered()) {
            awaitEvents();
            stopOverdue();
        }
        if (!workers_.empty() && scheduler_.ledger(0).overMemoryLimit())
            say("the model does not load within the " + megabytes(setup_.maxMemory) +
                " that each worker may allocate (--max-memory; by default the memory classify "
                "may use shared among the workers): raise --max-memory or lower --jobs");
        return {!workers_.empty() && scheduler_.ledger(0).loaded(), lastEnd_};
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
        while (scheduler_.anyWaiting() || scheduler_.anyUnanswered()) {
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
        scheduler_.heldUp(Clock::now() - began);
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
        workers_.push_back({std::move(process), WorkerDiagnostics(diagnosticsFd), {}});
        scheduler_.addWorker(Clock::now());
        startedAny_ = true;
    }

    void feedAll()
    {
        while (scheduler_.anyWaiting()) {
            const std::optional<std::size_t> chosen = scheduler_.workerWithRoom();
            if (!chosen)
                return;
            const std::size_t index = *scheduler_.nextWaiting();
            if (!answeredWithoutWorker(index))
                send(*chosen, index);
        }
    }

    // A FIFO or a device can block its reader forever or never end, so none reaches a worker;
    // nor does a name that no reader could open.
    bool answeredWithoutWorker(std::size_t index)
    {
        const std::string& path = paths_[index];
        std::optional<std::string> why;
        if (nameTooLong(path))
            why = errnoText(ENAMETOOLONG);
        else if (const std::optional<std::string> kind = nonRegularKind(path))
            why = "not a regular file but " + *kind;
        if (!why)
            return false;
        say(*why + ": " + shownPath(path));
        answer({index, -1, {}, {}});
        return true;
    }

    void send(std::size_t position, std::size_t index)
    {
        scheduler_.pathSent(position, index, Clock::now());
        Worker& worker = workers_[position];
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
        const int ready =
            poll(watched.data(), watched.size(), scheduler_.millisecondsToFirstDeadline(Clock::now()));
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
            if (watched[3 * i].revents != 0 && !receive(i))
                retire(i, "a worker stopped while classifying ", WorkerEnd::byItself);
    }

    // The time a stopped run spent stopped is not the images' nor the model's.
    void stopOverdue()
    {
        if (ContinueWatch::continued())
            scheduler_.restartClocks(Clock::now());
        for (const std::size_t i : scheduler_.overdue(Clock::now())) {
            if (!scheduler_.ledger(i).initAnswered())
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
    bool receive(std::size_t position)
    {
        char bytes[4096];
        const ssize_t count = readSome(workers_[position].process.answersFd(), bytes, sizeof bytes);
        if (count <= 0)
            return false;
        for (Answer& each : scheduler_.bytesReceived(position, bytes, static_cast<std::size_t>(count),
                                                     Clock::now()))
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
        const bool wasLoaded = scheduler_.ledger(position).loaded();
        workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(position));
        if (const std::optional<std::size_t> lost = scheduler_.removeWorker(position)) {
            say(why + shownPath(paths_[*lost]) + how);
            answer({*lost, -1, {}, {}});
        }
        if (wasLoaded && scheduler_.anyWaiting())
            start();
    }

    void giveUpOnWaiting()
    {
        say("no worker is left to classify the remaining images");
        for (const std::size_t index : scheduler_.takeWaiting())
            answer({index, -1, {}, {}});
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
    Scheduler scheduler_;
    std::vector<Worker> workers_;  // at the scheduler's places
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
    Supervisor supervisor(paths, content.thumbnailUnless, setup, timeout, memory, onAnswer,
                          beforeDiagnostic);
    // Started even with no paths, so that a model the library cannot load is said either way.
    const ModelLoad load = supervisor.startFirst();
    if (!load.loaded)
        return load;
    supervisor.startMore(workerCount - 1);
    supervisor.run();
    return load;
}
