// Arbitrary bytes as the image file handed to predict, against the bundled digit network.

#include "classifier.h"
#include "fuzzFile.hpp"
#include "outcomeFeatures.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

std::unique_ptr<FuzzFile> imageFile;

// OpenCV hands a file with the DICOM mark after a 128-byte preamble to GDCM, whose reader ends
// the process through assert() on short or damaged ones (findings/hostKilling/). Known and
// written down; skipped so that a run goes on to find something else.
bool isDicom(const std::uint8_t* data, std::size_t size)
{
    return size >= 132 && std::memcmp(data + 128, "DICM", 4) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    imageFile = std::make_unique<FuzzFile>("image");
    if (initSession(DIGITS_PROTOTXT, DIGITS_CAFFEMODEL) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (isDicom(data, size))
        return -1;  // not kept in the corpus
    imageFile->write(data, size);
    const std::int32_t answer = predict(imageFile->path());
    // The digit network has ten classes; anything else is a wrong answer, not just a refusal.
    if (answer < -1 || answer > 9)
        std::abort();
    markOutcome(leadingBytesKind(data, size), answer);
    markOutcome(sizeKind(size), answer);
    return 0;
}
