// The session across initSession calls: what each outcome leaves in it, and what is written.

#include "classifier.h"
#include "caffeNet.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>
#include <opencv2/dnn.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Three bands give class 2 for an image bright at the bottom, five bands give class 4: the
// answer tells which network the session holds.
const CaffeNet threeClassNet = regionGridNet(3, 1);
const CaffeNet fiveClassNet = regionGridNet(5, 1);
// Both answers are the last index of their network, 3 - 1 and 5 - 1, so they can't be confused
// with each other or with the -1 of a failure.
constexpr int threeClassAnswer = 2;
constexpr int fiveClassAnswer = 4;

// Imports without complaint but has no output called "prob", so it fails only when the pass asks
// for one. That separates a failed pass from a failed import.
CaffeNet withoutProb()
{
    CaffeNet net = regionGridNet(2, 2);
    net.description = inputDeclaration() +
                      "layer { name: \"scores\" type: \"InnerProduct\" bottom: \"data\" top: \"scores\"\n"
                      "  inner_product_param { num_output: 4 } }\n";
    // The Caffe importer matches weights to layers by name, so the weights must take the new
    // layer's name or "scores" would have none.
    net.weights[0].layerName = "scores";
    return net;
}

// The inner product has weights for 20 * 20 = 400 inputs, 2 * 400 = 800 in all, while a 28 by 28
// image supplies 784. The files agree with each other, so the mismatch appears only when a 28 by
// 28 input is run.
CaffeNet expectingTwentyByTwenty()
{
    CaffeNet net;
    net.description = inputDeclaration(20) +
                      "layer { name: \"prob\" type: \"InnerProduct\" bottom: \"data\" top: \"prob\"\n"
                      "  inner_product_param { num_output: 2 } }\n";
    net.weights = {{"prob", {{{2, 400}, std::vector<float>(800, 1.0f)}, {{2}, {0.0f, 0.0f}}}}};
    return net;
}

// What OpenCV's importer writes (protobuf's parse errors) and its message, as initSession writes
// them for these files' contents: the message already ends with a newline, then one more.
std::string importerOutput(const ModelFiles& files)
{
    std::string message;
    const StreamOutput written = captureOutput([&] {
        try {
            const std::string description = readFile(files.prototxt), weights = readFile(files.caffemodel);
            cv::dnn::readNetFromCaffe(description.data(), description.size(), weights.data(), weights.size());
        } catch (const cv::Exception& err) {
            message = err.msg;
        }
    });
    // Without an exception the expected text would hold no message, and a test comparing with it
    // would mislead. The failure is recorded here, and the function still returns.
    if (message.empty())
        ADD_FAILURE() << "the importer accepted " << files.prototxt;
    return written.err + message + "\n";
}

// GoogleTest builds a new fixture for each test, so the folder is new each time. The session is
// not part of it: initSession and predict share it without a handle, so a test that relies on its
// content first loads the three-class network itself.
class SessionTest : public ::testing::Test {
protected:
    // The bright rectangle covers rows 25 to 27 of 28. That lies within the last third and also
    // within the last fifth of the height, so one image gives the last class in both networks.
    std::string bottomImage() const
    {
        return dir.writeImage("bottom.png", imageBrightIn({28, 28}, {0, 25, 28, 3}));
    }
    int initWith(const ModelFiles& files)
    {
        return initSession(files.prototxt.c_str(), files.caffemodel.c_str());
    }

    ScratchDir dir;
};

// --- What a second initSession leaves in a session that holds the three-class network.

struct SecondImport {
    const char* name;
    // Makes the second pair of files. It receives the first pair so that a case can join one bad
    // file to a good one and leave a single cause of failure.
    std::function<ModelFiles(const ScratchDir&, const ModelFiles& first)> files;
    int initResult;
    // What predict returns for the bottom image afterwards: the old network's 2, the new one's 4,
    // or -1 when the session holds no network.
    int predictResult;
    // Shown by name in test output rather than as bytes.
    friend void PrintTo(const SecondImport& item, std::ostream* os) { *os << item.name; }
};

