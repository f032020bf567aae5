// predict: how an image file is prepared, how the class is chosen, and what each failure gives.

#include "classifier.h"
#include "caffeNet.hpp"
#include "passThroughLayer.hpp"
#include "pngFile.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#ifdef __linux__
#include <sys/inotify.h>
#endif
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The network lives in the library's session, not in the fixture, so it outlasts each test. Tests
// that need a certain network therefore load it themselves, while the scratch directory is new for
// every test.
class PredictTest : public ::testing::Test {
protected:
    // Returns nothing because ASSERT_EQ can only leave a void function. A failed assertion ends
    // load, not the test that called it.
    void load(const CaffeNet& net)
    {
        const ModelFiles files = writeNet(dir.path(), "net", net);
        ASSERT_EQ(initSession(files.prototxt.c_str(), files.caffemodel.c_str()), 0);
    }

    ScratchDir dir;
};

// --- Preparation: every image reaches the network as 28 x 28 grey levels.

struct PreparedImage {
    const char* name;
    // A function rather than a matrix, so that the image is built when its test runs and not while
    // the static table is set up.
    std::function<cv::Mat()> image;
    const char* fileName;
    int expectedClass;  // on a 4 x 4 grid of 7 x 7 cells, class = row * 4 + column
    // Shown by name in test output rather than as bytes.
    friend void PrintTo(const PreparedImage& item, std::ostream* os) { *os << item.name; }
};

// OpenCV keeps colours in blue, green, red order, so the {40, 60, 255} used below is a red. Its
// grey level is about 0.114 * 40 + 0.587 * 60 + 0.299 * 255 = 116, well above the black around it.
cv::Mat colourImage(cv::Size size, cv::Rect bright, cv::Scalar colour)
{
    cv::Mat image(size, CV_8UC3, cv::Scalar(0, 0, 0));
    // image(bright) is a view onto the same pixels, so setTo paints into image itself.
    image(bright).setTo(colour);
    return image;
}

// The expected class follows from where the bright rectangle lands after stretching to 28 x 28.
// {14, 7, 7, 7} starts in column 14 / 7 = 2 and row 7 / 7 = 1, which is class 1 * 4 + 2 = 6. In
// the 100 x 50 image, {0, 38, 25, 12} covers the left quarter and about the last quarter of the
// height, so it is row 3, column 0, class 12.
const PreparedImage preparedImages[] = {
    {"greyOfTheInputSize", [] { return imageBrightIn({28, 28}, {14, 7, 7, 7}); }, "grey.png", 6},
    {"oneRowShortIsResized", [] { return imageBrightIn({28, 27}, {21, 0, 7, 7}); }, "short.png", 3},
    {"oneColumnShortIsResized", [] { return imageBrightIn({27, 28}, {0, 21, 7, 7}); }, "narrow.png", 12},
    // Stretched, cell (3, 0) stays bright; a letterbox would move it up a row, a crop would lose it.
    {"wideIsStretched", [] { return imageBrightIn({100, 50}, {0, 38, 25, 12}); }, "wide.bmp", 12},
    {"colourJpegIsConvertedToGrey",
     [] { return colourImage({84, 84}, {63, 63, 21, 21}, {40, 60, 255}); }, "colour.jpg", 15},
    {"opaqueAlphaIsDropped",
     [] {
         // Halving 56 to 28 turns {42, 0, 14, 14} into {21, 0, 7, 7}: row 0, column 3, class 3.
         cv::Mat image(56, 56, CV_8UC4, cv::Scalar(0, 0, 0, 255));
         image(cv::Rect(42, 0, 14, 14)).setTo(cv::Scalar(255, 255, 255, 255));
         return image;
     },
     "opaque.png", 3},
    // Black ink everywhere, transparent in one cell: a viewer shows that cell white.
    {"transparencyIsShownOverWhite",
     [] {
         // The transparent cell is black in its colour channels too. If the alpha were merely
         // dropped the whole image would be black and no cell would stand out; only blending over
         // white makes row 3, column 0 bright.
         cv::Mat image(56, 56, CV_8UC4, cv::Scalar(0, 0, 0, 255));
         image(cv::Rect(0, 42, 14, 14)).setTo(cv::Scalar(0, 0, 0, 0));
         return image;
     },
     "canvas.png", 12},
    {"onePixelIsStretchedToAll", [] { return imageBrightIn({1, 1}, {0, 0, 1, 1}); }, "dot.png", 0},
};

// PredictTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring a second Test base.
class PreparationTest : public PredictTest, public ::testing::WithParamInterface<PreparedImage> {};

