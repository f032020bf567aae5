#include "workers.hpp"

#include "classifier.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>

namespace {

// Paths sent ahead of the answers, so a worker never waits for its next path.
constexpr std::size_t pathsInFlightPerWorker = 4;

struct Worker {
    pid_t pid = -1;
    int pathsFd = -1;    // parent writes NUL-terminated paths
    int answersFd = -1;  // worker writes the init status, then one answer record a path
    bool loaded = false;
    std::string received;             // bytes of an answer not yet complete
    std::deque<std::size_t> inFlight;  // positions of the paths sent, oldest first
};

bool writeAll(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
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

// An answer record: int32 class, int32 n, then n pairs of int32 class and float score.
std::string answerRecord(std::int32_t answer, const std::vector<ClassScore>& best)
{
    std::string record;
    const auto put = [&](const auto& value) {
        record.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    put(answer);
    put(static_cast<std::int32_t>(best.size()));
    for (const ClassScore& entry : best) {
        put(static_cast<std::int32_t>(entry.classIndex));
        put(entry.score);
    }
    return record;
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

[[noreturn]] void serveAsWorker(int pathsFd, int answersFd, const ModelFiles& model,
                                bool firstWorker, unsigned classesWanted)
{
    signal(SIGPIPE, SIG_DFL);
    sendLibraryStdout(firstWorker);
    const std::int32_t status = initSession(model.prototxt.c_str(), model.caffemodel.c_str());
    if (!writeAll(answersFd, &status, sizeof status) || status != 0)
        _exit(0);
    std::FILE* paths = fdopen(pathsFd, "r");
    char* path = nullptr;
    std::size_t capacity = 0;
    std::vector<float> room(1024);
    while (getdelim(&path, &capacity, '\0', paths) > 0) {
        std::int32_t count = 0;
        const std::int32_t answer = predictWithScores(path, room, count);
        const std::string record = answerRecord(
            answer, answer >= 0 ? bestClasses(answer, room.data(), count, classesWanted)
                                : std::vector<ClassScore>());
        if (!writeAll(answersFd, record.data(), record.size()))
            break;
    }
    _exit(0);
}

class WorkerPool {
public:
    WorkerPool(const std::vector<std::string>& paths, const ModelFiles& model,
               unsigned classesWanted, const AnswerSink& onAnswer)
        : paths_(paths), model_(model), classesWanted_(classesWanted), onAnswer_(onAnswer)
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
        std::int32_t status = -1;
        const bool answered = read(first.answersFd, &status, sizeof status) == sizeof status;
        first.loaded = answered && status == 0;
        return first.loaded;
    }

    void startMore(unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            start();
    }

    void run()
    {
        while (!waiting_.empty() || anyInFlight()) {
            feedAll();
            if (workers_.empty()) {
                giveUpOnWaiting();
                return;
            }
            awaitAnswers();
        }
    }

private:
    void start()
    {
        int pathsPipe[2], answersPipe[2];
        if (pipe(pathsPipe) != 0 || pipe(answersPipe) != 0) {
            std::perror("classify: cannot make a pipe to a worker");
            std::exit(2);
        }
        std::fflush(nullptr);  // a child must not write out the parent's buffered output again
        const pid_t pid = fork();
        if (pid < 0) {
            std::perror("classify: cannot start a worker");
            std::exit(2);
        }
        if (pid == 0) {
            // Other workers see the end of their paths only when no process holds their pipes.
            for (const Worker& other : workers_) {
                close(other.pathsFd);
                close(other.answersFd);
            }
            close(pathsPipe[1]);
            close(answersPipe[0]);
            serveAsWorker(pathsPipe[0], answersPipe[1], model_, !startedAny_, classesWanted_);
        }
        close(pathsPipe[0]);
        close(answersPipe[1]);
        startedAny_ = true;
        Worker worker;
        worker.pid = pid;
        worker.pathsFd = pathsPipe[1];
        worker.answersFd = answersPipe[0];
        workers_.push_back(std::move(worker));
    }

    static void stop(Worker& worker)
    {
        close(worker.pathsFd);
        close(worker.answersFd);
        int status = 0;
        while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }

    bool anyInFlight() const
    {
        for (const Worker& worker : workers_)
            if (!worker.inFlight.empty())
                return true;
        return false;
    }

    void feedAll()
    {
        for (Worker& worker : workers_)
            while (worker.inFlight.size() < pathsInFlightPerWorker && !waiting_.empty()) {
                const std::size_t index = waiting_.front();
                const std::string& path = paths_[index];
                waiting_.pop_front();
                worker.inFlight.push_back(index);
                // A worker that died is found when its answers end; its paths are sent again.
                if (!writeAll(worker.pathsFd, path.c_str(), path.size() + 1))
                    break;
            }
    }

    void awaitAnswers()
    {
        std::vector<pollfd> watched;
        for (const Worker& worker : workers_)
            watched.push_back({worker.answersFd, POLLIN, 0});
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                return;
            std::perror("classify: cannot wait for the workers");
            std::exit(2);
        }
        // Backwards, so removing a stopped worker keeps the positions still to visit.
        for (std::size_t i = workers_.size(); i-- > 0;)
            if (watched[i].revents != 0 && !receive(workers_[i]))
                replace(i);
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
        worker.received.append(bytes, static_cast<std::size_t>(count));
        std::size_t used = 0;
        while (const std::size_t size = completeRecordSize(worker, used)) {
            takeRecord(worker, worker.received.data() + used);
            used += size;
        }
        worker.received.erase(0, used);
        return true;
    }

    static std::int32_t int32At(const char* bytes, std::size_t at)
    {
        std::int32_t value;
        std::memcpy(&value, bytes + at, sizeof value);
        return value;
    }

    // The size of the record that begins at used, or 0 while it has not all arrived: the init
    // status, then the answers.
    static std::size_t completeRecordSize(const Worker& worker, std::size_t used)
    {
        const std::size_t left = worker.received.size() - used;
        const std::size_t header = worker.loaded ? 2 * sizeof(std::int32_t) : sizeof(std::int32_t);
        if (left < header)
            return 0;
        if (!worker.loaded)
            return header;
        const std::int32_t entries = int32At(worker.received.data(), used + sizeof(std::int32_t));
        const std::size_t size =
            header + static_cast<std::size_t>(entries) * (sizeof(std::int32_t) + sizeof(float));
        return left < size ? 0 : size;
    }

    void takeRecord(Worker& worker, const char* record)
    {
        if (!worker.loaded) {
            worker.loaded = int32At(record, 0) == 0;
            return;
        }
        const std::int32_t answer = int32At(record, 0);
        std::vector<ClassScore> best(static_cast<std::size_t>(int32At(record, 4)));
        for (std::size_t k = 0; k < best.size(); ++k) {
            best[k].classIndex = int32At(record, 8 + 8 * k);
            std::memcpy(&best[k].score, record + 12 + 8 * k, sizeof(float));
        }
        const std::size_t index = worker.inFlight.front();
        worker.inFlight.pop_front();
        onAnswer_(index, answer, std::move(best));
    }

    // A worker that stops while classifying (a crash in the image decoder, say) costs that image
    // only: the paths sent after it go back to the queue and a fresh worker takes its place.
    void replace(std::size_t position)
    {
        Worker& worker = workers_[position];
        const bool wasLoaded = worker.loaded;
        if (wasLoaded && !worker.inFlight.empty()) {
            const std::size_t lost = worker.inFlight.front();
            worker.inFlight.pop_front();
            std::cerr << "classify: a worker stopped while classifying " << paths_[lost] << '\n';
            onAnswer_(lost, -1, {});
        }
        waiting_.insert(waiting_.begin(), worker.inFlight.begin(), worker.inFlight.end());
        stop(worker);
        workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(position));
        if (wasLoaded && !waiting_.empty())
            start();
    }

    void giveUpOnWaiting()
    {
        std::cerr << "classify: no worker is left to classify the remaining images\n";
        for (std::size_t index : waiting_)
            onAnswer_(index, -1, {});
        waiting_.clear();
    }

    const std::vector<std::string>& paths_;
    const ModelFiles& model_;
    unsigned classesWanted_;
    const AnswerSink& onAnswer_;
    std::deque<std::size_t> waiting_;
    std::vector<Worker> workers_;
    bool startedAny_ = false;
};

}  // namespace

bool classifyInWorkers(const std::vector<std::string>& paths, const ModelFiles& model,
                       unsigned jobs, unsigned classesWanted, const AnswerSink& onAnswer)
{
    // A worker gone while the parent writes to it must end that write, not the parent.
    signal(SIGPIPE, SIG_IGN);
    WorkerPool pool(paths, model, classesWanted, onAnswer);
    // Started even with no paths, so that a model the library cannot load is said either way.
    if (!pool.startFirst())
        return false;
    const std::size_t workerCount = std::clamp<std::size_t>(paths.size(), 1, jobs);
    pool.startMore(static_cast<unsigned>(workerCount - 1));
    pool.run();
    return true;
}