// The rule behind the rows: 0 means the new network answers, -1 means the old one still does. The
// last row is the exception, since importing an empty network returns -1 and also drops the
// network held before.
const SecondImport secondImports[] = {
    {"aNewNetworkReplacesTheOld",
     [](const ScratchDir& dir, const ModelFiles&) { return writeNet(dir.path(), "five", fiveClassNet); },
     0, fiveClassAnswer},
    {"theSamePathsImportAnew",
     [](const ScratchDir& dir, const ModelFiles&) {
         // Same paths, new content: only a fresh import can see the five classes.
         return writeNet(dir.path(), "three", fiveClassNet);
     },
     0, fiveClassAnswer},
    {"aMissingDescriptionKeepsTheOld",
     [](const ScratchDir& dir, const ModelFiles& first) {
         // The weights are the valid ones of the first import, so only the absent description can
         // cause the refusal.
         return ModelFiles{(dir.path() / "missing.prototxt").string(), first.caffemodel};
     },
     -1, threeClassAnswer},
    {"aMalformedDescriptionKeepsTheOld",
     [](const ScratchDir& dir, const ModelFiles& first) {
         const std::string prototxt = (dir.path() / "broken.prototxt").string();
         // The text stops after "type:", with neither a value nor the closing brace, so it can't
         // be parsed.
         writeFile(prototxt, "layer { name: \"prob\" type: ");
         return ModelFiles{prototxt, first.caffemodel};
     },
     -1, threeClassAnswer},
    {"aTruncatedWeightsFileKeepsTheOld",
     [](const ScratchDir& dir, const ModelFiles&) {
         ModelFiles files = writeNet(dir.path(), "five", fiveClassNet);
         const std::string weights = encodeCaffemodel(fiveClassNet.weights);
         // Overwrites the good weights with their first half. The description stays valid, so an
         // import that went through regardless would show as a changed answer.
         writeFile(files.caffemodel, weights.substr(0, weights.size() / 2));
         return files;
     },
     -1, threeClassAnswer},
    // A truncated download: weights that import as "no weights" and leave a network that
    // cannot run.
    {"anEmptyWeightsFileKeepsTheOld",
     [](const ScratchDir& dir, const ModelFiles&) {
         ModelFiles files = writeNet(dir.path(), "five", fiveClassNet);
         writeFile(files.caffemodel, "");
         return files;
     },
     -1, threeClassAnswer},
    {"zeroBytesAsWeightsKeepTheOld",
     [](const ScratchDir& dir, const ModelFiles&) {
         ModelFiles files = writeNet(dir.path(), "five", fiveClassNet);
         // Unlike the empty file above, this one has a size, so a check for zero length alone
         // would not catch it.
         writeFile(files.caffemodel, std::string(4096, '\0'));
         return files;
     },
     -1, threeClassAnswer},
    {"aFolderAsWeightsKeepsTheOld",
     [](const ScratchDir& dir, const ModelFiles&) {
         // The folder exists, so a test for existence alone would let it through.
         return ModelFiles{writeNet(dir.path(), "five", fiveClassNet).prototxt, dir.path().string()};
     },
     -1, threeClassAnswer},
    {"aNetworkWithoutProbKeepsTheOld",
     [](const ScratchDir& dir, const ModelFiles&) { return writeNet(dir.path(), "noProb", withoutProb()); },
     -1, threeClassAnswer},
    {"aNetworkForAnotherInputSizeKeepsTheOld",
     [](const ScratchDir& dir, const ModelFiles&) {
         return writeNet(dir.path(), "twenty", expectingTwentyByTwenty());
     },
     -1, threeClassAnswer},
    {"anEmptyNetworkEmptiesTheSession",
     [](const ScratchDir& dir, const ModelFiles&) { return writeNet(dir.path(), "empty", emptyNet()); },
     -1, -1},
};

class SecondImportTest : public SessionTest, public ::testing::WithParamInterface<SecondImport> {};

// The first import and its answer are asserted before anything else, so a later mismatch can only
// come from the second import.
TEST_P(SecondImportTest, leavesTheSessionAsTheOutcomeSays)
{
    const ModelFiles first = writeNet(dir.path(), "three", threeClassNet);
    ASSERT_EQ(initWith(first), 0);
    ASSERT_EQ(predict(bottomImage().c_str()), threeClassAnswer);

    // The second files must be made after the first import. theSamePathsImportAnew overwrites the
    // first pair, and doing so earlier would put five classes into the session from the start.
    const ModelFiles second = GetParam().files(dir, first);
    // The capture only keeps expected messages out of the test log; their text is checked by the
    // diagnostics table below. EXPECT_EQ suits the lambda, as an ASSERT would leave only the
    // lambda and not the test.
    captureOutput([&] { EXPECT_EQ(initWith(second), GetParam().initResult); });
    captureOutput([&] { EXPECT_EQ(predict(bottomImage().c_str()), GetParam().predictResult); });
}