TEST_P(PreparationTest, reachesTheNetworkAsTheGridCell)
{
    // Four by four regions on 28 x 28 pixels make cells of 7 x 7, the grid the expected classes
    // are counted on.
    load(regionGridNet(4, 4));
    const std::string path = dir.writeImage(GetParam().fileName, GetParam().image());
    EXPECT_EQ(predict(path.c_str()), GetParam().expectedClass);
}

// The name of each row becomes part of a test name. GoogleTest wants those unique and made of
// letters and digits, so a new row needs a name written like an identifier.
INSTANTIATE_TEST_SUITE_P(Predict, PreparationTest, ::testing::ValuesIn(preparedImages),
                         [](const auto& info) { return std::string(info.param.name); });

// Class 0 scores weights . pixels - threshold against class 1's zero: class 0 wins exactly when
// the pixels the weights pick out are above the threshold.
CaffeNet thresholdNet(const cv::Mat& pixelWeights, float threshold)
{
    // Row 1 stays zero and its bias is zero, so class 1 scores 0 for any image and serves as the
    // mark class 0 has to beat.
    cv::Mat weights(2, 28 * 28, CV_32F, cv::Scalar(0));
    // reshape(1, 1) lays the 28 x 28 weights out as one row of 784, row after row. It needs a
    // continuous matrix, which a freshly made one is.
    pixelWeights.reshape(1, 1).copyTo(weights.row(0));
    return fullyConnectedNet(weights, {-threshold, 0.0f});
}

TEST_F(PredictTest, anImageOfTheInputSizeArrivesPixelForPixel)
{
    cv::Mat checkerboard(28, 28, CV_8UC1);
    cv::Mat signs(28, 28, CV_32F);
    for (int row = 0; row < 28; ++row)
        for (int col = 0; col < 28; ++col) {
            // Each row holds 14 white pixels, which makes 28 * 14 = 392 in all.
            const bool white = (row + col) % 2 == 0;
            checkerboard.at<uchar>(row, col) = white ? 255 : 0;
            // White pixels count up and black ones count down, so a deviation anywhere can only
            // lower the sum. One white pixel read as 254, or one black pixel read as 1, gives
            // 99959 instead of 99960. That is under the threshold of 99959.5, and class 1 wins.
            signs.at<float>(row, col) = white ? 1.0f : -1.0f;
        }
    // Only the exact checkerboard, 392 pixels at 255 and the rest at 0, reaches 392 * 255.
    load(thresholdNet(signs, 392 * 255 - 0.5f));
    EXPECT_EQ(predict(dir.writeImage("checkerboard.png", checkerboard).c_str()), 0);
}

TEST_F(PredictTest, greyLevelsAreNotScaled)
{
    // A mean grey level of 128 clears a threshold of 10; scaled to 0..1 it would not.
    load(thresholdNet(cv::Mat(28, 28, CV_32F, cv::Scalar(1.0 / 784)), 10.0f));
    // The weights add up to 1, so class 0 scores 128 - 10 = 118. With levels divided by 255 it
    // would score about 0.5 - 10 = -9.5 and lose to class 1's zero.
    EXPECT_EQ(predict(dir.writeImage("grey.png", cv::Mat(28, 28, CV_8UC1, cv::Scalar(128))).c_str()), 0);
}

