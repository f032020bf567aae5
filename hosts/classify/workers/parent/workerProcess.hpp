#pragma once
// One worker process as the parent holds it: started when made, stopped when destroyed.

#include "workers/child/workerSide.hpp"

#include <sys/types.h>

#include <vector>

class WorkerProcess {
public:
    // Makes the three pipes and forks a worker that serves setup (serveAsWorker), closing first
    // the descriptors in notForTheWorker and the parent's ends of its pipes. Throws SetupError
    // when a pipe cannot be made or the fork fails.
    WorkerProcess(const WorkerSetup& setup, bool firstWorker, std::vector<int> notForTheWorker);
    // Killed rather than waited for: a worker may be stuck on an image when the run ends early.
    ~WorkerProcess();
    WorkerProcess(WorkerProcess&& other) noexcept;
    WorkerProcess& operator=(WorkerProcess&& other) noexcept;

    int pathsFd() const { return pathsFd_; }      // framed paths; writes never wait for room
    int answersFd() const { return answersFd_; }  // how loading went, then one answer a path
    int diagnosticsFd() const { return diagnosticsFd_; }  // its stderr; reads never wait

    // Ends the worker and gives its status as waitpid reports it: once its answers have ended,
    // how it ended by itself. The process is gone afterwards; what it wrote on stderr can still
    // be read until this is destroyed.
    int stop();

private:

    pid_t pid_ = -1;
    int pathsFd_ = -1;
    int answersFd_ = -1;
    int diagnosticsFd_ = -1;
};