// The row's name becomes part of the test's name, so it must be unique in its table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(StateTable, SecondImportTest, ::testing::ValuesIn(secondImports),
                         [](const auto& info) { return std::string(info.param.name); });

// --- What initSession writes, byte for byte, on each stream.

struct Diagnostic {
    const char* name;
    std::function<ModelFiles(const ScratchDir&)> files;
    int result;
    // The expected texts are functions of the files because they quote paths in the scratch
    // folder, which exist only once the test runs.
    std::function<std::string(const ModelFiles&)> out;
    std::function<std::string(const ModelFiles&)> err;
    // Shown by name in test output rather than as bytes.
    friend void PrintTo(const Diagnostic& item, std::ostream* os) { *os << item.name; }
};

// For a stream that must stay empty.
std::string nothing(const ModelFiles&) { return {}; }

const Diagnostic diagnostics[] = {
    {"successIsNoticedOnStdout",
     [](const ScratchDir& dir) { return writeNet(dir.path(), "three", threeClassNet); }, 0,
     [](const ModelFiles&) { return std::string("finish init dnn model\n"); }, nothing},
    {"aMissingFileIsNamedWithTheSystemsReason",
     [](const ScratchDir& dir) {
         // Neither file exists, yet the expected text names the description alone: it is opened
         // first, and the first failure ends the call.
         return ModelFiles{(dir.path() / "missing.prototxt").string(), "missing.caffemodel"};
     },
     -1, nothing,
     [](const ModelFiles& files) {
         return "initSession: Can't open \"" + files.prototxt + "\": No such file or directory\n";
     }},
    {"aMissingWeightsFileIsNamed",
     [](const ScratchDir& dir) {
         // The description is valid here, so the call gets as far as opening the weights.
         return ModelFiles{writeNet(dir.path(), "three", threeClassNet).prototxt, (dir.path() / "missing.caffemodel").string()};
     },
     -1, nothing,
     [](const ModelFiles& files) {
         return "initSession: Can't open \"" + files.caffemodel + "\": No such file or directory\n";
     }},
    {"aFolderAsWeightsIsNamed",
     [](const ScratchDir& dir) { return ModelFiles{writeNet(dir.path(), "three", threeClassNet).prototxt, dir.path().string()}; },
     -1, nothing,
     [](const ModelFiles& files) { return "initSession: Can't open \"" + files.caffemodel + "\": it is not a file\n"; }},
    {"aMalformedDescriptionWritesTheImportersMessage",
     [](const ScratchDir& dir) {
         const std::string prototxt = (dir.path() / "broken.prototxt").string();
         writeFile(prototxt, "layer { name: \"prob\" type: ");
         return ModelFiles{prototxt, ""};
     },
     -1, nothing,
     importerOutput},
    {"aNetworkThatCannotRunWritesOpenCVsMessageOfThePass",
     [](const ScratchDir& dir) { return writeNet(dir.path(), "noProb", withoutProb()); }, -1, nothing,
     [](const ModelFiles& files) {
         // The expected message comes from running the same files on a zero input of one image,
         // one channel and 28 by 28 pixels. initSession then adds one newline.
         return failedPassMessage(files, cv::Mat(std::vector<int>{1, 1, 28, 28}, CV_32F, cv::Scalar(0))) + "\n";
     }},
    {"anEmptyNetworkIsReportedWithBothPaths",
     [](const ScratchDir& dir) { return writeNet(dir.path(), "empty", emptyNet()); }, -1, nothing,
     [](const ModelFiles& files) {
         // The space before the first line break belongs to the expected text, which is compared
         // byte for byte.
         return "Can't load network by using the following files: \nprototxt:   " + files.prototxt +
                "\ncaffemodel: " + files.caffemodel + "\n";
     }},
    {"anEmptyWeightsPathLeavesItsLabelAlone",
     [](const ScratchDir& dir) {
         return ModelFiles{writeNet(dir.path(), "empty", emptyNet()).prototxt, ""};
     },
     -1, nothing,
     [](const ModelFiles& files) {
         // With no path to print, the label keeps its trailing space and the line ends there.
         return "Can't load network by using the following files: \nprototxt:   " + files.prototxt +
                "\ncaffemodel: \n";
     }},
    {"aDescriptionNeedingNoWeightsLoadsWithAnEmptyWeightsPath",
     [](const ScratchDir& dir) {
         const std::string prototxt = (dir.path() / "identity.prototxt").string();
         // A Power layer left at its defaults computes (1 * x + 0) ^ 1, which is its input, and
         // has no learned values. An empty weights path is therefore enough, and the import must
         // succeed.
         writeFile(prototxt, inputDeclaration() +
                                 "layer { name: \"prob\" type: \"Power\" bottom: \"data\" top: \"prob\" }\n");
         return ModelFiles{prototxt, ""};
     },
     0, [](const ModelFiles&) { return std::string("finish init dnn model\n"); }, nothing},
};

