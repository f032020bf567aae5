// What a host without a console learns through the interface: each thread's last failure, in the
// words stderr gets; the console switch for the library's lines and OpenCV's; the version.

#include "classifier.h"
#include "caffeNet.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>
#include <opencv2/core/utils/logger.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

// Why the program's own OpenCV says nothing about the library's where the library has its own.
#ifdef _WIN32
constexpr const char* libraryOpenCVIsUnseen =
    "the DLL holds its own static OpenCV, whose log level this program's copy does not see";
#else
// Null lets the test run; any text is the reason it is skipped with.
constexpr const char* libraryOpenCVIsUnseen = nullptr;
#endif

std::string withoutTrailingNewlines(std::string text)
{
    // Takes off every newline at the end, but keeps those between the lines of a longer message.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

int initWith(const ModelFiles& files)
{
    return initSession(files.prototxt.c_str(), files.caffemodel.c_str());
}

// Public: the tables' calls use them.
class DiagnosticCallsTest : public ::testing::Test {
public:
    // White fills columns 0 to 13 of every row, which is cells 0 and 2 of the 2 x 2 grid; the
    // prediction expected of it is 0, the lower of the two.
    std::string image() const { return dir.writeImage("bright.png", imageBrightIn({28, 28}, {0, 0, 14, 28})); }
    ModelFiles gridNet() const { return writeNet(dir.path(), "grid", regionGridNet(2, 2)); }

    ScratchDir dir;
};

// --- Each failure's message is the line stderr gets, without its newline.

struct Failure {
    const char* name;
    // The call's return value is not looked at: only what it leaves on stderr and in lastFailure()
    // counts.
    std::function<void(const DiagnosticCallsTest&, const ScratchDir&)> call;
    // GoogleTest finds this by argument type and shows the case's name instead of the raw bytes of
    // the struct.
    friend void PrintTo(const Failure& item, std::ostream* os) { *os << item.name; }
};

const Failure failures[] = {
    {"aNullPath", [](const auto&, const ScratchDir&) { initSession(nullptr, ""); }},
    {"aMissingDescription",
     [](const auto&, const ScratchDir& dir) { initSession((dir.path() / "missing.prototxt").string().c_str(), ""); }},
    {"aNetworkThatCannotRun",
     [](const auto&, const ScratchDir& dir) {
         // Only the description is replaced, so the weights still name a layer "prob" that the
         // network no longer has.
         CaffeNet noProb = regionGridNet(2, 2);
         noProb.description = inputDeclaration() + "layer { name: \"scores\" type: \"Power\" bottom: \"data\" top: \"scores\" }\n";
         initWith(writeNet(dir.path(), "noProb", noProb));
     }},
    {"aLayerOpenCVCannotBuild",
     [](const auto&, const ScratchDir& dir) {
         // The layer has the right name and type, but asks for no outputs at all.
         CaffeNet noOutputs = regionGridNet(2, 2);
         noOutputs.description = inputDeclaration() + "layer { name: \"prob\" type: \"InnerProduct\" bottom: \"data\" "
                                                      "top: \"prob\" inner_product_param { num_output: 0 } }\n";
         initWith(writeNet(dir.path(), "noOutputs", noOutputs));
     }},
    // Three lines: the message holds them all, without the last newline.
    {"anEmptyNetwork", [](const auto&, const ScratchDir& dir) { initWith(writeNet(dir.path(), "empty", emptyNet())); }},
    {"aPredictionWithoutANetwork",
     [](const DiagnosticCallsTest& test, const ScratchDir& dir) {
         // The failing import is only the setup. This inner capture swallows its lines, so the
         // outer one in the test sees those of predict alone.
         captureOutput([&] { initWith(writeNet(dir.path(), "empty", emptyNet())); });
         predict(test.image().c_str());
     }},
    {"scoresThatAreNoNumbers",
     [](const DiagnosticCallsTest& test, const ScratchDir& dir) {
         const float nan = std::numeric_limits<float>::quiet_NaN();
         // The weights are zero and the biases NaN, so each score is NaN whatever the image. The
         // import's own output is kept out of the comparison.
         captureOutput([&] { initWith(writeNet(dir.path(), "nan", fixedScoresNet({nan, nan}))); });
         predict(test.image().c_str());
     }},
    {"aNegativeCapacity",
     [](const DiagnosticCallsTest& test, const ScratchDir&) { predictScores(test.image().c_str(), nullptr, -1, nullptr); }},
};

// The fixture already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class FailureMessageTest : public DiagnosticCallsTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(FailureMessageTest, isTheLineStderrGets)
{
    // The capture runs the call on this thread, which matters because lastFailure() answers for
    // the calling thread.
    const StreamOutput written = captureOutput([&] { GetParam().call(*this, dir); });
    ASSERT_NE(written.err, "") << "the case proves nothing without a line";
    EXPECT_EQ(lastFailure(), withoutTrailingNewlines(written.err));
}

INSTANTIATE_TEST_SUITE_P(Calls, FailureMessageTest, ::testing::ValuesIn(failures),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs three calls in a row on one session: two that fail, each replacing the message of the one
// before, and one that succeeds and must leave it empty.
TEST_F(DiagnosticCallsTest, anUnreadableImageOrBytesAreSaidThroughTheMessageAloneAndASuccessClearsIt)
{
    ASSERT_EQ(initWith(gridNet()), 0);
    const std::string missing = (dir.path() / "missing.png").string();
    const StreamOutput written = captureOutput([&] { EXPECT_EQ(predict(missing.c_str()), -1); });
    // OpenCV's log may name the file; the library's own line never comes.
    EXPECT_EQ(written.err.find("predict: "), std::string::npos) << written.err;
    EXPECT_EQ(lastFailure(), "predict: cannot read an image from \"" + missing + "\"");

    const char notAnImage[] = "not an image";
    // sizeof counts the terminating zero as well, so 13 bytes are passed.
    captureOutput([&] { EXPECT_EQ(predictImageBytes(notAnImage, sizeof notAnImage, nullptr, 0, nullptr), -1); });
    EXPECT_STREQ(lastFailure(), "predictImageBytes: cannot decode an image from these bytes");

    EXPECT_EQ(predict(image().c_str()), 0);
    EXPECT_STREQ(lastFailure(), "");
}

TEST_F(DiagnosticCallsTest, aMessageLongerThanItsRoomKeepsItsFirst8191Bytes)
{
    // The folder is real but the name is 9000 characters long, so the import fails and the path in
    // its message overflows the room.
    const std::string longPath = (dir.path() / std::string(9000, 'x')).string();
    const StreamOutput written = captureOutput([&] { initSession(longPath.c_str(), ""); });
    // More than 8192 bytes, so even without its newline the line is longer than the 8191 bytes
    // kept, and a cut must have happened.
    ASSERT_GT(written.err.size(), 8192u);
    EXPECT_EQ(lastFailure(), written.err.substr(0, 8191));
}

// Several threads share one session and call at once, each reading its message straight after its
// own call. A message kept in common would soon show one thread the capacity of another: thread 2
// expects -2 and could read -5.
TEST_F(DiagnosticCallsTest, aThreadThatFailsReadsItsOwnMessageWhileOthersFail)
{
    ASSERT_EQ(initWith(gridNet()), 0);
    const std::string path = image();
    constexpr int threadCount = 6, rounds = 300;
    // Sized before the threads start and never resized; each thread writes only its own element,
    // so no lock is needed.
    std::vector<std::string> mismatches(threadCount);
    // File descriptors belong to the whole process, so one capture surrounds all the threads, and
    // they are joined inside it, before the descriptors are put back.
    captureOutput([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t)
            threads.emplace_back([&, t] {
                // Thread 0 succeeds; thread t > 0 fails with a capacity of -t.
                const std::string own = t == 0 ? "" : "predictScores: capacity is negative: " + std::to_string(-t);
                // A thread stops at its first mismatch, which keeps that one for the report.
                for (int round = 0; round < rounds && mismatches[t].empty(); ++round) {
                    predictScores(path.c_str(), nullptr, t == 0 ? 0 : -t, nullptr);
                    if (lastFailure() != own)
                        mismatches[t] = "thread " + std::to_string(t) + " read \"" + lastFailure() + "\"";
                }
            });
        for (std::thread& thread : threads)
            thread.join();
    });
    // Checked on the main thread after the joins, when nothing writes to the strings any more.
    for (const std::string& mismatch : mismatches)
        EXPECT_EQ(mismatch, "");
}

// --- The console switch: off silences both streams and OpenCV's own log; on gives both back.

struct Output {
    const char* name;
    std::function<void(const DiagnosticCallsTest&)> call;
    // Which stream the case must write on for its silence to mean anything.
    bool onStdout;
    friend void PrintTo(const Output& item, std::ostream* os) { *os << item.name; }
};

const Output outputs[] = {
    {"theSuccessNotice", [](const DiagnosticCallsTest& test) { initWith(test.gridNet()); }, true},
    {"theLibrarysFailureLine", [](const DiagnosticCallsTest&) { initSession(nullptr, ""); }, false},
    {"openCVsMessageWrittenByTheLibrary",
     [](const DiagnosticCallsTest& test) { initSession((test.dir.path() / "missing.prototxt").string().c_str(), ""); }, false},
    {"openCVsImageReadersWarning",
     [](const DiagnosticCallsTest& test) {
         // The import's success notice goes to stdout; the case is judged on stderr, where
         // OpenCV's warning about the missing file lands.
         initWith(test.gridNet());
         predict((test.dir.path() / "missing.png").string().c_str());
     },
     false},
};

class ConsoleSwitchTest : public DiagnosticCallsTest, public ::testing::WithParamInterface<Output> {
protected:
    // The switch outlives the test, so it is turned on again here, even when a failed ASSERT
    // leaves the body early; otherwise later tests would find no output to compare.
    void TearDown() override { setConsoleOutput(1); }
};

TEST_P(ConsoleSwitchTest, silencesBothStreamsAndGivesThemBack)
{
    // The same call runs three times: as the reference, silenced, and with the console back. All
    // three use the same folder, so the paths in their lines agree.
    const StreamOutput before = captureOutput([&] { GetParam().call(*this); });
    ASSERT_NE(GetParam().onStdout ? before.out : before.err, "") << "the case proves nothing without a line";
    const std::string failure = lastFailure();

    setConsoleOutput(0);
    const StreamOutput silenced = captureOutput([&] { GetParam().call(*this); });
    EXPECT_EQ(silenced.out, "");
    EXPECT_EQ(silenced.err, "");
    // Silence concerns the console only: the message is still recorded, word for word.
    EXPECT_EQ(lastFailure(), failure);

    setConsoleOutput(1);
    const StreamOutput after = captureOutput([&] { GetParam().call(*this); });
    EXPECT_EQ(after.out, before.out);
    // Log lines carry the time of the call, so stderr is compared without it, while stdout must
    // match exactly.
    EXPECT_EQ(withoutLogTimes(after.err), withoutLogTimes(before.err));
}

INSTANTIATE_TEST_SUITE_P(Lines, ConsoleSwitchTest, ::testing::ValuesIn(outputs),
                         [](const auto& info) { return std::string(info.param.name); });

// Switches off twice and on twice, because repeating a call must not disturb the level that was
// remembered.
TEST(ConsoleSwitch, givesOpenCVBackTheLogLevelItFound)
{
    if (libraryOpenCVIsUnseen != nullptr)
        GTEST_SKIP() << libraryOpenCVIsUnseen;
    using namespace cv::utils::logging;
    // setLogLevel returns the level it replaces, which the last line of the test puts back.
    const LogLevel original = setLogLevel(LOG_LEVEL_DEBUG);
    setConsoleOutput(0);
    EXPECT_EQ(getLogLevel(), LOG_LEVEL_SILENT);
    // A second switch-off finds the level already silent; remembering that one would leave OpenCV
    // silent after the switch-on.
    setConsoleOutput(0);
    setConsoleOutput(1);
    EXPECT_EQ(getLogLevel(), LOG_LEVEL_DEBUG);
    // With nothing switched off, another switch-on must leave the level alone.
    setConsoleOutput(1);
    EXPECT_EQ(getLogLevel(), LOG_LEVEL_DEBUG);
    setLogLevel(original);
}

// The macros are fixed when this test is compiled and the string comes from the library, so a
// library built with other version numbers fails here. Numbers 1, 2 and 3 would have to read
// "1.2.3".
TEST(ClassifierVersion, isTheHeadersVersion)
{
    EXPECT_EQ(std::string(classifierVersion()), std::to_string(CLASSIFIER_VERSION_MAJOR) + "." +
                                                    std::to_string(CLASSIFIER_VERSION_MINOR) + "." +
                                                    std::to_string(CLASSIFIER_VERSION_PATCH));
}

}  // namespace
