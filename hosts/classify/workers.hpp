#pragma once
// Classifying many images in worker processes.
//
// The library holds one session per process and its calls must not overlap, so parallel work
// needs processes, not threads. Each worker is forked once, loads the model into its own session
// and then classifies the paths it is sent over a pipe, answering each with its class index and
// the best scores.

#include "imageResult.hpp"
#include "modelLocation.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Called once per image, in the order the answers arrive: the image's position in paths, its
// answer (-1 when it could not be classified) and, when classified, the answer's score followed
// by those of the next best classes, up to classesWanted in all.
using AnswerSink =
    std::function<void(std::size_t index, int answer, std::vector<ClassScore> best)>;

struct WorkerLimits {
    unsigned jobs = 1;                       // at most this many workers
    std::chrono::duration<double> timeout;   // for one image, before its worker is stopped
    std::optional<std::size_t> maxMemory;    // bytes a worker may allocate; default: the
                                             // machine's memory shared among the workers
};

// Classifies every path with at most limits.jobs workers (never more than there are paths, but
// always one, which loads the model even when there is no path), each answer with its best
// classesWanted scores. Returns false, with no answer
// given, when the model cannot be loaded; the library has said why on stderr. The library's
// diagnostics reach stderr unchanged, and so does its notice on stdout that the model is loaded,
// once for all workers: stdout carries nothing but classify's results.
//
// An image that is not a regular file (a FIFO, a device) is answered -1 without reaching a
// worker. One whose worker stops on it (a crash in a decoder) or takes longer than the timeout
// on it is answered -1 too, and a fresh worker carries on with the rest. A worker allocates at
// most maxMemory, so an image that needs more is one the library cannot classify. Workers never
// outlive classify. Throws SetupError when a worker cannot be started, and std::runtime_error
// when a worker answers what it was not asked.
bool classifyInWorkers(const std::vector<std::string>& paths, const ModelFiles& model,
                       const WorkerLimits& limits, unsigned classesWanted,
                       const AnswerSink& onAnswer);
