#include "workers.hpp"

#include "classifier.h"
#include "fileKind.hpp"
#include "messages.hpp"
#include "setupError.hpp"
#include "workerProtocol.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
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

struct WorkerSetup {
    ModelFiles model;
    std::size_t maxMemory;
    std::chrono::duration<double> timeout;
    unsigned classesWanted;
};

struct Worker {
    explicit Worker(unsigned classesWanted) : ledger(classesWanted) {}

    pid_t pid = -1;
    int pathsFd = -1;    // parent writes framed paths
    int answersFd = -1;  // worker writes the init status, then one answer a path
    WorkerLedger ledger;
    Clock::time_point busySince;  // when it began the oldest path it holds
};

std::size_t physicalMemory()
{
    return static_cast<std::size_t>(sysconf(_SC_PHYS_PAGES)) *
           static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE));
}

// Whatever ends the parent, its workers go too; it may have ended before the request was made.
void dieWithParent(pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(0);
}

// RLIMIT_DATA counts what a worker allocates (heap and private mappings) but not the shared
// libraries it maps, so it bounds what one image can make it take. AddressSanitizer reserves
// terabytes of shadow memory, which any such limit refuses: its builds run without one.
void limitMemory([[maybe_unused]] std::size_t bytes)
{
#ifndef __SANITIZE_ADDRESS__
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_DATA, &limit);
#endif
}

// The library's one stdout line, its notice that the model is loaded, must not mix with the
// results: the first worker's goes to stderr, and the same notice from the others is dropped.
void sendLibraryStdout(bool firstWorker)
{
    if (firstWorker) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        return;
    }
    const int nowhere = open("/dev/null", O_WRONLY);
    dup2(nowhere, STDOUT_FILENO);
    close(nowhere);
}

// The answer first (whatever its score), then the other classes by falling score, lowest index
// first among equals, scores that are not numbers left out; classesWanted in all at most.
std::vector<ClassScore> bestClasses(std::int32_t answer, const float* scores, std::int32_t count,
                                    unsigned classesWanted)
{
    std::vector<ClassScore> others;
    for (std::int32_t k = 0; k < count; ++k)
        if (k != answer && !std::isnan(scores[k]))
            others.push_back({k, scores[k]});
    const std::size_t kept = std::min<std::size_t>(others.size(), classesWanted - 1);
    std::partial_sort(others.begin(), others.begin() + kept, others.end(),
                      [](const ClassScore& a, const ClassScore& b) {
                          return a.score > b.score || (a.score == b.score && a.classIndex < b.classIndex);
                      });
    std::vector<ClassScore> best{{answer, scores[answer]}};
    best.insert(best.end(), others.begin(), others.begin() + kept);
    return best;
}

// The scores of one pass. The room grows to the network's count the first time it is short,
// which runs that one image twice.
std::int32_t predictWithScores(const char* path, std::vector<float>& room, std::int32_t& count)
{
    std::int32_t answer =
        predictScores(path, room.data(), static_cast<std::int32_t>(room.size()), &count);
    if (static_cast<std::size_t>(count) > room.size()) {
        room.resize(static_cast<std::size_t>(count));
        answer = predictScores(path, room.data(), count, &count);
    }
    return answer;
}

// SIGPIPE stays ignored, as the parent set it: a diagnostic that cannot be written is lost, and
// the image's answer with it would not be.
[[noreturn]] void serveAsWorker(int pathsFd, int answersFd, const WorkerSetup& setup,
                                bool firstWorker)
{
    sendLibraryStdout(firstWorker);
    limitMemory(setup.maxMemory);
    const std::int32_t status =
        initSession(setup.model.prototxt.c_str(), setup.model.caffemodel.c_str());
    if (!writeAll(answersFd, &status, sizeof status) || status != 0)
        _exit(0);
    std::vector<float> room(1024);
    while (const std::optional<std::string> path = readFramedPath(pathsFd)) {
        std::int32_t count = 0;
        const std::int32_t answer = predictWithScores(path->c_str(), room, count);
        const std::string frame = framedAnswer(
            answer, answer >= 0 ? bestClasses(answer, room.data(), count, setup.classesWanted)
                                : std::vector<ClassScore>());
        if (!writeAll(answersFd, frame.data(), frame.size()))
            break;
    }
    _exit(0);
}

