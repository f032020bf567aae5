#pragma once
// The workers' stderr, one pipe for all of them, passed on by the parent line by line so that
// each line can start on a line of its own.

#include "workerPool.hpp"

#include <string>

class WorkerDiagnostics {
public:
    // Throws SetupError when the pipe cannot be made.
    explicit WorkerDiagnostics(const BeforeDiagnostic& beforeDiagnostic);
    ~WorkerDiagnostics();
    WorkerDiagnostics(const WorkerDiagnostics&) = delete;
    WorkerDiagnostics& operator=(const WorkerDiagnostics&) = delete;

    int readFd() const { return readFd_; }
    int writeFd() const { return writeFd_; }  // each worker's stderr

    // Passes on the lines ended so far.
    void forward();
    // Once no worker is left: passes on everything, a line not ended included.
    void forwardRest();

    void beforeDiagnostic() const { beforeDiagnostic_(); }

private:
    void write(const std::string& lines);

    const BeforeDiagnostic& beforeDiagnostic_;
    int readFd_ = -1;
    int writeFd_ = -1;
    std::string partial_;
};
