#include "classifier.h"

#include "boundary/boundary.hpp"
#include "inference/forwardPass.hpp"
#include "session/initSessionCall.hpp"
#include "session/layerLimits.hpp"
#include "session/modelFiles.hpp"
#include "session/session.hpp"
#include "session/weightBlobs.hpp"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

void reportEmptyNetwork(const std::string& prototxt, const std::string& caffemodel)
{
    reportVerbatim("Can't load network by using the following files: \nprototxt:   " + prototxt +
                   "\ncaffemodel: " + caffemodel);
}

// OpenCV builds a layer only at the first pass, and some parameters or weights it does not
// expect end the process there (a division by zero, an index outside a shape or past the
// blobs): those are refused first, in the bytes the import has just found well formed.
void refuseUnbuildableLayers(const std::string& prototxt, std::string_view description,
                             const std::string& caffemodel, std::string_view weights)
{
    const DescriptionText text = readDescriptionText(description);
    if (!text.problem.empty())
        throw std::runtime_error(prototxt + ": cannot check the layers of this description: " + text.problem);
    const std::optional<std::map<std::string, int>> weightBlobs = weightBlobCounts(weights);
    if (!weightBlobs)
        throw std::runtime_error(caffemodel + ": cannot check the layers' weights in this file");
    const std::string fault = unbuildableLayer(text.entries, *weightBlobs);
    if (!fault.empty())
        throw std::runtime_error(prototxt + ": " + fault);
}

// What OpenCV reported just after a network's check pass set it to the caller's thread, or -1.
// OpenCV built with TBB reports its pool's size after setNumThreads(0), so a count read back
// cannot tell that setting from the pool: equal to this one, it is taken for that setting.
int threadsReadOnTheCallersThread = -1;

// A network that imports but cannot run (no layer "prob", an input it cannot take, weights that
// are missing) raises here, on a blank image, before it can replace the session's network.
// The pass of so small a network is slower shared out, and OpenCV's pool spins on other cores:
// this pass and every one after it run on the caller's thread alone. A network that fails
// leaves OpenCV's thread count as it found it.
cv::dnn::Net importRunnableNetwork(const FilePath& prototxt, const FilePath& caffemodel)
{
    const ModelFileBytes files = readModelFiles(prototxt, caffemodel);
    cv::dnn::Net imported = readNetFromCaffeBytes(files);
    if (imported.empty())
        return imported;
    refuseUnbuildableLayers(prototxt.shown(), files.description, caffemodel.shown(), files.weights);
    const int threadsRead = cv::getNumThreads();
    const int threadsBefore = threadsRead == threadsReadOnTheCallersThread ? 0 : threadsRead;
    cv::setNumThreads(0);
    try {
        const int blankShape[] = {1, 1, inputSide, inputSide};
        forwardPass(imported, cv::Mat(4, blankShape, CV_32F, cv::Scalar(0)));
    } catch (...) {
        cv::setNumThreads(threadsBefore);
        throw;
    }
    threadsReadOnTheCallersThread = cv::getNumThreads();
    return imported;
}

template <class Char>
std::int32_t importIntoSession(const Char* prototxtPath, const Char* caffemodelPath)
{
    if (prototxtPath == nullptr) {
        reportFailure("initSession", "prototxtPath is a null pointer");
        return -1;
    }
    if (caffemodelPath == nullptr) {
        reportFailure("initSession", "caffemodelPath is a null pointer");
        return -1;
    }
    const FilePath prototxt(prototxtPath);
    const FilePath caffemodel(caffemodelPath);
    try {
        // The temporary dies with the statement, leaving sessionNet the network's only holder.
        sessionNet = importRunnableNetwork(prototxt, caffemodel);
    } catch (const cv::Exception& err) {
        // OpenCV's message, trailing newline and all, then ours: hosts match these bytes.
        reportVerbatim(err.msg);
        return -1;
    }
    // An empty import replaces what was held before; it is judged only once it is stored.
    if (sessionNet.empty()) {
        reportEmptyNetwork(prototxt.shown(), caffemodel.shown());
        return -1;
    }
    writeNotice("finish init dnn model");
    return 0;
}

}  // namespace

template <class Char>
std::int32_t initSessionCall(const Char* prototxtPath, const Char* caffemodelPath) noexcept
{
    return stopFailuresAtBoundary("initSession", [&] {
        const std::lock_guard<std::mutex> oneCallAtATime(sessionMutex);
        return importIntoSession(prototxtPath, caffemodelPath);
    });
}

template std::int32_t initSessionCall(const char*, const char*) noexcept;
#ifdef _WIN32
template std::int32_t initSessionCall(const wchar_t*, const wchar_t*) noexcept;
#endif

extern "C" CLASSIFIER_API std::int32_t CLASSIFIER_CALL initSession(const char* prototxtPath,
                                                                   const char* caffemodelPath)
{
    return initSessionCall(prototxtPath, caffemodelPath);
}
