#pragma once
// The worker's side of classifying in worker processes: what a forked worker runs.

#include "modelFiles.hpp"

#include <cstddef>

struct WorkerSetup {
    ModelFiles model;
    std::size_t maxMemory;  // bytes an image may add to what the worker holds once loaded
    unsigned classesWanted;
    bool thumbnails;        // a thumbnail of each image classified goes with its answer
};

// Loads the model and answers the paths read from pathsFd on answersFd until they end, then
// exits. The library's notice on stdout goes to stderr for the first worker, nowhere for the
// others.
[[noreturn]] void serveAsWorker(int pathsFd, int answersFd, const WorkerSetup& setup,
                                bool firstWorker);
