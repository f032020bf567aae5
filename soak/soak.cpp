// Many predictions and re-initialisations in one process, with good images, unreadable files and
// a network whose pass fails mixed in, watching the resident memory.
//   soak [predictions] [initSessions]     (default 200000 and 500)
// The library's diagnostics go to /dev/null; the figures go to the original stdout. Exits 1 when
// an answer is wrong, or after the warm-up the heap in use grows by 128 KiB or more or the
// resident size by 1 MiB or more.

#include "classifier.h"
#include "caffeNet.hpp"
#include "scratch.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A leak is memory the process still holds, which is the heap in use; the resident size also
// catches what is mapped outside the heap. Both are set from the spread of runs with no leak
// (heap at most 21 KiB, resident at most 48 KiB, loaded machine or not).
constexpr long heapGrowthBound = 128 << 10;
constexpr long residentGrowthBound = 1 << 20;
constexpr int checkpoints = 10;  // the first tenth is the warm-up

struct ImageCase {
    std::string path;
    int digit;  // -1 for a file that cannot be read
};

struct MemoryReading {
    long heapInUse;
    long resident;
};

// Free heap pages are handed back first: whether a freed copy of the weights is still resident
// depends on where the allocator placed it, which varies from run to run, and is no growth.
long residentBytes()
{
    malloc_trim(0);
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// Blocks handed out and not yet freed, in every arena, mapped ones included.
long heapInUseBytes()
{
    const struct mallinfo2 heap = mallinfo2();
    return static_cast<long>(heap.uordblks + heap.hblkhd);
}

MemoryReading memoryReading()
{
    const long resident = residentBytes();
    return {heapInUseBytes(), resident};
}

// Sends fds 1 and 2 to /dev/null and returns a stream on the original stdout for the figures.
std::FILE* silenceLibraryOutput()
{
    std::FILE* figures = fdopen(dup(STDOUT_FILENO), "w");
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    close(devNull);
    return figures;
}

std::vector<ImageCase> imageCases(const ScratchDir& dir)
{
    std::vector<ImageCase> cases;
    for (const fs::directory_entry& entry : fs::directory_iterator(SAMPLES_DIR))
        if (entry.path().extension() != ".md")
            cases.push_back({entry.path().string(), entry.path().filename().string()[0] - '0'});
    std::sort(cases.begin(), cases.end(), [](const auto& a, const auto& b) { return a.path < b.path; });

    const std::string png = readFile(cases.front().path);
    writeFile(dir.path() / "empty.png", "");
    writeFile(dir.path() / "text.png", "not an image\n");
    writeFile(dir.path() / "truncated.png", png.substr(0, png.size() / 2));
    for (const char* name : {"missing.png", "empty.png", "text.png", "truncated.png"})
        cases.push_back({(dir.path() / name).string(), -1});
    return cases;
}

// One InnerProduct layer "prob" whose weights expect 100 inputs, not 784: the import succeeds
// and initSession's check pass fails.
CaffeNet failingPassNet()
{
    return {inputDeclaration() +
                "layer { name: \"prob\" type: \"InnerProduct\" bottom: \"data\" top: \"prob\"\n"
                "  inner_product_param { num_output: 2 } }\n",
            {{"prob", {{{2, 100}, std::vector<float>(200, 0.5f)}, {{2}, {0.0f, 0.0f}}}}}};
}

// AddressSanitizer and valgrind hold freed memory back on purpose and keep their own books in
// the process, so the resident size is theirs. Valgrind always preloads its core.
bool underMemoryTool()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
#endif
}

struct Import {
    ModelFiles files;
    bool succeeds;
    bool answersDigits;  // the session holds the digit network after it
};

}  // namespace

int main(int argc, char** argv)
{
    const long predictions = argc > 1 ? std::atol(argv[1]) : 200000;
    const long initSessions = argc > 2 ? std::atol(argv[2]) : 500;
    const ScratchDir dir;
    const std::vector<ImageCase> images = imageCases(dir);
    const ModelFiles digits{DIGITS_PROTOTXT, DIGITS_CAFFEMODEL};
    const ModelFiles missing{(dir.path() / "missing.prototxt").string(), (dir.path() / "missing.caffemodel").string()};
    // Imports in turn: missing files and a network that cannot run keep the digit network, an
    // empty network empties the session.
    const Import imports[] = {{digits, true, true},
                              {missing, false, true},
                              {writeNet(dir.path(), "failing", failingPassNet()), false, true},
                              {writeNet(dir.path(), "empty", emptyNet()), false, false},
                              {digits, true, true}};
    const long cycle = static_cast<long>(std::size(imports));
    if (predictions < checkpoints || initSessions < cycle * checkpoints) {
        std::fprintf(stderr, "usage: soak [predictions] [initSessions], at least %d and %ld\n", checkpoints,
                     cycle * checkpoints);
        return 2;
    }

    std::FILE* figures = silenceLibraryOutput();
    long wrongAnswers = 0, predicted = 0, nextCheckpoint = 1;
    MemoryReading warm{}, peakAfterWarmUp{};
    std::fprintf(figures, "%10s %10s %14s %14s\n", "predicts", "inits", "heap KiB", "resident KiB");
    for (long init = 0; init < initSessions; ++init) {
        const Import& import = imports[init % cycle];
        const bool imported = initSession(import.files.prototxt.c_str(), import.files.caffemodel.c_str()) == 0;
        wrongAnswers += imported != import.succeeds ? 1 : 0;
        for (const long until = predictions * (init + 1) / initSessions; predicted < until; ++predicted) {
            const ImageCase& image = images[predicted % images.size()];
            const int expected = import.answersDigits ? image.digit : -1;
            wrongAnswers += predict(image.path.c_str()) != expected ? 1 : 0;
        }
        // The resident size differs with the step of the cycle of imports, so it is taken only
        // where a cycle ends, the first such end past each tenth of the run.
        if ((init + 1) % cycle == 0 && (init + 1) * checkpoints >= nextCheckpoint * initSessions) {
            ++nextCheckpoint;
            const MemoryReading reading = memoryReading();
            std::fprintf(figures, "%10ld %10ld %14ld %14ld\n", predicted, init + 1, reading.heapInUse / 1024,
                         reading.resident / 1024);
            if (warm.resident == 0) {
                warm = reading;
                peakAfterWarmUp = reading;
            }
            peakAfterWarmUp.heapInUse = std::max(peakAfterWarmUp.heapInUse, reading.heapInUse);
            peakAfterWarmUp.resident = std::max(peakAfterWarmUp.resident, reading.resident);
        }
    }

    const long heapGrowth = peakAfterWarmUp.heapInUse - warm.heapInUse;
    const long residentGrowth = peakAfterWarmUp.resident - warm.resident;
    std::fprintf(figures,
                 "growth after warm-up: heap in use %ld KiB (bound %ld KiB), resident %ld KiB (bound %ld KiB), "
                 "wrong answers: %ld\n",
                 heapGrowth / 1024, heapGrowthBound / 1024, residentGrowth / 1024, residentGrowthBound / 1024,
                 wrongAnswers);
    if (underMemoryTool()) {
        std::fprintf(figures, "memory bound not checked under AddressSanitizer or valgrind\n");
        return wrongAnswers == 0 ? 0 : 1;
    }
    return wrongAnswers == 0 && heapGrowth < heapGrowthBound && residentGrowth < residentGrowthBound ? 0 : 1;
}
