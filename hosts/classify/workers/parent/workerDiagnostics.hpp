#pragma once
// One worker's stderr, a pipe of its own that the parent passes on in whole lines: the lines of
// workers writing at once never splice, although a writer may write a line in pieces (libpng
// writes a warning, then its newline).

#include <functional>
#include <string>

class WorkerDiagnostics {
public:
    // Reads readFd, which the worker process owns and which must not block.
    explicit WorkerDiagnostics(int readFd) : readFd_(readFd) {}

    // Passes on the lines ended so far, each after beforeLines, the call that makes way for them.
    void forward(const std::function<void()>& beforeLines);
    // Once the worker has ended: passes on everything, a line not ended included.
    void forwardRest(const std::function<void()>& beforeLines);
    // The worker's end of the pipe has closed: nothing more will come.
    bool ended() const { return ended_; }

private:
    void write(const std::string& lines, const std::function<void()>& beforeLines);

    int readFd_;
    bool ended_ = false;
    std::string partial_;
};
