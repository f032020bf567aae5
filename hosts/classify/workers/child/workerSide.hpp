#pragma once
// The worker's side of classifying in worker processes: everything here runs in the forked
// worker, from the fork to its exit (pool/ is the parent's side).

#include "modelFiles.hpp"

#include <sys/types.h>

#include <cstddef>
#include <vector>

struct WorkerSetup {
    ModelFiles model;
    std::size_t maxMemory;  // bytes an image may add to what the worker holds once loaded
    unsigned classesWanted;
};

// The descriptors a worker is forked with: its ends of its three pipes, the last its stderr, and
// those it inherited that are not its own (the parent's ends of its pipes, the other workers'
// pipes), which it closes.
struct WorkerEnds {
    int pathsFd;        // framed paths from the parent
    int answersFd;      // how loading went, then one answer a path
    int diagnosticsFd;  // becomes its stderr
    std::vector<int> notItsOwn;
};

// Runs in a worker just forked from parent: dies with the parent, takes its descriptors as ends
// says, loads the model and answers the paths until they end, then exits. The library's notice
// on stdout goes to stderr for the first worker, nowhere for the others.
[[noreturn]] void serveAsWorker(pid_t parent, const WorkerEnds& ends, const WorkerSetup& setup,
                                bool firstWorker);
