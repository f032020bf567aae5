#pragma once
// Classifying many images in worker processes.
//
// The library holds one session per process and its calls must not overlap, so parallel work
// needs processes, not threads. Each worker is forked, loads the model into its own session
// and then classifies the paths it is sent over a pipe, answering each with its class index and
// the best scores. What runs in the parent is in pool/, what runs in a worker in worker/.

#include "modelFiles.hpp"
#include "records/imageResult.hpp"
#include "workers/protocol.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Called once per image, in the order the answers arrive: the image's position in paths, its
// value (-1 when it could not be classified) and, when classified, the answer's score followed
// by those of the next best classes, up to classesWanted in all, and its thumbnail if the answer
// is not the path's thumbnailUnless.
using AnswerSink = std::function<void(Answer answer)>;

// Called before each line that classify or a worker writes on stderr during the run, so that a
// progress bar can make way for it.
using BeforeDiagnostic = std::function<void()>;

struct WorkerLimits {
    unsigned jobs = 1;                       // at most this many workers
    std::chrono::duration<double> timeout;   // to load the model, and for one image
    std::optional<std::size_t> maxMemory;    // bytes an image may add to a worker; default: the
                                             // memory classify may use, shared among the workers
};

// What each answer holds besides its class.
struct AnswerContent {
    unsigned classesWanted = 1;
    // By path, the class whose answer needs no thumbnail (a PNG of the image, made in its worker
    // for --report), or noThumbnail; empty when no image needs one.
    std::vector<std::int32_t> thumbnailUnless;
};

// How loading the model went.
struct ModelLoad {
    bool loaded = false;
    std::string howTheWorkerEnded;  // when one died loading it: "killed by signal 11 (...)"
};

// Classifies every path with at most limits.jobs workers (never more than there are paths, but
// always one, which loads the model even when there is no path). Answers that the model was not
// loaded, with no answer given, when it cannot be; the library or classify has said why on
// stderr, unless the worker died loading it. The
// library's diagnostics reach stderr each on its own line, whole (each worker's stderr is a pipe
// of its own, passed on line by line), and so does its notice on stdout that the model is
// loaded, once for all workers: stdout carries nothing but classify's results.
//
// Every worker loads the model as it was when the call began, whatever happens to its files
// later. An image that is not a regular file (a FIFO, a device) or whose name is too long for the
// system is answered -1 without reaching a worker. One whose worker stops on it (a crash in a
// decoder) or takes longer than the timeout on it is answered -1 too, and a fresh worker carries
// on with the rest; time the process spends stopped (Ctrl-Z, a suspended job) does not count,
// nor does time spent in onAnswer and in writing diagnostics (a pager or a slow reader holding up
// classify's output).
// The line that says a worker stopped says how it ended: its exit status, or its signal and,
// when the kernel's out-of-memory killer sent it, the limit that ran out.
// An image may make a worker allocate at most maxMemory beyond what it holds with the model
// loaded, so an image that needs more is one the library cannot classify. When fewer workers can
// be started than jobs, the run goes on with those that could, and says so. Workers never
// outlive classify. Throws SetupError when no worker can be started, and std::runtime_error
// when a worker answers what it was not asked.
ModelLoad classifyInWorkers(const std::vector<std::string>& paths, const ModelFiles& model,
                            const WorkerLimits& limits, const AnswerContent& content,
                            const AnswerSink& onAnswer, const BeforeDiagnostic& beforeDiagnostic);