TEST_F(PredictTest, theColourImageIsResizedBeforeItIsConvertedToGrey)
{
    // A fixed seed gives the same noise on every run, so the pixel probed below does not change
    // from run to run with the same OpenCV.
    cv::RNG rng(7);
    cv::Mat colour(56, 56, CV_8UC3);
    // The upper bound of a uniform fill is exclusive, so this covers the levels 0 to 255.
    rng.fill(colour, cv::RNG::UNIFORM, 0, 256);
    cv::Mat resizedFirst, greyFirst;
    // resizedFirst follows the order the library must keep, greyFirst the opposite one. Both use
    // the same interpolation, so the order is the only thing that can tell them apart.
    cv::resize(colour, resizedFirst, {28, 28}, 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(resizedFirst, resizedFirst, cv::COLOR_BGR2GRAY);
    cv::cvtColor(colour, greyFirst, cv::COLOR_BGR2GRAY);
    cv::resize(greyFirst, greyFirst, {28, 28}, 0, 0, cv::INTER_LINEAR);

    // Rounding makes the two orders differ somewhere; probe one such pixel from the side on
    // which the right order lies.
    cv::Mat differs;
    cv::compare(resizedFirst, greyFirst, differs, cv::CMP_NE);
    std::vector<cv::Point> differing;
    cv::findNonZero(differs, differing);
    // front() on an empty vector is undefined, and without a differing pixel the test could not
    // tell the two orders apart.
    ASSERT_FALSE(differing.empty());
    const cv::Point pixel = differing.front();
    const float right = resizedFirst.at<uchar>(pixel), wrong = greyFirst.at<uchar>(pixel);
    // The sign turns the probe towards the right value, whichever of the two is larger, so that
    // class 0 always stands for the right order.
    const float sign = right > wrong ? 1.0f : -1.0f;
    cv::Mat probe(28, 28, CV_32F, cv::Scalar(0));
    probe.at<float>(pixel) = sign;

    // The threshold lies halfway between the two values. With right = 100 and wrong = 101 the sign
    // is -1 and the threshold -100.5, so the right order scores -100 + 100.5 = 0.5 and wins, while
    // the wrong one scores -0.5 and loses to class 1.
    load(thresholdNet(probe, sign * (right + wrong) / 2));
    // PNG is lossless, so the library decodes exactly the pixels that were resized above. A JPEG
    // would shift them by more than the rounding under test.
    EXPECT_EQ(predict(dir.writeImage("colour.png", colour).c_str()), 0);
}

// --- The class choice.

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
// Negated in the table below, it is the lowest float there is, yet still a number and so a valid
// highest score.
constexpr float infinity = std::numeric_limits<float>::infinity();

struct ScoresCase {
    const char* name;
    std::vector<float> scores;
    int expectedClass;
    // Shown by name in test output rather than as bytes.
    friend void PrintTo(const ScoresCase& item, std::ostream* os) { *os << item.name; }
};

// The rows with values that are not numbers aim at two ways a search can go wrong. Starting from
// scores[0] would stick at index 0, since every comparison with NaN is false. Starting from minus
// infinity and asking for something greater would never accept a score that is minus infinity
// itself.
const ScoresCase scoresCases[] = {
    {"equalHighestScoresGoToTheLowestIndex", {0, 1, 0, 5, 0, 0, 0, 5, 0}, 3},
    {"allEqualGivesTheFirst", {2, 2, 2, 2}, 0},
    {"allNegativeGivesTheOneClosestToZero", {-5, -2, -9}, 1},
    {"aSingleScoreGivesIndexZero", {-1}, 0},
    {"scoresThatAreNotNumbersArePassedOver", {notANumber, 1, 3, notANumber}, 2},
    {"minusInfinityAmongNotNumbersIsANumber", {notANumber, -infinity, notANumber}, 1},
};

class ScoresTest : public PredictTest, public ::testing::WithParamInterface<ScoresCase> {};

TEST_P(ScoresTest, givesThePositionOfTheHighestScore)
{
    load(fixedScoresNet(GetParam().scores));
    // What the image shows does not matter here: the expected class depends on the scores of the
    // row alone.
    const std::string image = dir.writeImage("any.png", imageBrightIn({28, 28}, {0, 0, 5, 5}));
    const StreamOutput written = captureOutput([&] { EXPECT_EQ(predict(image.c_str()), GetParam().expectedClass); });
    // A successful prediction is silent on both streams, also when some scores were passed over.
    EXPECT_EQ(written.out + written.err, "");
}

INSTANTIATE_TEST_SUITE_P(Predict, ScoresTest, ::testing::ValuesIn(scoresCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PredictTest, noScoreThatIsANumberIsAFailure)
{
    load(fixedScoresNet({notANumber, notANumber, notANumber}));
    const std::string image = dir.writeImage("any.png", imageBrightIn({28, 28}, {0, 0, 5, 5}));
    // With nothing to compare there is no index to give, so the answer is -1 and not 0, which
    // would look like a real class.
    const StreamOutput written = captureOutput([&] { EXPECT_EQ(predict(image.c_str()), -1); });
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(written.err, "predict: no score in the network output is a number\n");
}

// --- One pass of the network per prediction.

int countedPasses = 0;

// Counts how often the network runs.
class CountingLayer : public PassThroughLayer<CountingLayer> {
public:
    using PassThroughLayer::PassThroughLayer;
    // Static, so the count is kept outside the layer objects, which are created through OpenCV's
    // layer factory and never reach the test.
    static void see(const cv::Mat&) { ++countedPasses; }
};

TEST_F(PredictTest, runsTheNetworkOncePerPrediction)
{
    // A layer registered here takes part only if the library uses the same OpenCV as this program.
    // When it does not, the pointer carries the reason, which becomes the skip message.
    if (ownLayersAreUnseen != nullptr)
        GTEST_SKIP() << ownLayersAreUnseen;
    // Registration has to come before load, because initSession already runs the network once to
    // check it and needs the layer for that.
    cv::dnn::LayerFactory::registerLayer("CountingPass", CountingLayer::create);
    load(gridNetBehind("CountingPass", 4, 4));
    const std::string image = dir.writeImage("cell5.png", imageBrightIn({28, 28}, {7, 7, 7, 7}));

    // Reset after load, since the check pass in initSession goes through the layer as well and
    // would be counted.
    countedPasses = 0;
    EXPECT_EQ(predict(image.c_str()), 5);
    EXPECT_EQ(countedPasses, 1);
    EXPECT_EQ(predict(image.c_str()), 5);
    EXPECT_EQ(countedPasses, 2);
    // With the scores too, whether they fit the room or not.
    std::vector<float> scores(16);
    std::int32_t count = 0;
    for (const std::int32_t capacity : {0, 4, 16}) {
        EXPECT_EQ(predictScores(image.c_str(), scores.data(), capacity, &count), 5);
        // The count is the number of scores the network gave, 16 for the 4 x 4 grid, and not the
        // number copied.
        EXPECT_EQ(count, 16);
    }
    // Two calls of predict and three of predictScores make five passes. A call that ran the
    // network again to fetch the scores would show up here.
    EXPECT_EQ(countedPasses, 5);
    // The factory is shared by the whole process, so the layer type is taken out again before
    // other tests run.
    cv::dnn::LayerFactory::unregisterLayer("CountingPass");
}

// --- Failures.

struct UnreadableImage {
    const char* name;
    std::function<std::string(const ScratchDir&)> path;  // a C string's content; "<null>" for NULL
    bool exists;
    // Shown by name in test output rather than as bytes.
    friend void PrintTo(const UnreadableImage& item, std::ostream* os) { *os << item.name; }
};

const UnreadableImage unreadableImages[] = {
    {"aMissingFile", [](const ScratchDir& dir) { return (dir.path() / "missing.png").string(); }, false},
    {"anEmptyPath", [](const ScratchDir&) { return std::string(); }, false},
    {"aNullPath", [](const ScratchDir&) { return std::string("<null>"); }, false},
    {"anEmptyFile",
     [](const ScratchDir& dir) {
         writeFile(dir.path() / "empty.png", "");
         return (dir.path() / "empty.png").string();
     },
     true},
    {"aTextFile",
     [](const ScratchDir& dir) {
         writeFile(dir.path() / "notes.png", "not an image\n");
         return (dir.path() / "notes.png").string();
     },
     true},
    {"aTruncatedPng",
     [](const ScratchDir& dir) {
         std::vector<uchar> png;
         cv::imencode(".png", imageBrightIn({28, 28}, {0, 0, 9, 9}), png);
         writeFile(dir.path() / "cut.png", std::string(png.begin(), png.begin() + png.size() / 2));
         return (dir.path() / "cut.png").string();
     },
     true},
};

// OpenCV's warning line, its thread, time and source place aside (written as OpenCV 4.6 and
// 4.10 each write them).
std::string withoutLogPlace(const std::string& line)
{
    const std::size_t message = line.find("predict('");
    return line.rfind("[ WARN", 0) == 0 && message != std::string::npos ? "[ WARN ] " + line.substr(message) : line;
}

class UnreadableImageTest : public PredictTest, public ::testing::WithParamInterface<UnreadableImage> {};

// What OpenCV's decoder itself logs for the file's bytes is all there may be; a file that cannot
// be opened is named in OpenCV's log with the system's reason.
TEST_P(UnreadableImageTest, givesMinusOneAndTheLibraryWritesNothingButOpenCVsLog)
{
    load(regionGridNet(4, 4));
    const std::string path = GetParam().path(dir);
    const char* argument = path == "<null>" ? nullptr : path.c_str();

    const StreamOutput fromPredict = captureOutput([&] { EXPECT_EQ(predict(argument), -1); });
    EXPECT_EQ(fromPredict.out, "");
    if (GetParam().exists) {
        const std::string bytes = readFile(path);
        const StreamOutput fromDecoder = captureOutput([&] {
            EXPECT_TRUE(bytes.empty() || cv::imdecode(std::vector<uchar>(bytes.begin(), bytes.end()), cv::IMREAD_COLOR).empty());
        });
        EXPECT_EQ(withoutLogTimes(fromPredict.err), withoutLogTimes(fromDecoder.err));
    } else {
        EXPECT_EQ(withoutLogPlace(fromPredict.err),
                  "[ WARN ] predict('" + (argument ? path : "") + "'): can't open/read file: No such file or directory\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Predict, UnreadableImageTest, ::testing::ValuesIn(unreadableImages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PredictTest, aPathToSomethingOtherThanAFileGivesMinusOneAtOnceWithoutAWord)
{
    load(regionGridNet(4, 4));
    std::vector<std::filesystem::path> paths{dir.path()};
    std::function<void()> endTheWait = [] {};
#ifndef _WIN32
    // Opening the FIFO to read would wait for a writer for ever.
    const std::filesystem::path fifo = dir.path() / "pipe.png", toFifo = dir.path() / "toPipe.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, toFifo);
    paths.insert(paths.end(), {fifo, toFifo, "/dev/null"});
    // A writer that comes and goes ends a wait in open, so that the test can end.
    endTheWait = [&] { close(open(fifo.c_str(), O_WRONLY)); };
#endif
    for (const std::filesystem::path& path : paths) {
        bool blocked = false;
        int answer = 0;
        const StreamOutput written = captureOutput([&] {
            auto pending = std::async(std::launch::async, [&] { return predict(path.string().c_str()); });
            blocked = pending.wait_for(std::chrono::seconds(20)) == std::future_status::timeout;
            if (blocked)
                endTheWait();
            answer = pending.get();
        });
        EXPECT_FALSE(blocked) << "predict blocked on " << path;
        EXPECT_EQ(answer, -1) << path;
        EXPECT_EQ(written.out + written.err, "") << path;
    }
}

#ifndef _WIN32
TEST_F(PredictTest, aLinkToAnImageIsFollowed)
{
    load(regionGridNet(4, 4));
    const std::filesystem::path link = dir.path() / "link.png";
    std::filesystem::create_symlink(dir.writeImage("cell5.png", imageBrightIn({28, 28}, {7, 7, 7, 7})), link);
    EXPECT_EQ(predict(link.string().c_str()), 5);
}
#endif

#ifdef __linux__
// How many times the file is opened while call runs, as inotify sees it. Its closes are watched
// too: inotify merges an event into the same one unread before it.
int opensDuring(const std::string& path, const std::function<void()>& call)
{
    const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(watcher, path.c_str(), IN_OPEN | IN_CLOSE);
    call();
    int opens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = read(watcher, events, sizeof events)) > 0;)
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            opens += (event->mask & IN_OPEN) != 0;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    close(watcher);
    return opens;
}

// A name that another process gives in turn to an image and to a FIFO, as fast as it can: each
// look at the name before the file is read is a chance for the FIFO to be opened to read, which
// waits for a writer for ever.
TEST_F(PredictTest, aNameSwappedBetweenAnImageAndAFifoNeverBlocks)
{
    load(regionGridNet(4, 4));
    const std::string image = dir.writeImage("image.png", imageBrightIn({28, 28}, {7, 7, 7, 7}));
    const std::string fifo = (dir.path() / "fifo").string(), name = (dir.path() / "swapped.png").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> swapping{true};
    std::thread swapper([&] {
        while (swapping) {
            rename(image.c_str(), name.c_str());
            rename(name.c_str(), image.c_str());
            rename(fifo.c_str(), name.c_str());
            rename(name.c_str(), fifo.c_str());
        }
    });
    std::atomic<int> answered{0};
    auto predictions = std::async(std::launch::async, [&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            const int answer = predict(name.c_str());
            EXPECT_TRUE(answer == 5 || answer == -1) << answer;
            ++answered;
        }
    });
    bool blocked = false;
    int answeredInTime = 0;
    // The calls that find no file have OpenCV's log name it.
    captureOutput([&] {
        blocked = predictions.wait_for(std::chrono::seconds(20)) == std::future_status::timeout;
        answeredInTime = answered;
        swapping = false;
        swapper.join();
        // A writer that comes and goes ends a wait in open, so that the test can end.
        while (predictions.wait_for(std::chrono::milliseconds(10)) == std::future_status::timeout)
            for (const std::string& path : {fifo, name})
                close(open(path.c_str(), O_WRONLY | O_NONBLOCK));
        predictions.get();
    });
    EXPECT_FALSE(blocked) << "predict blocked after " << answeredInTime << " calls";
}

// Each opening of the name is a chance for it to name another file by then: a FIFO that blocks,
// or another image that gives another answer.
TEST_F(PredictTest, anImageFileIsOpenedOnce)
{
    load(regionGridNet(4, 4));
    cv::Mat transparent(28, 28, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    transparent(cv::Rect(0, 0, 14, 14)).setTo(cv::Scalar(0, 0, 0, 0));
    const std::string paths[] = {dir.writeImage("grey.png", imageBrightIn({28, 28}, {7, 7, 7, 7})),
                                 dir.writeImage("photo.jpg", imageBrightIn({40, 30}, {7, 7, 7, 7})),
                                 dir.writeImage("transparent.png", transparent)};
    for (const std::string& path : paths)
        EXPECT_EQ(opensDuring(path, [&] { EXPECT_GE(predict(path.c_str()), 0); }), 1) << path;
}
#endif

// A small PNG whose header claims side x side pixels.
std::string pngClaimingSide(std::uint32_t side)
{
    std::vector<uchar> png;
    cv::imencode(".png", imageBrightIn({28, 28}, {0, 0, 9, 9}), png);
    std::string bytes(png.begin(), png.end());
    // PNG stores its integers with the highest byte first. 40000 is 0x9C40, so the four bytes
    // written are 00 00 9C 40.
    const auto putBigEndian = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
    };
    // After the signature come 4 bytes of chunk length, so the type starts at 8 + 4 = 12 and the
    // data at 16. IHDR has 13 bytes of data, which puts its checksum at 16 + 13 = 29.
    constexpr std::size_t ihdrType = 12, ihdrData = 16, ihdrCrc = 29;  // after the 8-byte signature
    putBigEndian(ihdrData, side);
    putBigEndian(ihdrData + 4, side);
    // The checksum covers the chunk's type and data, 4 + 13 bytes, and has to be computed after
    // both sides are written. With the old checksum the reader would reject the header as damaged
    // before it got to the size.
    putBigEndian(ihdrCrc, pngChunkCrc(bytes.substr(ihdrType, 4 + 13)));
    return bytes;
}

TEST_F(PredictTest, aReaderThatRaisesGivesOneLine)
{
    load(regionGridNet(4, 4));
    // Over OpenCV's limit of 2^30 pixels, the reader raises instead of answering empty.
    const std::filesystem::path file = dir.path() / "huge.png";
    // 40000 * 40000 is 1.6 thousand million pixels, above 2^30, which is about 1.07 thousand
    // million.
    writeFile(file, pngClaimingSide(40000));
    std::string message;
    try {
        // The expected text is taken from the reader itself, so the test does not depend on the
        // wording of one OpenCV release.
        cv::imread(file.string(), cv::IMREAD_COLOR);
    } catch (const cv::Exception& err) {
        message = err.msg;
    }
    ASSERT_FALSE(message.empty()) << "the reader did not raise";
    // Drops the newlines at the end of OpenCV's message, since exactly one is expected after it.
    // Newlines inside the message stay.
    message.erase(message.find_last_not_of('\n') + 1);

    const StreamOutput written = captureOutput([&] { EXPECT_EQ(predict(file.string().c_str()), -1); });
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(written.err, "predict: " + message + "\n");
}

// Raises for any input that is not all black: a network that passes initSession's check on a
// blank image and fails on a real one.
class FailsOnLightLayer : public PassThroughLayer<FailsOnLightLayer> {
public:
    using PassThroughLayer::PassThroughLayer;
    static void see(const cv::Mat& input)
    {
        // The input is a blob with four axes, so it is flattened to a single row with one channel
        // before counting. A blank image gives 0 and passes.
        if (cv::countNonZero(input.reshape(1, 1)) > 0)
            CV_Error(cv::Error::StsBadArg, "this layer takes black images only");
    }
};

TEST_F(PredictTest, aFailingPassWritesOpenCVsMessageAndKeepsTheNetwork)
{
    if (ownLayersAreUnseen != nullptr)
        GTEST_SKIP() << ownLayersAreUnseen;
    cv::dnn::LayerFactory::registerLayer("FailsOnLight", FailsOnLightLayer::create);
    const ModelFiles files = writeNet(dir.path(), "failing", gridNetBehind("FailsOnLight", 2, 2));
    // Captured because a successful initSession writes a notice to stdout, which would clutter the
    // test output.
    captureOutput([&] { ASSERT_EQ(initSession(files.prototxt.c_str(), files.caffemodel.c_str()), 0); });
    const cv::Mat light = imageBrightIn({28, 28}, {0, 0, 9, 9});
    const std::string lightPath = dir.writeImage("light.png", light);
    // An empty rectangle leaves no pixel bright, so the image is black throughout.
    const std::string blackPath = dir.writeImage("black.png", imageBrightIn({28, 28}, {0, 0, 0, 0}));
    // By default blobFromImage neither scales nor resizes, so the reference pass gets the same
    // grey levels as predict hands to the network.
    const std::string expected = failedPassMessage(files, cv::dnn::blobFromImage(light)) + "\n";

    // The second call meets the same network again, not an emptied session.
    for (int round = 0; round < 2; ++round) {
        const StreamOutput written = captureOutput([&] { EXPECT_EQ(predict(lightPath.c_str()), -1); });
        EXPECT_EQ(written.out, "");
        EXPECT_EQ(written.err, expected);
    }
    // The session still holds a working network: for a black image the layer does not raise, and
    // the answer is class 0.
    EXPECT_EQ(predict(blackPath.c_str()), 0);
    cv::dnn::LayerFactory::unregisterLayer("FailsOnLight");
}

TEST_F(PredictTest, anEmptiedSessionAnswersMinusOneWithAMessage)
{
    const ModelFiles files = writeNet(dir.path(), "empty", emptyNet());
    // load would fail here, as it expects 0. Loading the empty network also clears whatever an
    // earlier test left in the session.
    captureOutput([&] { EXPECT_EQ(initSession(files.prototxt.c_str(), files.caffemodel.c_str()), -1); });
    const std::string image = dir.writeImage("image.png", imageBrightIn({28, 28}, {0, 0, 9, 9}));
    const std::string missing = (dir.path() / "missing.png").string();

    // Said whatever the image: the image is not even read.
    for (const std::string& path : {image, missing}) {
        const StreamOutput written = captureOutput([&] { EXPECT_EQ(predict(path.c_str()), -1); });
        EXPECT_EQ(written.out, "");
        EXPECT_EQ(written.err, "predict: no network is loaded; call initSession first\n");
    }
}

}  // namespace

// --- predictScores: predict's pass, with the scores handed out.

struct Situation {
    // The name is more than a label: the test compares it with "noScoreIsANumber", so renaming
    // that row changes what is expected of it.
    const char* name;
    std::function<CaffeNet()> net;  // empty: an emptied session
    std::function<std::string(const ScratchDir&)> image;
    // Shown by name in test output rather than as bytes.
    friend void PrintTo(const Situation& item, std::ostream* os) { *os << item.name; }
};

std::string brightCell(const ScratchDir& dir, const char* name, cv::Rect cell)
{
    return dir.writeImage(name, imageBrightIn({28, 28}, cell));
}

// There is no expected class in this table, because predict's own answer for the same image is the
// reference.
const Situation situations[] = {
    {"aGridCell", [] { return regionGridNet(4, 4); },
     [](const ScratchDir& dir) { return brightCell(dir, "cell9.png", {7, 14, 7, 7}); }},
    {"aStretchedColourImage", [] { return regionGridNet(4, 4); },
     [](const ScratchDir& dir) {
         return dir.writeImage("colour.jpg", colourImage({84, 84}, {63, 63, 21, 21}, {40, 60, 255}));
     }},
    {"equalHighestScores", [] { return fixedScoresNet({0, 5, 1, 5}); },
     [](const ScratchDir& dir) { return brightCell(dir, "any.png", {0, 0, 5, 5}); }},
    {"notNumbersPassedOver", [] { return fixedScoresNet({notANumber, 1, 3, notANumber}); },
     [](const ScratchDir& dir) { return brightCell(dir, "any.png", {0, 0, 5, 5}); }},
    {"noScoreIsANumber", [] { return fixedScoresNet({notANumber, notANumber}); },
     [](const ScratchDir& dir) { return brightCell(dir, "any.png", {0, 0, 5, 5}); }},
    {"aMissingImage", [] { return regionGridNet(2, 2); },
     [](const ScratchDir& dir) { return (dir.path() / "missing.png").string(); }},
    {"aTextFile", [] { return regionGridNet(2, 2); },
     [](const ScratchDir& dir) {
         writeFile(dir.path() / "notes.png", "not an image\n");
         return (dir.path() / "notes.png").string();
     }},
    {"aFolder", [] { return regionGridNet(2, 2); },
     [](const ScratchDir& dir) { return dir.path().string(); }},
    {"aReaderThatRaises", [] { return regionGridNet(2, 2); },
     [](const ScratchDir& dir) {
         writeFile(dir.path() / "huge.png", pngClaimingSide(40000));
         return (dir.path() / "huge.png").string();
     }},
    {"anEmptiedSession", nullptr,
     [](const ScratchDir& dir) { return brightCell(dir, "any.png", {0, 0, 5, 5}); }},
};

class SameAsPredictTest : public PredictTest, public ::testing::WithParamInterface<Situation> {
protected:
    void SetUp() override
    {
        // A row without a net gets the empty network, which leaves the session without one, as the
        // test above shows.
        const ModelFiles files = writeNet(dir.path(), "net", GetParam().net ? GetParam().net() : emptyNet());
        // The result is not checked, since -1 is the right outcome for the row with the empty
        // network. That row's test relies on the failure.
        captureOutput([&] { initSession(files.prototxt.c_str(), files.caffemodel.c_str()); });
    }
};

TEST_P(SameAsPredictTest, givesPredictsAnswerAndDiagnostics)
{
    const std::string path = GetParam().image(dir);
    // count starts at -1, so a call that never sets it does not pass for one that delivered
    // scores.
    std::int32_t fromPredict = 0, fromScores = 0, count = -1;
    constexpr float untouched = -99.0f;
    // Room for 32 is more than the 16 scores of the largest network in the table, so the loop over
    // count below stays inside the buffer.
    std::vector<float> scores(32, untouched);
    const StreamOutput predictWrote = captureOutput([&] { fromPredict = predict(path.c_str()); });
    const StreamOutput scoresWrote = captureOutput([&] {
        fromScores = predictScores(path.c_str(), scores.data(), std::int32_t(scores.size()), &count);
    });
    EXPECT_EQ(fromScores, fromPredict);
    EXPECT_EQ(scoresWrote.out, predictWrote.out);
    EXPECT_EQ(withoutLogTimes(scoresWrote.err), withoutLogTimes(predictWrote.err));
    // Scores come whenever the pass ran, which a readable image in a loaded session means.
    const bool passRan = fromPredict >= 0 || std::string(GetParam().name) == "noScoreIsANumber";
    EXPECT_EQ(count > 0, passRan) << count;
    if (!passRan) {
        // If the pass did not run, not one element of the caller's buffer may have been written.
        EXPECT_EQ(std::count(scores.begin(), scores.end(), untouched), 32);
    } else if (fromPredict >= 0) {
        // Asks that no score is greater, instead of requiring less or equal, because NaN fails
        // both comparisons and may stand among the scores.
        for (std::int32_t k = 0; k < count; ++k)
            EXPECT_FALSE(scores[k] > scores[fromPredict]) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(PredictScores, SameAsPredictTest, ::testing::ValuesIn(situations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PredictTest, predictScoresHandsOutTheNetworksOwnScoresInClassOrder)
{
    // Negative, tiny and NaN values together show that the scores are handed out as they are.
    // Normalising or clamping them would change at least one.
    const std::vector<float> given{0.25f, -3.0f, 7.5f, notANumber, 1e-30f};
    load(fixedScoresNet(given));
    const std::string image = brightCell(dir, "any.png", {0, 0, 5, 5});
    std::vector<float> scores(given.size());
    std::int32_t count = 0;
    EXPECT_EQ(predictScores(image.c_str(), scores.data(), std::int32_t(scores.size()), &count), 2);
    EXPECT_EQ(count, 5);
    // NaN is not equal to itself, so a position where both sides are NaN has to be accepted
    // separately.
    for (std::size_t k = 0; k < given.size(); ++k)
        EXPECT_TRUE(scores[k] == given[k] || (std::isnan(scores[k]) && std::isnan(given[k]))) << k;
}

TEST_F(PredictTest, predictScoresCopiesWhatFitsAndCountsAll)
{
    load(fixedScoresNet({1, 2, 3, 4}));
    const std::string image = brightCell(dir, "any.png", {0, 0, 5, 5});
    constexpr float untouched = -99.0f;
    // A null buffer is allowed as long as the capacity is 0. Capacities below, at and above the 4
    // scores show that elements past the smaller of the two stay untouched.
    const struct {
        std::int32_t capacity;
        bool nullScores;
        std::vector<float> expected;  // the buffer of 6 after the call
    } cases[] = {
        {0, true, {}},
        {0, false, {untouched, untouched, untouched, untouched, untouched, untouched}},
        {2, false, {1, 2, untouched, untouched, untouched, untouched}},
        {4, false, {1, 2, 3, 4, untouched, untouched}},
        {6, false, {1, 2, 3, 4, untouched, untouched}},
    };
    for (const auto& c : cases) {
        std::vector<float> scores(6, untouched);
        std::int32_t count = 0;
        // The answer is 3 in every case, even when capacity 2 leaves the winning score out: the
        // class is chosen from all scores, not from the copied ones.
        EXPECT_EQ(predictScores(image.c_str(), c.nullScores ? nullptr : scores.data(), c.capacity, &count), 3);
        EXPECT_EQ(count, 4) << c.capacity;
        if (!c.nullScores) {
            EXPECT_EQ(scores, c.expected) << c.capacity;
        }
    }
    // The count may be left out.
    std::vector<float> scores(4);
    EXPECT_EQ(predictScores(image.c_str(), scores.data(), 4, nullptr), 3);
    EXPECT_EQ(scores, (std::vector<float>{1, 2, 3, 4}));
}

TEST_F(PredictTest, predictScoresRefusesRoomItCannotUse)
{
    load(fixedScoresNet({1, 2}));
    const std::string image = brightCell(dir, "any.png", {0, 0, 5, 5});
    float score = 0;
    const struct {
        float* scores;
        std::int32_t capacity;
        const char* line;
    } cases[] = {
        {&score, -1, "predictScores: capacity is negative: -1\n"},
        {nullptr, 3, "predictScores: scores is a null pointer but capacity is 3\n"},
    };
    for (const auto& c : cases) {
        // Starts at a value that is neither 0 nor the 2 scores of this network, so the 0 expected
        // below shows that a refused call resets the count.
        std::int32_t count = 7;
        const StreamOutput written = captureOutput([&] {
            EXPECT_EQ(predictScores(image.c_str(), c.scores, c.capacity, &count), -1);
        });
        EXPECT_EQ(written.err, c.line);
        EXPECT_EQ(count, 0);
    }
    // The refused calls left the session as it was: the second score, 2, still wins.
    EXPECT_EQ(predict(image.c_str()), 1);
}
