// Arbitrary bytes as a network: the part before the marker line is the description, the rest
// the weights file. Each input is imported into an emptied session, then a digit image is
// classified with whatever the import left.

#include "classifier.h"
#include "fuzzFile.hpp"
#include "outcomeFeatures.hpp"
#include "weightsMarker.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct ImportFiles {
    FuzzFile description{"prototxt"};
    FuzzFile weights{"caffemodel"};
    FuzzFile emptying{"empty.prototxt"};
};

std::unique_ptr<ImportFiles> files;

// A description with only an input: its import leaves the session empty, so no input sees the
// network an earlier one left.
constexpr char emptyingDescription[] =
    "input: \"data\"\ninput_shape { dim: 1 dim: 1 dim: 28 dim: 28 }\n";

bool saysCannotCheck(const char* path)
{
    const std::string refusal = std::string("initSession: ") + path + ": cannot check the layers";
    return std::strncmp(lastFailure(), refusal.c_str(), refusal.size()) == 0;
}

void emptySession()
{
    if (initSession(files->emptying.path(), "") != -1)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    files = std::make_unique<ImportFiles>();
    files->emptying.write(reinterpret_cast<const std::uint8_t*>(emptyingDescription),
                          std::strlen(emptyingDescription));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t* end = data + size;
    const std::uint8_t* marker = std::search(data, end, weightsMarker.begin(), weightsMarker.end());
    const std::size_t descriptionSize = static_cast<std::size_t>(marker - data);
    const std::size_t weightsSize = marker == end ? 0 : size - descriptionSize - weightsMarker.size();
    const std::uint8_t* weights = end - weightsSize;
    files->description.write(data, descriptionSize);
    files->weights.write(weights, weightsSize);

    emptySession();
    const std::int32_t imported = initSession(files->description.path(), files->weights.path());
    // The library reads the files again to check the layers before their first pass: its
    // readers must take whatever OpenCV's import took. Matched from the start, with the file's
    // path: OpenCV's own messages quote the input, which the fuzzer soon fills with these words.
    if (saysCannotCheck(files->description.path()) || saysCannotCheck(files->weights.path()))
        std::abort();
    const std::int32_t answer = predict(SAMPLES_DIR "/3-alpha-600.png");
    if ((imported != 0 && imported != -1) || answer < -1 || (imported != 0 && answer != -1))
        std::abort();
    // A failed import and a network that answers -1 are different outcomes.
    const std::size_t importKind = imported == 0 ? 1 : 0;
    markOutcome((sizeKind(descriptionSize) * 32 + sizeKind(weightsSize)) * 2 + importKind, answer);
    markOutcome(leadingBytesKind(weights, weightsSize) * 2 + importKind, answer);
    return 0;
}
