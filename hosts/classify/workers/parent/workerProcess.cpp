/*
 * Forks a worker joined to the parent by three pipes, for paths, answers and stderr, and owns its
 * pid and the parent's ends. The destructor and move assignment both end it through stop; a pid_
 * of -1 means no process is held, so stopping a moved-from or already stopped object does nothing.
 */
#include "workers/parent/workerProcess.hpp"

#include "io/fdIo.hpp"
#include "records/setupError.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

namespace {

struct Pipe {
    int readFd = -1;
    int writeFd = -1;
};

Pipe makePipe()
{
    int ends[2];
    if (pipe(ends) != 0)
        throw SetupError(std::string("cannot make a pipe to a worker: ") + std::strerror(errno));
    return {ends[0], ends[1]};
}

void closeAll(std::initializer_list<int> fds)
{
    for (const int fd : fds)
        close(fd);
}

}  // namespace

WorkerProcess::WorkerProcess(const WorkerSetup& setup, bool firstWorker,
                             std::vector<int> notForTheWorker)
{
    const Pipe paths = makePipe();
    Pipe answers, diagnostics;
    try {
        answers = makePipe();
        diagnostics = makePipe();
    } catch (const SetupError&) {
        // A pipe not made yet still holds -1, on which close merely fails. The diagnostics pipe is
        // not listed, as it is the last one made.
        closeAll({paths.readFd, paths.writeFd, answers.readFd, answers.writeFd});
        throw;
    }
    std::fflush(nullptr);  // a child must not write out the parent's buffered output again
    // Taken before the fork, as getpid in the child would give the child's own pid.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        // Saved first, because the closes below may change errno.
        const int error = errno;
        closeAll({paths.readFd, paths.writeFd, answers.readFd, answers.writeFd,
                  diagnostics.readFd, diagnostics.writeFd});
        throw SetupError(std::string("cannot start a worker: ") + std::strerror(error));
    }
    if (pid_ == 0) {
        notForTheWorker.insert(notForTheWorker.end(),
                               {paths.writeFd, answers.readFd, diagnostics.readFd});
        // The child must not return from this call: it would run on as a second parent, with pid_
        // 0.
        serveAsWorker(parent, {paths.readFd, answers.writeFd, diagnostics.writeFd, notForTheWorker},
                      setup, firstWorker);
    }
    // While the parent held a write end itself, reading the answers or diagnostics would never
    // reach their end after the worker exits.
    closeAll({paths.readFd, answers.writeFd, diagnostics.writeFd});
    fcntl(paths.writeFd, F_SETFL, O_NONBLOCK);
    fcntl(diagnostics.readFd, F_SETFL, O_NONBLOCK);
    pathsFd_ = paths.writeFd;
    answersFd_ = answers.readFd;
    diagnosticsFd_ = diagnostics.readFd;
}

WorkerProcess::~WorkerProcess()
{
    stop();
    close(diagnosticsFd_);
}

WorkerProcess::WorkerProcess(WorkerProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pathsFd_(std::exchange(other.pathsFd_, -1)),
      answersFd_(std::exchange(other.answersFd_, -1)),
      diagnosticsFd_(std::exchange(other.diagnosticsFd_, -1))
{
}

WorkerProcess& WorkerProcess::operator=(WorkerProcess&& other) noexcept
{
    if (this != &other) {
        stop();
        close(diagnosticsFd_);
        pid_ = std::exchange(other.pid_, -1);
        pathsFd_ = std::exchange(other.pathsFd_, -1);
        answersFd_ = std::exchange(other.answersFd_, -1);
        diagnosticsFd_ = std::exchange(other.diagnosticsFd_, -1);
    }
    return *this;
}

// A process that is ending already keeps the status it ends with, whatever signal comes after.
int WorkerProcess::stop()
{
    if (pid_ < 0)
        return 0;
    closeAll({pathsFd_, answersFd_});
    pathsFd_ = answersFd_ = -1;
    // Until waitForChild collects it, an ended worker keeps its pid, so the signal cannot hit an
    // unrelated process.
    kill(pid_, SIGKILL);
    const int status = waitForChild(pid_);
    pid_ = -1;
    return status;
}