class WorkerPool {
public:
    WorkerPool(const std::vector<std::string>& paths, const WorkerSetup& setup,
               const AnswerSink& onAnswer)
        : paths_(paths), setup_(setup), onAnswer_(onAnswer)
    {
        for (std::size_t index = 0; index < paths.size(); ++index)
            waiting_.push_back(index);
    }

    ~WorkerPool()
    {
        for (Worker& worker : workers_)
            stop(worker);
    }

    // The first worker shows whether the model loads before the others are started.
    bool startFirst()
    {
        start();
        Worker& first = workers_.front();
        while (!first.ledger.initAnswered())
            if (!receive(first))
                return false;
        return first.ledger.loaded();
    }

    void startMore(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            start();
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
            awaitAnswers();
            stopOverdue();
            feedAll();
        }
    }

private:
    void start()
    {
        int pathsPipe[2], answersPipe[2];
        if (pipe(pathsPipe) != 0)
            throw SetupError(std::string("cannot make a pipe to a worker: ") + std::strerror(errno));
        if (pipe(answersPipe) != 0) {
            const int error = errno;
            close(pathsPipe[0]);
            close(pathsPipe[1]);
            throw SetupError(std::string("cannot make a pipe to a worker: ") + std::strerror(error));
        }
        std::fflush(nullptr);  // a child must not write out the parent's buffered output again
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid < 0) {
            const int error = errno;
            for (int fd : {pathsPipe[0], pathsPipe[1], answersPipe[0], answersPipe[1]})
                close(fd);
            throw SetupError(std::string("cannot start a worker: ") + std::strerror(error));
        }
        if (pid == 0) {
            dieWithParent(parent);
            // Other workers see the end of their paths only when no process holds their pipes.
            for (const Worker& other : workers_) {
                close(other.pathsFd);
                close(other.answersFd);
            }
            close(pathsPipe[1]);
            close(answersPipe[0]);
            serveAsWorker(pathsPipe[0], answersPipe[1], setup_, !startedAny_);
        }
        close(pathsPipe[0]);
        close(answersPipe[1]);
        startedAny_ = true;
        Worker worker(setup_.classesWanted);
        worker.pid = pid;
        worker.pathsFd = pathsPipe[1];
        worker.answersFd = answersPipe[0];
        workers_.push_back(std::move(worker));
    }

    // Killed rather than waited for: a worker may be stuck on an image when the run ends early.
    static void stop(Worker& worker)
    {
        close(worker.pathsFd);
        close(worker.answersFd);
        kill(worker.pid, SIGKILL);
        int status = 0;
        while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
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
            if (answeredAsNoImage(index))
                continue;
            send(workers_[*chosen], index);
            ++inFlight[*chosen];
        }
    }

    // A FIFO or a device can block its reader forever or never end, so none reaches a worker.
    bool answeredAsNoImage(std::size_t index)
    {
        const std::optional<std::string> kind = nonRegularKind(paths_[index]);
        if (!kind)
            return false;
        sayLine("not a regular file but " + *kind + ": " + shownPath(paths_[index]));
        onAnswer_(index, -1, {});
        return true;
    }

    void send(Worker& worker, std::size_t index)
    {
        if (worker.ledger.unanswered().empty())
            worker.busySince = Clock::now();
        worker.ledger.pathSent(index);
        // A worker that died is found when its answers end; its paths are sent again.
        const std::string frame = framedPath(paths_[index]);
        writeAll(worker.pathsFd, frame.data(), frame.size());
    }

    void awaitAnswers()
    {
        std::vector<pollfd> watched;
        for (const Worker& worker : workers_)
            watched.push_back({worker.answersFd, POLLIN, 0});
        if (poll(watched.data(), watched.size(), millisecondsToFirstDeadline()) < 0) {
            if (errno == EINTR)
                return;
            throw std::system_error(errno, std::generic_category(), "cannot wait for the workers");
        }
        // Backwards, so removing a stopped worker keeps the positions still to visit.
        for (std::size_t i = workers_.size(); i-- > 0;)
            if (watched[i].revents != 0 && !receive(workers_[i]))
                retire(i, "a worker stopped while classifying ");
    }

    bool isTiming(const Worker& worker) const
    {
        return worker.ledger.loaded() && !worker.ledger.unanswered().empty();
    }

    Clock::time_point deadlineOf(const Worker& worker) const
    {
        return worker.busySince + std::chrono::duration_cast<Clock::duration>(setup_.timeout);
    }

    // -1, no deadline, when no worker is on an image.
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
        const Clock::time_point now = Clock::now();
        for (std::size_t i = workers_.size(); i-- > 0;)
            if (isTiming(workers_[i]) && deadlineOf(workers_[i]) <= now)
                retire(i, overTimeLimit());
    }

    std::string overTimeLimit() const
    {
        std::ostringstream why;
        why << "over the time limit of " << setup_.timeout.count()
            << " s (--timeout), stopped classifying ";
        return why.str();
    }

    // Returns false when the worker has stopped.
    bool receive(Worker& worker)
    {
        char bytes[4096];
        const ssize_t count = read(worker.answersFd, bytes, sizeof bytes);
        if (count < 0 && errno == EINTR)
            return true;
        if (count <= 0)
            return false;
        const bool wasLoaded = worker.ledger.loaded();
        std::vector<Answer> answers =
            worker.ledger.bytesReceived(bytes, static_cast<std::size_t>(count));
        // Having loaded the model or answered, the worker begins its next image now.
        if (!answers.empty() || worker.ledger.loaded() != wasLoaded)
            worker.busySince = Clock::now();
        for (Answer& answer : answers)
            onAnswer_(answer.index, answer.value, std::move(answer.best));
        return true;
    }

    // A worker that stops while classifying (a crash in the image decoder, say), or that is
    // stopped for taking too long, costs that image only: the paths sent after it go back to the
    // queue and a fresh worker takes its place.
    void retire(std::size_t position, const std::string& why)
    {
        Worker& worker = workers_[position];
        const bool wasLoaded = worker.ledger.loaded();
        std::deque<std::size_t> unanswered = worker.ledger.unanswered();
        stop(worker);
        workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(position));
        if (wasLoaded && !unanswered.empty()) {
            const std::size_t lost = unanswered.front();
            unanswered.pop_front();
            sayLine(why + shownPath(paths_[lost]));
            onAnswer_(lost, -1, {});
        }
        waiting_.insert(waiting_.begin(), unanswered.begin(), unanswered.end());
        if (wasLoaded && !waiting_.empty())
            start();
    }

    void giveUpOnWaiting()
    {
        sayLine("no worker is left to classify the remaining images");
        for (std::size_t index : waiting_)
            onAnswer_(index, -1, {});
        waiting_.clear();
    }

    const std::vector<std::string>& paths_;
    const WorkerSetup& setup_;
    const AnswerSink& onAnswer_;
    std::deque<std::size_t> waiting_;
    std::vector<Worker> workers_;
    bool startedAny_ = false;
};

}  // namespace

bool classifyInWorkers(const std::vector<std::string>& paths, const ModelFiles& model,
                       const WorkerLimits& limits, unsigned classesWanted,
                       const AnswerSink& onAnswer)
{
    const std::size_t workerCount = std::clamp<std::size_t>(paths.size(), 1, limits.jobs);
    const WorkerSetup setup{model, limits.maxMemory.value_or(physicalMemory() / workerCount),
                            std::min<std::chrono::duration<double>>(limits.timeout, longestTimeout),
                            classesWanted};
    WorkerPool pool(paths, setup, onAnswer);
    // Started even with no paths, so that a model the library cannot load is said either way.
    if (!pool.startFirst())
        return false;
    pool.startMore(workerCount - 1);
    pool.run();
    return true;
}
