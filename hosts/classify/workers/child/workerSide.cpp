#include "workers/child/workerSide.hpp"

#include "classifier.h"
#include "inference/classRanking.hpp"
#include "io/fdIo.hpp"
#include "workers/child/thumbnail.hpp"
#include "workers/protocol.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Whatever ends the parent, its workers go too; it may have ended before the request was made.
void dieWithParent(pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(0);
}

// A worker holding another's pipes would keep that one from seeing the end of its paths.
void takeEnds(const WorkerEnds& ends)
{
    for (const int fd : ends.notItsOwn)
        close(fd);
    dup2(ends.diagnosticsFd, STDERR_FILENO);
    close(ends.diagnosticsFd);
}

// What RLIMIT_DATA counts now: the process's private writable memory, which includes what it
// inherited. OpenBLAS, loaded with OpenCV, maps buffers for every core in the parent (1.9 GB at 64
// threads); a worker inherits them, never touches them and starts no BLAS thread: OpenBLAS stops
// its threads before a fork, and a pass runs on the caller's thread. Asking OpenBLAS for one
// thread would start its pool again, a thread per core.
std::size_t dataInUse()
{
    std::ifstream status("/proc/self/status");
    for (std::string word; status >> word;)
        if (word == "VmData:") {
            std::size_t kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
    return 0;
}

// RLIMIT_DATA counts what a worker allocates (heap and private mappings) but not the shared
// libraries it maps, so it bounds what one image can make it take. The hard limit stays, so that
// the worker itself may move it. AddressSanitizer reserves terabytes of shadow memory, which
// any such limit refuses: its builds run without one.
void limitDataTo([[maybe_unused]] rlim_t bytes)
{
#ifndef __SANITIZE_ADDRESS__
    rlimit limit{};
    getrlimit(RLIMIT_DATA, &limit);
    limit.rlim_cur = std::min(bytes, limit.rlim_max);
    setrlimit(RLIMIT_DATA, &limit);
#endif
}

void limitGrowthTo(std::size_t bytes)
{
    limitDataTo(dataInUse() + bytes);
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

// Whether the model would load with no limit at all, the library's lines of this second try
// unseen: so a failure within the limit can be told from a model that cannot load.
bool loadsWithoutLimit(const ModelFiles& model)
{
    limitDataTo(RLIM_INFINITY);
    const int nowhere = open("/dev/null", O_WRONLY);
    dup2(nowhere, STDOUT_FILENO);
    dup2(nowhere, STDERR_FILENO);
    close(nowhere);
    return initSession(model.prototxt.c_str(), model.caffemodel.c_str()) == 0;
}

// Loading may take maxMemory on top of what the worker held before; once loaded, an image may
// take maxMemory on top of what the model holds.
LoadStatus loadModel(const WorkerSetup& setup)
{
    limitGrowthTo(setup.maxMemory);
    if (initSession(setup.model.prototxt.c_str(), setup.model.caffemodel.c_str()) != 0)
        return loadsWithoutLimit(setup.model) ? LoadStatus::overMemoryLimit : LoadStatus::failed;
    limitGrowthTo(setup.maxMemory);
    return LoadStatus::loaded;
}

// The classes in the library's order (the answer is its first), classesWanted in all at most.
std::vector<ClassScore> bestClasses(const float* scores, std::int32_t count, unsigned classesWanted)
{
    std::vector<ClassScore> best;
    for (const RankedClass& ranked :
         rankedClasses(scores, static_cast<std::size_t>(count), classesWanted))
        best.push_back({ranked.classIndex, ranked.score});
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

// The frame for one path: classified or not, and the image's thumbnail when the answer is one
// the request wants it for, made here under the same limits as the pass.
std::string answerFor(const PathRequest& request, const WorkerSetup& setup, std::vector<float>& room)
{
    std::int32_t count = 0;
    const std::int32_t answer = predictWithScores(request.path.c_str(), room, count);
    if (answer < 0)
        return framedAnswer(answer, {}, {});
    std::string thumbnail;
    if (request.thumbnailUnless != noThumbnail && answer != request.thumbnailUnless)
        thumbnail = thumbnailPng(request.path).value_or("");
    return framedAnswer(answer, bestClasses(room.data(), count, setup.classesWanted),
                        thumbnail.size() <= longestThumbnail ? thumbnail : "");
}

}  // namespace

// SIGPIPE stays ignored, as the parent set it: a diagnostic that cannot be written is lost, and
// the image's answer with it would not be.
void serveAsWorker(pid_t parent, const WorkerEnds& ends, const WorkerSetup& setup, bool firstWorker)
{
    dieWithParent(parent);
    takeEnds(ends);
    sendLibraryStdout(firstWorker);
    const LoadStatus status = loadModel(setup);
    if (!writeAll(ends.answersFd, &status, sizeof status) || status != LoadStatus::loaded)
        _exit(0);
    std::vector<float> room(1024);
    RequestReader requests;
    char bytes[4096];
    for (ssize_t count; (count = readSome(ends.pathsFd, bytes, sizeof bytes)) > 0;)
        for (const PathRequest& request : requests.bytesReceived(bytes, static_cast<std::size_t>(count))) {
            const std::string frame = answerFor(request, setup, room);
            if (!writeAll(ends.answersFd, frame.data(), frame.size()))
                _exit(0);
        }
    _exit(0);
}