class DiagnosticTest : public SessionTest, public ::testing::WithParamInterface<Diagnostic> {};

// The files are made first because both expected texts depend on them. The texts are built after
// the capture has ended, which matters for importerOutput: it captures the streams itself, and so
// never runs inside another capture.
TEST_P(DiagnosticTest, isWrittenExactlyOnItsStream)
{
    const ModelFiles files = GetParam().files(dir);
    const StreamOutput written =
        captureOutput([&] { EXPECT_EQ(initWith(files), GetParam().result); });
    EXPECT_EQ(written.out, GetParam().out(files));
    EXPECT_EQ(written.err, GetParam().err(files));
}

INSTANTIATE_TEST_SUITE_P(InitSession, DiagnosticTest, ::testing::ValuesIn(diagnostics),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Networks that OpenCV would build into a fault ending the process (SIGFPE, SIGSEGV): each
// is refused with one line, before its first pass, and the session keeps what it held.

struct Unbuildable {
    const char* name;
    CaffeNet net;
    // Only the part that differs between rows. The test puts "initSession: " and the path of the
    // description in front.
    std::string fault;
    friend void PrintTo(const Unbuildable& item, std::ostream* os) { *os << item.name; }
};

// Takes the network by value, so giving it another description leaves shared constants such as
// fiveClassNet unchanged. The weights are kept.
CaffeNet withDescription(CaffeNet net, const std::string& layers)
{
    net.description = inputDeclaration() + layers;
    return net;
}

// Left open on purpose: each row adds its type and parameters and then the closing brace. It must
// stay above the table, since these objects are initialised in the order they are defined in this
// file.
const std::string probLayer = "layer { name: \"prob\" bottom: \"data\" top: \"prob\" ";

// Each row has one fault in a single layer "prob". The convolution, for instance, has its full 2 *
// 1 * 3 * 3 = 18 weights, so only its group of 0 is wrong. The upper limit 2147483647 is the
// largest 32-bit int.
const Unbuildable unbuildables[] = {
    // The weights of ten classes, but none in the description: OpenCV divides by it.
    {"innerProductOfNoOutputs",
     withDescription(fiveClassNet, probLayer + "type: \"InnerProduct\" inner_product_param { num_output: 0 } }\n"),
     "layer \"prob\" has num_output 0, which must be 1 to 2147483647"},
    {"convolutionInNoGroups",
     withDescription({"", {{"prob", {{{2, 1, 3, 3}, std::vector<float>(18, 0.1f)}}}}},
                     probLayer + "type: \"Convolution\" convolution_param { num_output: 2 kernel_size: 3 group: 0 } }\n"),
     "layer \"prob\" has group 0, which must be 1 to 2147483647"},
    {"deconvolutionWithoutWeights",
     withDescription({}, probLayer + "type: \"Deconvolution\" convolution_param { num_output: 2 kernel_size: 3 } }\n"),
     "layer \"prob\" is a Deconvolution layer with 0 weight blobs, which OpenCV cannot run: it reads 1"},
    {"scaleOnAnAxisFromTheEnd",
     withDescription({"", {{"prob", {{{1}, {2.0f}}}}}}, probLayer + "type: \"Scale\" scale_param { axis: -1 } }\n"),
     "layer \"prob\" is a Scale layer with axis -1, which OpenCV cannot run: it must be 0 or more"},
};

class UnbuildableTest : public SessionTest, public ::testing::WithParamInterface<Unbuildable> {};

// A network that got through would end the whole test program, not just fail this test. Standard
// error is compared in full, so any further output from OpenCV next to the one line also fails.
TEST_P(UnbuildableTest, isRefusedBeforeItsPassAndTheSessionKeepsItsNetwork)
{
    ASSERT_EQ(initWith(writeNet(dir.path(), "three", threeClassNet)), 0);
    const ModelFiles files = writeNet(dir.path(), "unbuildable", GetParam().net);
    const StreamOutput written = captureOutput([&] { EXPECT_EQ(initWith(files), -1); });
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(written.err, "initSession: " + files.prototxt + ": " + GetParam().fault + "\n");
    // The answer 2 shows that the three-class network is still installed and still runs after the
    // refusal.
    EXPECT_EQ(predict(bottomImage().c_str()), threeClassAnswer);
}

INSTANTIATE_TEST_SUITE_P(Layers, UnbuildableTest, ::testing::ValuesIn(unbuildables),
                         [](const auto& info) { return std::string(info.param.name); });

// --- OpenCV's thread count: the caller's thread alone once a network is installed.

// Why the program's own OpenCV says nothing about the library's where the library has its own.
#ifdef _WIN32
constexpr const char* libraryOpenCVIsUnseen =
    "the DLL holds its own static OpenCV, whose thread pool this program's copy does not see";
#else
// Null means the thread count can be observed, so the test below runs instead of being skipped.
constexpr const char* libraryOpenCVIsUnseen = nullptr;
#endif

// Linux lists one entry per thread in /proc/self/task, so the number of entries is the number of
// threads. The second, default-made iterator marks the end of the listing.
int threadsOfThisProcess()
{
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                          std::filesystem::directory_iterator()));
}

// Imports in turn, the last network that ran answering the predictions after each.
struct ThreadsCase {
    const char* name;
    // Run in order within one process. The orders matter: a failed import is tried both after a
    // good one and before it, since either could leave the thread setting changed.
    std::vector<std::function<CaffeNet()>> imports;
    friend void PrintTo(const ThreadsCase& item, std::ostream* os) { *os << item.name; }
};

const ThreadsCase threadsCases[] = {
    {"aLoadedNetwork", {[] { return threeClassNet; }}},
    // OpenCV built with TBB reports its pool's size after setNumThreads(0): a count read back
    // and restored after the failed pass would turn the pool on under the network kept.
    {"aNetworkKeptAfterAFailedImport", {[] { return threeClassNet; }, withoutProb}},
    {"aNetworkLoadedAfterAFailedImport", {withoutProb, [] { return threeClassNet; }}},
};

class CallersThreadTest : public SessionTest, public ::testing::WithParamInterface<ThreadsCase> {};

// Run in a process of its own (the threadsafe death-test style starts the program afresh), where
// no earlier test has started OpenCV's pool: initSession's check passes and the predictions
// after them must not start one either.
TEST_P(CallersThreadTest, runsOnTheCallersThreadAlone)
{
    if (libraryOpenCVIsUnseen != nullptr)
        GTEST_SKIP() << libraryOpenCVIsUnseen;
    // In this style the child runs the test from its start up to the EXPECT_EXIT statement,
    // instead of being forked with whatever this process has already set up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The parent sees only the exit code and standard error, so the comparison is turned into an
    // exit code of 0 or 1. The printed line satisfies the pattern and shows both counts when the
    // test fails. The first count is taken before any import, so a thread started later and still
    // alive makes the two differ.
    EXPECT_EXIT(
        {
            const int before = threadsOfThisProcess();
            int imported = 0;
            for (const auto& net : GetParam().imports) {
                // The counter gives each import its own files, net0 and then net1.
                const ModelFiles files = writeNet(dir.path(), "net" + std::to_string(imported++), net());
                // The result is not checked, because withoutProb is meant to fail here; only the
                // threads count.
                captureOutput([&] { initWith(files); });
                for (int round = 0; round < 3; ++round)
                    predict(bottomImage().c_str());
            }
            std::fprintf(stderr, "threads before %d, after %d\n", before, threadsOfThisProcess());
            std::exit(threadsOfThisProcess() == before ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "threads before");
}
INSTANTIATE_TEST_SUITE_P(Imports, CallersThreadTest, ::testing::ValuesIn(threadsCases),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// A FIFO in place of either model file: opening it to read would wait for a writer for ever.
TEST_F(SessionTest, aFifoAsAModelFileIsRefusedAtOnceAndKeepsTheNetwork)
{
    const ModelFiles files = writeNet(dir.path(), "three", threeClassNet);
    ASSERT_EQ(initWith(files), 0);
    const std::string fifo = (dir.path() / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The FIFO takes the place of the description first and of the weights second, each time
    // beside a valid other file.
    for (const ModelFiles& withFifo : {ModelFiles{fifo, files.caffemodel}, ModelFiles{files.prototxt, fifo}}) {
        StreamOutput written;
        // Runs on another thread so that a blocked open can be noticed instead of hanging the test
        // program.
        auto pending = std::async(std::launch::async, [&] {
            written = captureOutput([&] { EXPECT_EQ(initWith(withFifo), -1); });
        });
        // The wait ends as soon as the call returns, so the 20 seconds are spent only when it
        // blocks.
        const bool blocked = pending.wait_for(std::chrono::seconds(20)) == std::future_status::timeout;
        // Opening the FIFO for writing lets a waiting reader go on, and closing it at once gives
        // that reader the end of the file. Without this, get() below would never return.
        // O_NONBLOCK makes the open fail rather than wait if no reader is there.
        if (blocked)
            close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        // Must come before the ASSERT, which leaves the test: the task writes to locals of this
        // function. It also makes written complete and fit to read on this thread.
        pending.get();
        ASSERT_FALSE(blocked) << "initSession blocked on the FIFO";
        EXPECT_EQ(written.out, "");
        // The same reason as for a folder: whatever is not a regular file gets this one text.
        EXPECT_EQ(written.err, "initSession: Can't open \"" + fifo + "\": it is not a file\n");
    }
    EXPECT_EQ(predict(bottomImage().c_str()), threeClassAnswer);
}
#endif

// --- Arguments outside the contract, and the caller's memory.

TEST_F(SessionTest, aNullPathIsNamedAndLeavesTheSessionAlone)
{
    const ModelFiles files = writeNet(dir.path(), "three", threeClassNet);
    ASSERT_EQ(initWith(files), 0);

    // One argument is null while the other is valid, so the message has to name the right one. The
    // second call swaps them.
    StreamOutput written = captureOutput([&] { EXPECT_EQ(initSession(nullptr, files.caffemodel.c_str()), -1); });
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(written.err, "initSession: prototxtPath is a null pointer\n");

    written = captureOutput([&] { EXPECT_EQ(initSession(files.prototxt.c_str(), nullptr), -1); });
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(written.err, "initSession: caffemodelPath is a null pointer\n");

    // Neither refused call may have emptied the session loaded above.
    EXPECT_EQ(predict(bottomImage().c_str()), threeClassAnswer);
}

TEST_F(SessionTest, theCallerMayFreeItsPathsAtOnce)
{
    const ModelFiles files = writeNet(dir.path(), "three", threeClassNet);
    char* prototxt = strdup(files.prototxt.c_str());
    char* caffemodel = strdup(files.caffemodel.c_str());
    ASSERT_EQ(initSession(prototxt, caffemodel), 0);
    // Overwriting before freeing makes a kept pointer show: freed memory may still hold the old
    // path for a while and hide the mistake. strlen leaves the terminator in place, so the text
    // stays a valid string of x's.
    std::memset(prototxt, 'x', std::strlen(prototxt));
    std::memset(caffemodel, 'x', std::strlen(caffemodel));
    std::free(prototxt);
    std::free(caffemodel);

    // The second round predicts after the first image path has been overwritten and freed, so a
    // pointer kept from the earlier call would matter there.
    for (int round = 0; round < 2; ++round) {
        char* image = strdup(bottomImage().c_str());
        EXPECT_EQ(predict(image), threeClassAnswer);
        std::memset(image, 'x', std::strlen(image));
        std::free(image);
    }
}

}  // namespace
