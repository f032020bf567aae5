// Drives the built classify program on small networks whose answers are known.

#include "caffeNet.hpp"
#include "pngFile.hpp"
#include "scratch.hpp"
#include "tests/hostileImages.hpp"
#include "tests/runProgram.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Class k is the quadrant of the image that is bright: 0 top left, 1 top right, 2 bottom left,
// 3 bottom right.
cv::Mat brightQuadrant(int quadrant)
{
    return imageBrightIn({28, 28}, cv::Rect(quadrant % 2 * 14, quadrant / 2 * 14, 14, 14));
}

std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class ClassifyTest : public ::testing::Test {
public:  // to the setups of the hostile inputs too
    std::string image(const std::string& name, int quadrant) const
    {
        fs::create_directories((dir.path() / name).parent_path());
        return dir.writeImage(name, brightQuadrant(quadrant));
    }

    std::string textFile(const std::string& name, const std::string& content) const
    {
        const std::string file = (dir.path() / name).string();
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

    std::string fifo(const std::string& name) const
    {
        const std::string file = (dir.path() / name).string();
        mkfifo(file.c_str(), 0600);
        return file;
    }

    ProgramRun classify(std::vector<std::string> arguments, const std::string& stdinText = "") const
    {
        arguments.insert(arguments.begin(), {"--model", model.prototxt, model.caffemodel});
        return runProgram(CLASSIFY_BINARY, arguments, stdinText);
    }

    // The words before the program that run it as an ordinary user would: root reads a folder
    // of mode 0, but not without its capability to override file permissions.
    static std::vector<std::string> withoutFileAccessOverride()
    {
        if (geteuid() != 0)
            return {};
        return {"--bounding-set=-dac_override,-dac_read_search", CLASSIFY_BINARY};
    }

    std::string lockedFolder(const std::string& name)
    {
        const fs::path folder = dir.path() / name;
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::none);
        lockedFolders_.push_back(folder);
        return folder.string();
    }

    void TearDown() override
    {
        for (const fs::path& folder : lockedFolders_)
            fs::permissions(folder, fs::perms::owner_all);
    }

    ScratchDir dir;
    ModelFiles model = writeNet(dir.path(), "quadrants", regionGridNet(2, 2));

private:
    std::vector<fs::path> lockedFolders_;
};

TEST_F(ClassifyTest, printsOneLinePerImageInTheOrderGiven)
{
    const std::string b = image("b.png", 3), a = image("a.png", 1), c = image("c.bmp", 2);
    const ProgramRun run = classify({b, a, c, "--jobs", "2"});
    EXPECT_EQ(run.out, b + "\t3\n" + a + "\t1\n" + c + "\t2\n");
    EXPECT_EQ(run.exitStatus, 0);
}

TEST_F(ClassifyTest, walksFoldersRecursivelyInSortedOrderTakingImagesOnly)
{
    const std::string z = image("set/z.png", 0), inner = image("set/m/x.png", 1),
                      a = image("set/a.jpg", 2);
    textFile("set/notes.txt", "not an image\n");
    const ProgramRun run = classify({(dir.path() / "set").string()});
    EXPECT_EQ(run.out, a + "\t2\n" + inner + "\t1\n" + z + "\t0\n");
    EXPECT_EQ(run.exitStatus, 0);
}

TEST_F(ClassifyTest, readsPathsFromStandardInputWhereDashStands)
{
    const std::string a = image("a.png", 1), b = image("b.png", 2), c = image("c.png", 3);
    const ProgramRun run = classify({a, "-", c}, b + "\n\n" + (dir.path() / "none").string() + "\n");
    EXPECT_EQ(run.out, a + "\t1\n" + b + "\t2\n" + (dir.path() / "none").string() + "\terror\n" +
                           c + "\t3\n");
}

TEST_F(ClassifyTest, anImageThatCannotBeClassifiedGivesAnErrorLineAndStatusOneAfterTheRest)
{
    const std::string a = image("a.png", 1), b = image("b.png", 2);
    const std::string broken = textFile("broken.png", "these bytes are no picture");
    const ProgramRun run = classify({a, broken, b, "--jobs", "1"});
    EXPECT_EQ(run.out, a + "\t1\n" + broken + "\terror\n" + b + "\t2\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("1 failures"), std::string::npos) << run.err;
}

TEST_F(ClassifyTest, aPathThatCannotEvenBeExaminedIsAnImageNotClassified)
{
    const std::string a = image("a.png", 1);
    const std::string tooLong = (dir.path() / std::string(5000, 'x')).string() + ".png";
    const std::string loop = (dir.path() / "loop").string();
    fs::create_symlink(loop, loop);
    const struct {
        std::vector<std::string> arguments;
        std::string stdinText;
        std::string path;
    } cases[] = {
        {{a, "-"}, tooLong + "\n", tooLong},
        {{a, tooLong}, "", tooLong},
        {{a, loop}, "", loop},
    };
    for (const auto& c : cases) {
        const ProgramRun run = classify(c.arguments, c.stdinText);
        EXPECT_EQ(run.out, a + "\t1\n" + c.path + "\terror\n") << c.path.size();
        EXPECT_EQ(run.exitStatus, 1) << run.err.substr(0, 400);
    }
}

TEST_F(ClassifyTest, aWorkerThatDiesOnAnImageCostsThatImageOnly)
{
    // A DICOM preamble and nothing after it: OpenCV's decoder aborts the process reading it.
    const std::string killer = textFile("dicom.png", std::string(128, '\0') + "DICM");
    const std::string a = image("a.png", 1), b = image("b.png", 2), c = image("c.png", 3),
                      d = image("d.png", 0);
    for (const char* jobs : {"1", "2"}) {
        const ProgramRun run = classify({a, killer, b, c, d, "--jobs", jobs});
        EXPECT_EQ(run.out, a + "\t1\n" + killer + "\terror\n" + b + "\t2\n" + c + "\t3\n" + d +
                               "\t0\n")
            << "--jobs " << jobs;
        EXPECT_EQ(run.exitStatus, 1) << "--jobs " << jobs;
        EXPECT_NE(run.err.find("classify: a worker stopped while classifying " + killer +
                               ": killed by signal 6 (Aborted)\n"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("5 images, 1 failures, "), std::string::npos) << run.err;
    }
}

TEST_F(ClassifyTest, jobsChangeNothingInTheOutput)
{
    std::vector<std::string> images;
    for (int i = 0; i < 37; ++i)
        images.push_back(image("many/" + std::to_string(100 + i) + ".png", i * 7 % 4));
    textFile("many/150.png", "broken");
    const std::string folder = (dir.path() / "many").string();
    const ProgramRun oneJob = classify({folder, "--jobs", "1"});
    ASSERT_EQ(countOf(oneJob.out, "\n"), 38u);
    for (const char* jobs : {"3", "16", "200"}) {
        const ProgramRun run = classify({folder, "--jobs", jobs});
        EXPECT_EQ(run.out, oneJob.out) << "--jobs " << jobs;
        EXPECT_EQ(run.exitStatus, 1) << "--jobs " << jobs;
    }
}

TEST_F(ClassifyTest, theLibrarysStdoutNoticeReachesStderrOnceAndStderrHasNoProgressBar)
{
    std::vector<std::string> arguments{"--jobs", "4"};
    for (int i = 0; i < 8; ++i)
        arguments.push_back(image(std::to_string(i) + "x.png", i % 4));
    const ProgramRun run = classify(arguments);
    EXPECT_EQ(countOf(run.out, "finish init dnn model"), 0u);
    EXPECT_EQ(countOf(run.err, "finish init dnn model\n"), 1u) << run.err;
    EXPECT_EQ(countOf(run.err, "\r"), 0u);
    EXPECT_NE(run.err.find("8 images, 0 failures, "), std::string::npos) << run.err;
}

TEST_F(ClassifyTest, labelsNameTheClassesAndOneBeyondThemIsLeftBlank)
{
    const std::string labels = textFile("labels.txt", "north west\nnorth east\r\nsouth west\n");
    const std::string a = image("a.png", 1), b = image("b.png", 3);
    const ProgramRun run = classify({"--labels", labels, a, b});
    EXPECT_EQ(run.out, a + "\t1\tnorth east\n" + b + "\t3\t\n");
}

TEST_F(ClassifyTest, aLeadingDigitInTheNameGivesTheTrueClassForAccuracyAndConfusion)
{
    const ProgramRun run = classify({image("1-right.png", 1), image("1-wrong.png", 2),
                                     image("3.png", 3), image("12-no-truth.png", 0),
                                     textFile("0-broken.png", "broken"), "--jobs", "1"});
    EXPECT_EQ(run.exitStatus, 1);
    const std::string scores = "accuracy 50.00 % (2 of 4 images of known class)\n"
                               "confusion matrix (rows: true class, columns: answer)\n"
                               "           0     1     2     3 error\n"
                               "     0     0     0     0     0     1\n"
                               "     1     0     1     1     0     0\n"
                               "     2     0     0     0     0     0\n"
                               "     3     0     0     0     1     0\n";
    EXPECT_NE(run.err.find(scores), std::string::npos) << run.err;
}

TEST_F(ClassifyTest, aTruthFileInClassifysOwnFormatScoresTheRun)
{
    const std::string a = image("a.png", 1), b = image("b.png", 2), c = image("c.png", 3);
    // Merged from two runs, one with labels, one image not classified; b's entry is relative.
    const std::string truth = textFile(
        "truth.txt", a + "\t1\tone\n\n" + "./" + fs::relative(b).string() + "\t0\n" + c + "\terror\n");
    const ProgramRun run = classify({"--truth", truth, a, b, c, image("2-named.png", 2)});
    EXPECT_NE(run.err.find("accuracy 50.00 % (1 of 2 images of known class)"), std::string::npos)
        << run.err;
}

TEST_F(ClassifyTest, setupFailuresAreOneLineAndStatusTwo)
{
    const std::string a = image("a.png", 1);
    const std::string malformed = textFile("malformed.txt", "a.png 1\n");
    // A leading backslash marks an escaped path, in which "\x" means nothing.
    const std::string badEscape = textFile("badEscape.txt", "\\a\\x.png\t1\n");
    const std::string missing = (dir.path() / "missing").string();
    const std::string folder = dir.path().string();
    const std::string tooLong = (dir.path() / std::string(5000, 'x')).string();
    const std::string pipe = fifo("fifo");
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        // No writer: opening it to read would block for ever.
        {{"--model", pipe, model.caffemodel, a},
         "classify: cannot read the network description " + pipe + "\n"},
        {{"--model", model.prototxt, pipe, a},
         "classify: cannot read the network weights " + pipe + "\n"},
        // Without end: read whole, it would fill the memory.
        {{"--model", "/dev/zero", model.caffemodel, a},
         "classify: cannot read the network description /dev/zero\n"},
        {{"--timeout", "0", a}, "classify: --timeout: must be more than 0 (see classify --help)\n"},
        {{"--max-memory", "0", a},
         "classify: --max-memory: must be more than 0 (see classify --help)\n"},
        // Once added to what a worker holds, such a limit wrapped round to a few bytes.
        {{"--max-memory", "18446744073709551615", a},
         "classify: --max-memory: must be at most 4E (see classify --help)\n"},
        {{"--max-memory", "99999999999999999999", a},
         "classify: --max-memory: must be at most 4E (see classify --help)\n"},
        {{"--min-score", "", a}, "classify: --min-score: must be a number (see classify --help)\n"},
        {{"--min-score", "nan", a}, "classify: --min-score: must be a number (see classify --help)\n"},
        {{"--model", missing, model.caffemodel, a},
         "classify: cannot read the network description " + missing + "\n"},
        {{"--model", model.prototxt, folder, a},
         "classify: cannot read the network weights " + folder + "\n"},
        {{"--labels", missing, a}, "classify: cannot read the labels file " + missing + "\n"},
        {{"--labels", folder, a}, "classify: cannot read the labels file " + folder + "\n"},
        {{"--labels", "/dev/zero", a}, "classify: cannot read the labels file /dev/zero\n"},
        {{"--truth", pipe, a}, "classify: cannot read the truth file " + pipe + "\n"},
        {{"--model", tooLong, model.caffemodel, a},
         "classify: cannot read the network description " + tooLong + "\n"},
        {{"--truth", tooLong, a}, "classify: cannot read the truth file " + tooLong + "\n"},
        {{"--truth", malformed, a}, "classify: " + malformed + ":1: expected path<TAB>class\n"},
        {{"--truth", badEscape, a}, "classify: " + badEscape + ":1: expected path<TAB>class\n"},
        {{"--frobnicate", a},
         "classify: The following argument was not expected: --frobnicate (see classify --help)\n"},
        {{"--jobs", "0", a},
         "classify: --jobs: Value 0 not in range 1 to 4294967295 (see classify --help)\n"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = runProgram(CLASSIFY_BINARY, c.arguments);
        EXPECT_EQ(run.exitStatus, 2) << c.message;
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(ClassifyTest, aModelTheLibraryCannotLoadEndsWithStatusTwoEvenWithNoImage)
{
    const std::string notANetwork = textFile("bad.prototxt", "layer { name: ");
    const std::string emptyFolder = (dir.path() / "empty").string();
    fs::create_directory(emptyFolder);
    for (const std::string& images : {image("a.png", 1), emptyFolder}) {
        const ProgramRun run =
            runProgram(CLASSIFY_BINARY, {"--model", notANetwork, model.caffemodel, images});
        EXPECT_EQ(run.exitStatus, 2) << images;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("classify: cannot load the model " + notANetwork), std::string::npos)
            << run.err;
    }
}

TEST_F(ClassifyTest, anEmptyFolderIsARunOfNoImages)
{
    const std::string emptyFolder = (dir.path() / "empty").string();
    fs::create_directory(emptyFolder);
    const ProgramRun run = classify({emptyFolder, "--jobs", "3"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("0 images, 0 failures, "), std::string::npos) << run.err;
}

TEST_F(ClassifyTest, scoreOptionsAddColumnsThatStillReadBackAsTruth)
{
    // The quadrant network scores the sum of the grey levels of each quadrant: 196 pixels.
    const std::string bright = image("bright.png", 1);
    cv::Mat dimQuadrant(28, 28, CV_8UC1, cv::Scalar(0));
    dimQuadrant(cv::Rect(14, 14, 14, 14)).setTo(10);
    const std::string dim = dir.writeImage("dim.png", dimQuadrant);
    const std::string broken = textFile("broken.png", "broken");
    const std::string labels = textFile("labels.txt", "nw\nne\nsw\nse\n");
    const struct {
        std::vector<std::string> options;
        std::string out;
    } cases[] = {
        {{"--scores"}, bright + "\t1\t49980\n" + dim + "\t3\t1960\n" + broken + "\terror\n"},
        {{"--top", "2"}, bright + "\t1\t1\t49980\t0\t0\n" + dim + "\t3\t3\t1960\t0\t0\n" + broken + "\terror\n"},
        // Never more classes than the network has.
        {{"--top", "9", "--labels", labels},
         bright + "\t1\tne\t1\tne\t49980\t0\tnw\t0\t2\tsw\t0\t3\tse\t0\n" + dim +
             "\t3\tse\t3\tse\t1960\t0\tnw\t0\t1\tne\t0\t2\tsw\t0\n" + broken + "\terror\n"},
        {{"--min-score", "10000"}, bright + "\t1\n" + dim + "\tunsure\n" + broken + "\terror\n"},
        {{"--min-score", "10000", "--scores", "--labels", labels},
         bright + "\t1\tne\t49980\n" + dim + "\tunsure\t\t1960\n" + broken + "\terror\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {bright, dim, broken, "--jobs", "2"});
        const ProgramRun run = classify(arguments);
        EXPECT_EQ(run.out, c.out) << c.options[0];
        EXPECT_EQ(run.exitStatus, 1) << run.err;
        // Read back, an unsure or error line states no class; the answered one is right.
        const std::string truth = textFile("truth.tsv", run.out);
        const ProgramRun scored = classify({"--truth", truth, bright, dim});
        const std::string known = c.out.find("unsure") == std::string::npos ? "2 of 2" : "1 of 1";
        EXPECT_NE(scored.err.find("accuracy 100.00 % (" + known + " images of known class)"), std::string::npos)
            << scored.err;
    }
}

TEST_F(ClassifyTest, theBestClassesOfANetworkOfManyClassesComeWhole)
{
    // 1,568 classes, more than a worker first makes room for: each pixel's grey level, then
    // each pixel's doubled. Needs no weights.
    const std::string prototxt = textFile(
        "twice.prototxt", inputDeclaration() +
                              "layer { name: \"a\" type: \"Pooling\" bottom: \"data\" top: \"a\"\n"
                              "  pooling_param { pool: MAX kernel_size: 1 stride: 1 } }\n"
                              "layer { name: \"b\" type: \"Power\" bottom: \"data\" top: \"b\"\n"
                              "  power_param { scale: 2 } }\n"
                              "layer { name: \"prob\" type: \"Concat\" bottom: \"a\" bottom: \"b\" top: \"prob\" }\n");
    cv::Mat dots(28, 28, CV_8UC1, cv::Scalar(0));
    dots.at<uchar>(10, 10) = 200;  // pixel 290
    dots.at<uchar>(3, 5) = 150;    // pixel 89
    const std::string path = dir.writeImage("dots.png", dots);
    const ProgramRun run =
        runProgram(CLASSIFY_BINARY, {"--model", prototxt, "", "--top", "3", path, path, "--jobs", "1"});
    const std::string line = path + "\t1074\t1074\t400\t873\t300\t290\t200\n";
    EXPECT_EQ(run.out, line + line) << run.err;
    EXPECT_EQ(run.exitStatus, 0);
}

TEST_F(ClassifyTest, aMinimumScoreAddsTheCoverageAndTheAccuracyWhenAnswered)
{
    cv::Mat dimQuadrant(28, 28, CV_8UC1, cv::Scalar(0));
    dimQuadrant(cv::Rect(0, 14, 14, 14)).setTo(10);
    const ProgramRun run = classify({image("1-bright.png", 1), image("2-bright.png", 3),
                                     dir.writeImage("2-dim.png", dimQuadrant), "--min-score", "1e4"});
    EXPECT_NE(run.err.find("3 images, 0 failures, "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("coverage 66.67 % (2 of 3 images answered with a score of at least 10000)\n"
                           "accuracy 66.67 % (2 of 3 images of known class)\n"
                           "accuracy when answered 50.00 % (1 of 2 answered images of known class)\n"),
              std::string::npos)
        << run.err;
}

TEST_F(ClassifyTest, aReportIsNeverWrittenOverAFileOfTheRun)
{
    const std::string a = image("a.png", 1);
    const std::string truth = textFile("truth.tsv", a + "\t1\n");
    const std::string labels = textFile("labels.txt", "nw\nne\nsw\nse\n");
    const std::string linkToTruth = (dir.path() / "link.html").string();
    fs::create_symlink(truth, linkToTruth);
    const std::string hardLinkToA = (dir.path() / "hard.html").string();
    fs::create_hard_link(a, hardLinkToA);
    const std::string spelledOtherwise = (dir.path() / "sub" / ".." / "a.png").string();
    fs::create_directory(dir.path() / "sub");
    const std::string missing = (dir.path() / "missing.png").string();
    const std::vector<std::string> run = {"--truth", truth, "--labels", labels, a};
    const struct {
        std::string report;
        std::vector<std::string> images;
        std::string said;
    } cases[] = {
        {a, {}, "the image " + a},
        {spelledOtherwise, {}, "the image " + a},
        {hardLinkToA, {}, "the image " + a},
        {missing, {missing}, "the image " + missing},
        {truth, {}, "the truth file " + truth},
        {linkToTruth, {}, "the truth file " + truth},
        {labels, {}, "the labels file " + labels},
        {model.prototxt, {}, "the network description " + model.prototxt},
        {model.caffemodel, {}, "the network weights " + model.caffemodel},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = run;
        arguments.insert(arguments.end(), c.images.begin(), c.images.end());
        arguments.insert(arguments.end(), {"--report", c.report});
        const std::string before = readFile(c.report);
        const ProgramRun refused = classify(arguments);
        EXPECT_EQ(refused.exitStatus, 2) << c.report;
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, "classify: the report " + c.report + " would overwrite " + c.said + "\n");
        EXPECT_EQ(readFile(c.report), before) << c.report;
    }

    // The list of paths, redirected to standard input.
    const std::string list = textFile("list.txt", a + "\n");
    const ProgramRun refused = runProgramReading(
        list, CLASSIFY_BINARY, {"--model", model.prototxt, model.caffemodel, "-", "--report", list});
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(refused.err, "classify: the report " + list +
                               " would overwrite the path list on standard input /dev/stdin\n");
    EXPECT_EQ(readFile(list), a + "\n");
}

// A hostile input: what a case sets up, how classify is run on it, and what must come of it.
struct HostileRun {
    std::vector<std::string> arguments;  // after --model with the fixture's network, unless named
    std::string stdinText;
    std::string out;                     // all of stdout
    std::vector<std::string> errLines;   // lines stderr must hold, among others
    int exitStatus;
    std::string stdinPath = {};              // standard input from here instead of stdinText
    std::vector<std::string> launcher = {};  // run through /usr/bin/setpriv with these words
    Streams streams = {};                    // with stdinText
    bool needsMemoryLimit = false;           // which a sanitizer build cannot set
};

struct HostileInput {
    const char* name;
    std::function<HostileRun(ClassifyTest&)> setUp;
    friend void PrintTo(const HostileInput& input, std::ostream* os) { *os << input.name; }
};

std::string nul(const std::string& text) { return text + '\0'; }

unsigned usableCores()
{
    cpu_set_t cores;
    sched_getaffinity(0, sizeof cores, &cores);
    return static_cast<unsigned>(CPU_COUNT(&cores));
}

// Images that must not reach a worker, or must cost a worker: each is an error with a line
// saying why, and b after it is still classified, by a fresh worker where one was stopped.
HostileRun errorBetweenTwoImages(ClassifyTest& t, const std::vector<std::string>& options,
                                 const std::string& hostile, const std::string& errLine)
{
    const std::string a = t.image("a.png", 1), b = t.image("b.png", 2);
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {a, hostile, b});
    return HostileRun{arguments, "", a + "\t1\n" + hostile + "\terror\n" + b + "\t2\n",
                      errLine.empty() ? std::vector<std::string>() : std::vector{errLine}, 1};
}

// Whether diagnostics can be written, and whether a stream was left closed, changes no answer:
// the broken image and the missing one make diagnostics, as does the loading of the model.
HostileRun withStreams(ClassifyTest& t, const Streams& streams)
{
    const std::string a = t.image("a.png", 1), b = t.image("b.png", 2);
    const std::string broken = t.textFile("broken.png", std::string("\x89PNG\r\n\x1a\n", 8));
    const std::string missing = (t.dir.path() / "missing.png").string();
    HostileRun run{{"--jobs", "2", a, broken, missing, b}, "",
                   a + "\t1\n" + broken + "\terror\n" + missing + "\terror\n" + b + "\t2\n",
                   {}, 1};
    run.streams = streams;
    return run;
}

const HostileInput hostileInputs[] = {
    {"aNulByteInANewlineSeparatedListStopsTheRunBeforeItStarts",
     [](ClassifyTest& t) {
         const std::string a = t.image("a.png", 1), b = t.image("b.png", 2);
         return HostileRun{{"-"}, a + "\n" + nul(b) + "b.png\n", "",
                           {"classify: standard input line 2 holds a NUL byte; -0 reads "
                            "NUL-separated paths"}, 2};
     }},
    {"nulSeparatedPathsAreReadWithMinusZeroNewlinesAndAll",
     [](ClassifyTest& t) {
         const std::string a = t.image("a.png", 1), b = t.image("new\nline.png", 2);
         return HostileRun{{"-0", "-"}, nul(a) + nul(b) + nul(""),
                           a + "\t1\n\\" + t.dir.path().string() + "/new\\nline.png\t2\n", {}, 0};
     }},
    {"carriageReturnsAreNoPartOfStandardInputPaths",
     [](ClassifyTest& t) {
         const std::string a = t.image("a.png", 1), b = t.image("b.png", 2);
         return HostileRun{{"-"}, a + "\r\n\r\n" + b + "\r\n", a + "\t1\n" + b + "\t2\n", {}, 0};
     }},
    {"aFolderAsStandardInputCannotBeRead",
     [](ClassifyTest& t) {
         t.image("a.png", 1);
         return HostileRun{{"-"}, "", "", {"classify: cannot read standard input: Is a directory"},
                           2, t.dir.path().string()};
     }},
    {"aLinkLoopInAFolderCostsThatEntryOnly",
     [](ClassifyTest& t) {
         const std::string a = t.image("set/a.png", 1), c = t.image("set/c.png", 3);
         const std::string loop = (t.dir.path() / "set/b.png").string();
         fs::create_symlink(loop, loop);
         return HostileRun{
             {(t.dir.path() / "set").string()}, "", a + "\t1\n" + c + "\t3\n",
             {"classify: cannot examine " + loop + ": Too many levels of symbolic links"}, 1};
     }},
    {"anUnreadableFolderInAFolderCostsThatFolderOnly",
     [](ClassifyTest& t) {
         const std::string a = t.image("set/a.png", 1), c = t.image("set/c/c.png", 3);
         const std::string locked = t.lockedFolder("set/b");
         return HostileRun{{(t.dir.path() / "set").string()}, "", a + "\t1\n" + c + "\t3\n",
                           {"classify: cannot read folder " + locked + ": Permission denied"},
                           1, "", ClassifyTest::withoutFileAccessOverride()};
     }},
    {"namesWithABackslashATabOrANewlineAreEscapedAsSha256sumDoes",
     [](ClassifyTest& t) {
         const std::string folder = (t.dir.path() / "odd").string();
         t.image("odd/back\\slash.png", 0);
         t.image("odd/new\nline.png", 1);
         t.image("odd/plain.png", 2);
         t.image("odd/tab\tbed.png", 3);
         return HostileRun{{folder}, "",
                           "\\" + folder + "/back\\\\slash.png\t0\n" + "\\" + folder +
                               "/new\\nline.png\t1\n" + folder + "/plain.png\t2\n" + "\\" + folder +
                               "/tab\\tbed.png\t3\n",
                           {}, 0};
     }},
    {"aTruthFileWithAByteOrderMarkKeepsItsFirstEntry",
     [](ClassifyTest& t) {
         const std::string a = t.image("a.png", 1), b = t.image("b.png", 2);
         const std::string truth =
             t.textFile("truth.tsv", "\xEF\xBB\xBF" + a + "\t2\n" + b + "\t2\n");
         return HostileRun{{"--truth", truth, a, b}, "", a + "\t1\n" + b + "\t2\n",
                           {"accuracy 50.00 % (1 of 2 images of known class)"}, 0};
     }},
    {"aTruthFileGivingOneImageTwoClassesNamesBothLines",
     [](ClassifyTest& t) {
         const std::string a = t.image("a.png", 1);
         const std::string dotted = (t.dir.path() / "." / "a.png").string();
         const std::string truth =
             t.textFile("truth.tsv", a + "\t1\n" + a + "\t1\n\n" + dotted + "\t3\n");
         return HostileRun{{"--truth", truth, a}, "", "",
                           {"classify: " + truth + ":1 and " + truth + ":4 give " + dotted +
                            " different classes"},
                           2};
     }},
    {"aFifoNamedAsAnImageReachesNoWorker",
     [](ClassifyTest& t) {
         const std::string pipe = t.fifo("fifo.png");
         return errorBetweenTwoImages(t, {}, pipe,
                                      "classify: not a regular file but a FIFO: " + pipe);
     }},
    {"aLinkToAFifoReachesNoWorker",
     [](ClassifyTest& t) {
         const std::string link = (t.dir.path() / "link.png").string();
         fs::create_symlink(t.fifo("fifo.png"), link);
         return errorBetweenTwoImages(t, {}, link,
                                      "classify: not a regular file but a FIFO: " + link);
     }},
    {"aFifoNamedWithANewlineIsNamedOnOneLine",
     [](ClassifyTest& t) {
         const std::string pipe = t.fifo("fifo\nnamed.png");
         const std::string shown = (t.dir.path() / "fifo\\nnamed.png").string();
         return HostileRun{{pipe}, "", "\\" + shown + "\terror\n",
                           {"classify: not a regular file but a FIFO: " + shown}, 1};
     }},
    {"aRunOfNothingButAFifoEndsWithIt",
     [](ClassifyTest& t) {
         const std::string pipe = t.fifo("fifo.png");
         return HostileRun{{pipe}, "", pipe + "\terror\n",
                           {"classify: not a regular file but a FIFO: " + pipe}, 1};
     }},
    {"aNameLongerThanTheSystemTakesReachesNoWorker",
     [](ClassifyTest& t) {
         const std::string name = (t.dir.path() / (std::string(300, 'n') + ".png")).string();
         return errorBetweenTwoImages(t, {}, name, "classify: File name too long: " + name);
     }},
    {"aDeviceThatNeverEndsReachesNoWorker",
     [](ClassifyTest& t) {
         return errorBetweenTwoImages(
             t, {}, "/dev/zero", "classify: not a regular file but a character device: /dev/zero");
     }},
    {"anImageOverTheTimeLimitStopsItsWorkerAndAFreshOneCarriesOn",
     [](ClassifyTest& t) {
         const std::string endless = (t.dir.path() / "endless.png").string();
         writeEndlessImage(endless);
         // With one worker, b waits behind the endless image in the worker that is stopped.
         return errorBetweenTwoImages(
             t, {"--jobs", "1", "--timeout", "0.5"}, endless,
             "classify: over the time limit of 0.5 s (--timeout), stopped classifying " + endless);
     }},
    {"aDecompressionBombIsAnImageNotClassified",
     [](ClassifyTest& t) {
         const std::string bomb = (t.dir.path() / "bomb.png").string();
         writeDecompressionBomb(bomb);
         HostileRun run = errorBetweenTwoImages(t, {"--max-memory", "256M"}, bomb, "");
         run.needsMemoryLimit = true;
         return run;
     }},
    {"jobsFarBeyondTheCoresAreBoundedAndSaidSo",
     [](ClassifyTest& t) {
         const std::string a = t.image("a.png", 1), b = t.image("b.png", 2);
         return HostileRun{{"--jobs", "100000", a, b}, "", a + "\t1\n" + b + "\t2\n",
                           {"classify: --jobs 100000 is more than 4 per core; using " +
                            std::to_string(4 * usableCores())},
                           0};
     }},
    {"stderrAPipeNobodyReadsChangesNoAnswer",
     [](ClassifyTest& t) {
         return withStreams(t, {Stream::file, Stream::file, Stream::pipeNobodyReads});
     }},
    {"stdinClosedIsStdinEmpty",
     [](ClassifyTest& t) {
         HostileRun run = withStreams(t, {Stream::closed, Stream::file, Stream::file});
         run.arguments.push_back("-");
         return run;
     }},
    {"stdoutClosedLeavesTheWorkersTheirPipes",
     [](ClassifyTest& t) {
         const std::string a = t.image("a.png", 1), b = t.image("b.png", 2);
         HostileRun run{{"--jobs", "2", a, b}, "", "", {"finish init dnn model"}, 0};
         run.streams = {Stream::file, Stream::closed, Stream::file};
         return run;
     }},
    {"anEmptyWeightsPathLoadsANetworkThatNeedsNoWeights",
     [](ClassifyTest& t) {
         // Its scores are the grey levels themselves, so the answer is the first bright pixel:
         // row 14, column 14 for the bottom right quadrant.
         const std::string prototxt = t.textFile(
             "identity.prototxt",
             inputDeclaration() +
                 "layer { name: \"prob\" type: \"Power\" bottom: \"data\" top: \"prob\" }\n");
         const std::string a = t.image("a.png", 3);
         return HostileRun{{"--model", prototxt, "", a}, "", a + "\t406\n", {}, 0};
     }},
};

class HostileInputTest : public ClassifyTest, public ::testing::WithParamInterface<HostileInput> {
};

TEST_P(HostileInputTest, givesItsLinesAndStatus)
{
    const HostileRun expected = GetParam().setUp(*this);
#ifdef __SANITIZE_ADDRESS__
    if (expected.needsMemoryLimit)
        GTEST_SKIP() << "a sanitizer build runs its workers without a memory limit";
#endif
    std::vector<std::string> arguments = expected.arguments;
    if (arguments.front() != "--model")
        arguments.insert(arguments.begin(), {"--model", model.prototxt, model.caffemodel});
    const std::string program = expected.launcher.empty() ? CLASSIFY_BINARY : "/usr/bin/setpriv";
    if (!expected.launcher.empty())
        arguments.insert(arguments.begin(), expected.launcher.begin(), expected.launcher.end());
    const ProgramRun run =
        expected.stdinPath.empty()
            ? runProgram(program, arguments, expected.stdinText, expected.streams)
            : runProgramReading(expected.stdinPath, program, arguments);
    EXPECT_EQ(run.out, expected.out);
    for (const std::string& line : expected.errLines)
        EXPECT_NE(("\n" + run.err).find("\n" + line + "\n"), std::string::npos)
            << "no line " << line << " in\n" << run.err;
    EXPECT_EQ(run.exitStatus, expected.exitStatus) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Classify, HostileInputTest, ::testing::ValuesIn(hostileInputs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClassifyTest, itsOwnOutputServesAsTruthWhateverTheNames)
{
    const std::string folder = (dir.path() / "odd").string();
    image("odd/back\\slash.png", 0);
    image("odd/new\nline.png", 1);
    image("odd/\\leading.png", 2);
    image("odd/tab\tbed.png", 3);
    const ProgramRun first = classify({folder});
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    const ProgramRun second = classify({"--truth", textFile("truth.tsv", first.out), folder});
    EXPECT_EQ(second.out, first.out);
    EXPECT_NE(second.err.find("accuracy 100.00 % (4 of 4 images of known class)"),
              std::string::npos)
        << second.err;
}

// The lines a terminal shows for text holding the few controls classify writes: carriage
// return, newline, and erase to the end of the line.
std::vector<std::string> screenLines(const std::string& written)
{
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (std::size_t i = 0; i < written.size(); ++i) {
        std::string& line = lines.back();
        if (written[i] == '\r') {
            column = 0;
        } else if (written[i] == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (written.compare(i, 3, "\033[K") == 0) {
            line.resize(column);
            i += 2;
        } else {
            if (column < line.size())
                line[column] = written[i];
            else
                line += written[i];
            ++column;
        }
    }
    return lines;
}

TEST_F(ClassifyTest, resultLinesOnTheTerminalOfTheProgressBarStayWhole)
{
    // Large images, slow to decode, make the run long enough for the bar to show.
    const std::string big =
        dir.writeImage("big.png", imageBrightIn({4000, 4000}, {2000, 0, 2000, 2000}));
    const std::vector<std::string> images(30, big);
    std::vector<std::string> arguments{"--model", model.prototxt, model.caffemodel, "--jobs", "1"};
    arguments.insert(arguments.end(), images.begin(), images.end());
    const ProgramRun run = runOnTerminal(CLASSIFY_BINARY, arguments);
    ASSERT_NE(run.out.find("\r[#"), std::string::npos) << "the bar never showed:\n" << run.out;
    const std::vector<std::string> lines = screenLines(run.out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), big + "\t1"), 30) << run.out;
    for (const std::string& line : lines)
        EXPECT_TRUE(line.find(big) == std::string::npos || line == big + "\t1") << line;
    EXPECT_EQ(run.exitStatus, 0);
}

std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string stat = readFile(entry.path() / "stat");
        // pid (name) state ppid ...: the name may hold spaces, so read from its closing ')'.
        const std::size_t nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(nameEnd + 1));
        char state = 0;
        pid_t ppid = 0;
        if (fields >> state >> ppid && ppid == parent && state != 'Z')
            children.push_back(std::stoi(entry.path().filename().string()));
    }
    return children;
}

bool isRunning(pid_t pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t nameEnd = stat.rfind(')');
    return nameEnd != std::string::npos && stat.substr(nameEnd + 2, 1) != "Z";
}

// Polls, so that the test takes only as long as the processes do.
template <typename Condition>
bool becomesTrue(Condition condition, std::chrono::seconds limit)
{
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST_F(ClassifyTest, workersEndWithClassifyWhateverSignalEndsIt)
{
    const std::string first = (dir.path() / "first.png").string(),
                      second = (dir.path() / "second.png").string();
    writeEndlessImage(first);
    writeEndlessImage(second);
    for (const int signal : {SIGTERM, SIGKILL}) {
        StartedProgram classify("/dev/null", CLASSIFY_BINARY,
                                {"--model", model.prototxt, model.caffemodel, "--jobs", "2",
                                 first, second});
        std::vector<pid_t> workers;
        ASSERT_TRUE(becomesTrue(
            [&] { return (workers = childrenOf(classify.pid())).size() == 2; },
            std::chrono::seconds(20)));
        kill(classify.pid(), signal);
        classify.wait();
        const bool allEnded = becomesTrue(
            [&] { return std::none_of(workers.begin(), workers.end(), isRunning); },
            std::chrono::seconds(20));
        EXPECT_TRUE(allEnded) << strsignal(signal);
        for (const pid_t worker : workers)
            if (isRunning(worker))
                kill(worker, SIGKILL);
    }
}

std::vector<std::string> withModel(const ModelFiles& model, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"--model", model.prototxt, model.caffemodel});
    return arguments;
}

bool holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(ClassifyTest, pathsTooLongForTheSystemReachNoWorkerNorStallTheTimeLimit)
{
    // Queued behind an image that never ends, four such paths once filled the worker's pipe and
    // held classify in a write, where no time limit was looked at.
    const std::string endless = (dir.path() / "endless.png").string();
    writeEndlessImage(endless);
    const std::string tooLong(30000, 'x');
    std::string list = endless + "\n", out = endless + "\terror\n";
    for (int i = 0; i < 4; ++i) {
        list += tooLong + "\n";
        out += tooLong + "\terror\n";
    }
    StartedProgram classify(textFile("list", list), CLASSIFY_BINARY,
                            withModel(model, {"--jobs", "1", "--timeout", "1", "-"}));
    const ProgramRun run = classify.waitAtMost(std::chrono::seconds(30));
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(countOf(run.err, "classify: File name too long: " + tooLong + "\n"), 4u) << run.err;
    EXPECT_TRUE(holds(run.err, "classify: over the time limit of 1 s (--timeout), stopped "
                               "classifying " + endless + "\n")) << run.err;
    EXPECT_EQ(run.exitStatus, 1);
}

TEST_F(ClassifyTest, timeSpentStoppedDoesNotCountTowardTheTimeLimit)
{
    const std::string slow = (dir.path() / "slow.png").string();
    writeSlowImage(slow, 1);
    const std::string a = image("a.png", 1);
    StartedProgram classify("/dev/null", CLASSIFY_BINARY,
                            withModel(model, {"--jobs", "1", "--timeout", "8", slow, a}));
    // The worker begins the slow image (about 1.4 s alone, several on a loaded machine) as soon as
    // the model is loaded; the whole job is stopped on it for longer than the time limit, as by
    // Ctrl-Z or a suspended batch job.
    ASSERT_TRUE(becomesTrue([&] { return holds(classify.errSoFar(), "finish init dnn model"); },
                            std::chrono::seconds(20)));
    kill(-classify.pid(), SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(9));
    kill(-classify.pid(), SIGCONT);
    const ProgramRun run = classify.waitAtMost(std::chrono::seconds(60));
    EXPECT_FALSE(holds(run.out, "\terror")) << run.out << run.err;
    EXPECT_TRUE(holds(run.out, a + "\t1\n")) << run.out;
    EXPECT_EQ(run.exitStatus, 0) << run.err;
}

TEST_F(ClassifyTest, timeSpentBlockedWritingTheResultsDoesNotCountTowardTheTimeLimit)
{
    // Lines long enough to fill a pipe's 64 KiB many times over, read by a reader that pauses for
    // 4 s first, as a pager does: classify waits in its write meanwhile, while its workers
    // answer the paths they hold. The bundled model takes long enough on an image that each
    // answer comes on its own.
    const std::string a = image(std::string(200, 'a') + ".png", 1);
    std::string list;
    for (int i = 0; i < 2000; ++i)
        list += a + "\n";
    const std::string run = "{ \"$0\" \"$@\" <" + textFile("list", list) +
                            "; echo \"status $?\" >&2; } | { sleep 4; cat; }";
    const ProgramRun paused = runProgram(
        "/bin/sh", {"-c", run, CLASSIFY_BINARY, "--jobs", "4", "--timeout", "1", "-"});
    EXPECT_EQ(countOf(paused.out, "\terror\n"), 0u) << paused.err;
    EXPECT_EQ(countOf(paused.out, "\n"), 2000u) << paused.err;
    EXPECT_FALSE(holds(paused.err, "over the time limit")) << paused.err;
    EXPECT_TRUE(holds(paused.err, "status 0\n")) << paused.err;
}

TEST_F(ClassifyTest, everyAnswerComesFromTheModelAsItWasWhenTheRunStarted)
{
    const ModelFiles fixed = writeNet(dir.path(), "fixed", fixedScoresNet({0, 0, 1}));
    const std::string endless = (dir.path() / "endless.png").string();
    writeEndlessImage(endless);
    const std::string a = image("a.png", 1), b = image("b.png", 2);
    StartedProgram classify("/dev/null", CLASSIFY_BINARY,
                            withModel(fixed, {"--jobs", "1", "--timeout", "1", a, endless, b}));
    ASSERT_TRUE(becomesTrue([&] { return classify.outSoFar() == a + "\t2\n"; },
                            std::chrono::seconds(20)));
    // As a training job saves its next epoch: the worker that takes over from the one stopped on
    // the endless image starts after this.
    writeNet(dir.path(), "fixed", fixedScoresNet({1, 0, 0}));
    const ProgramRun run = classify.waitAtMost(std::chrono::seconds(60));
    EXPECT_EQ(run.out, a + "\t2\n" + endless + "\terror\n" + b + "\t2\n") << run.err;
    EXPECT_EQ(run.exitStatus, 1);
}

TEST_F(ClassifyTest, aReportShowsEachImageAsItWasWhenClassified)
{
    // Its name gives class 3 and its answer is 1: a mistake, which the report pictures.
    const std::string mistaken = image("3-mistaken.png", 1);
    const std::string endless = (dir.path() / "endless.png").string();
    writeEndlessImage(endless);
    const std::string report = (dir.path() / "report.html").string();
    StartedProgram classify(
        "/dev/null", CLASSIFY_BINARY,
        withModel(model, {"--jobs", "1", "--timeout", "1", "--report", report, mistaken, endless}));
    ASSERT_TRUE(becomesTrue([&] { return holds(classify.outSoFar(), mistaken + "\t1\n"); },
                            std::chrono::seconds(20)));
    fs::remove(mistaken);  // the picture was made with the answer: no second reading
    const ProgramRun run = classify.waitAtMost(std::chrono::seconds(60));
    const std::string page = readFile(report);
    EXPECT_TRUE(holds(page, "<img src=\"data:image/png;base64,")) << run.err;
    EXPECT_FALSE(holds(page, "<span class=\"unreadable\">"));
    EXPECT_EQ(run.exitStatus, 1) << run.err;
}

TEST_F(ClassifyTest, aModelThatDoesNotLoadWithinTheMemoryLimitSaysWhichLimitToRaise)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "a sanitizer build runs its workers without a memory limit";
#endif
    // 4000 classes of 784 weights: 12 MB of weights to read.
    const ModelFiles big =
        writeNet(dir.path(), "big",
                 fullyConnectedNet(cv::Mat::zeros(4000, 784, CV_32F), std::vector<float>(4000)));
    const std::string a = image("a.png", 1);
    const ProgramRun tooLittle =
        runProgram(CLASSIFY_BINARY, withModel(big, {"--max-memory", "4M", a}));
    EXPECT_EQ(tooLittle.out, "");
    EXPECT_TRUE(holds(tooLittle.err, "classify: the model does not load within the 4M that each "
                                     "worker may allocate (--max-memory;"))
        << tooLittle.err;
    EXPECT_EQ(tooLittle.exitStatus, 2);
    const ProgramRun enough =
        runProgram(CLASSIFY_BINARY, withModel(big, {"--max-memory", "256M", a}));
    EXPECT_EQ(enough.out, a + "\t0\n") << enough.err;
    EXPECT_EQ(enough.exitStatus, 0);
}

// Forty thousand layers, which take the library over a second to load.
std::string slowToLoadPrototxt(const ClassifyTest& t)
{
    std::string layers = inputDeclaration(), bottom = "data";
    for (int k = 0; k < 40000; ++k) {
        const std::string top = "p" + std::to_string(k);
        layers += "layer { name: \"" + top + "\" type: \"Power\" bottom: \"" + bottom +
                  "\" top: \"" + top + "\" }\n";
        bottom = top;
    }
    layers += "layer { name: \"prob\" type: \"Power\" bottom: \"" + bottom + "\" top: \"prob\" }\n";
    return t.textFile("deep.prototxt", layers);
}

TEST_F(ClassifyTest, aModelLoadOverTheTimeLimitEndsTheRun)
{
    const std::string prototxt = slowToLoadPrototxt(*this);
    StartedProgram classify("/dev/null", CLASSIFY_BINARY,
                            withModel({prototxt, ""}, {"--timeout", "0.2", image("a.png", 1)}));
    const ProgramRun run = classify.waitAtMost(std::chrono::seconds(60));
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(holds(run.err, "classify: over the time limit of 0.2 s (--timeout), stopped a "
                               "worker loading the model\n")) << run.err;
    EXPECT_EQ(run.exitStatus, 2);
}

TEST_F(ClassifyTest, aWorkerThatDiesLoadingTheModelSaysHowItEnded)
{
    const std::string prototxt = slowToLoadPrototxt(*this);
    StartedProgram classify("/dev/null", CLASSIFY_BINARY,
                            withModel({prototxt, ""}, {"--jobs", "1", image("a.png", 1)}));
    std::vector<pid_t> workers;
    ASSERT_TRUE(becomesTrue([&] { return !(workers = childrenOf(classify.pid())).empty(); },
                            std::chrono::seconds(20)));
    kill(workers.front(), SIGSEGV);
    const ProgramRun run = classify.waitAtMost(std::chrono::seconds(60));
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(holds(run.err, "classify: cannot load the model " + prototxt + " : the worker "
                               "loading it ended, killed by signal 11 (Segmentation fault)\n"))
        << run.err;
    EXPECT_EQ(run.exitStatus, 2);
}

// A memory cgroup of the test's own, with a limit, for the processes the shell words it gives
// start: root alone may make one. Removed, once its processes are gone, when it goes.
class MemoryCgroup {
public:
    MemoryCgroup(const std::string& name, const std::string& limit)
    {
        const bool v2 = fs::exists("/sys/fs/cgroup/cgroup.controllers");
        folder_ = (v2 ? fs::path("/sys/fs/cgroup") : fs::path("/sys/fs/cgroup/memory")) / name;
        std::error_code refused;
        if (!fs::create_directory(folder_, refused) || refused)
            return;
        made_ = true;
        std::ofstream(folder_ / (v2 ? "memory.max" : "memory.limit_in_bytes")) << limit;
    }
    ~MemoryCgroup()
    {
        if (made_)
            rmdir(folder_.c_str());
    }
    MemoryCgroup(const MemoryCgroup&) = delete;
    MemoryCgroup& operator=(const MemoryCgroup&) = delete;

    bool made() const { return made_; }
    // Shell words that move the shell into the group before it runs the rest.
    std::string enter() const { return "echo $$ >" + (folder_ / "cgroup.procs").string(); }

private:
    fs::path folder_;
    bool made_ = false;
};

TEST_F(ClassifyTest, aWorkerTheOutOfMemoryKillerEndsSaysWhichLimitRanOut)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "a sanitizer build reserves more than the group allows";
#endif
    const MemoryCgroup group("classifyTest" + std::to_string(getpid()), "300M");
    if (!group.made())
        GTEST_SKIP() << "no memory cgroup can be made here (root alone may)";
    // Read, the bomb takes 3 GB; --max-memory lets the worker try, the group stops it.
    const std::string bomb = (dir.path() / "bomb.png").string();
    writeDecompressionBomb(bomb);
    const std::string a = image("a.png", 1);
    std::vector<std::string> arguments{"-c", group.enter() + " && exec \"$0\" \"$@\"",
                                       CLASSIFY_BINARY};
    for (const std::string& word : withModel(model, {"--max-memory", "8G", "--jobs", "1", bomb, a}))
        arguments.push_back(word);
    const ProgramRun run = runProgram("/bin/sh", arguments);
    EXPECT_EQ(run.out, bomb + "\terror\n" + a + "\t1\n") << run.err;
    EXPECT_TRUE(holds(run.err, "classify: a worker stopped while classifying " + bomb +
                               ": killed by signal 9 (Killed) from the kernel's out-of-memory "
                               "killer, at the 300M limit of memory cgroup /classifyTest"))
        << run.err;
    EXPECT_EQ(run.exitStatus, 1);
}

TEST_F(ClassifyTest, tooFewFileDescriptorsForAllWorkersGiveFewerWorkersAndSaySo)
{
    // About 24 in all, as with "ulimit -n 24" in a shell that holds only 0, 1 and 2.
    const std::string fewFiles =
        "ulimit -n $(( $(ls /proc/$$/fd | wc -l) + 21 )) && exec \"$0\" \"$@\"";
    std::vector<std::string> arguments{"-c", fewFiles, CLASSIFY_BINARY, "--model", model.prototxt,
                                       model.caffemodel, "--jobs", "12"};
    std::string out;
    for (int k = 0; k < 12; ++k) {
        arguments.push_back(image("image" + std::to_string(k) + ".png", k % 4));
        out += arguments.back() + "\t" + std::to_string(k % 4) + "\n";
    }
    const ProgramRun run = runProgram("/bin/sh", arguments);
    EXPECT_EQ(run.out, out) << run.err;
    EXPECT_TRUE(holds(run.err, " workers of the 12 wanted, as no more can start: cannot make a "
                               "pipe to a worker: Too many open files\n")) << run.err;
    EXPECT_EQ(run.exitStatus, 0) << run.err;
}

TEST_F(ClassifyTest, diagnosticsOnTheTerminalOfTheProgressBarStartLinesOfTheirOwn)
{
    // As in the test of result lines: the run is long enough for the bar to show. Among the large
    // images, FIFOs that classify names and broken PNGs that the library's decoder names.
    const std::string big =
        dir.writeImage("big.png", imageBrightIn({4000, 4000}, {2000, 0, 2000, 2000}));
    const std::string broken = textFile("broken.png", readFile(big).substr(0, 300));
    std::vector<std::string> arguments{"--model", model.prototxt, model.caffemodel, "--jobs", "1"};
    for (int k = 0; k < 30; ++k) {
        arguments.push_back(big);
        if (k >= 10)
            arguments.push_back(k % 2 ? fifo("fifo" + std::to_string(k) + ".png") : broken);
    }
    const ProgramRun run = runOnTerminal(CLASSIFY_BINARY, arguments);
    ASSERT_TRUE(holds(run.out, "\r[#")) << "the bar never showed:\n" << run.out;
    std::size_t diagnostics = 0;
    for (const std::string& line : screenLines(run.out))
        if (holds(line, "classify: not a regular file") || holds(line, "libpng error")) {
            ++diagnostics;
            EXPECT_TRUE(line.rfind("classify: ", 0) == 0 || line.rfind("libpng error", 0) == 0)
                << line;
        }
    EXPECT_EQ(diagnostics, 20u) << run.out;
}

TEST_F(ClassifyTest, diagnosticsOfWorkersWritingAtOnceStayWholeLines)
{
    // libpng writes its warning of an ancillary chunk's bad checksum, then the newline, in two
    // writes: four workers warning at once spliced them when they shared one pipe.
    std::vector<std::uint8_t> png;
    cv::imencode(".png", brightQuadrant(1), png);
    std::string badText = pngChunk("tEXt", std::string("key\0value", 9));
    badText.back() ^= 1;
    const std::string warned =
        textFile("warned.png", withChunkAfterHeader(std::string(png.begin(), png.end()), badText));
    std::string list;
    for (int i = 0; i < 400; ++i)
        list += warned + "\n";
    const ProgramRun run = classify({"--jobs", "4", "-"}, list);
    EXPECT_EQ(countOf(run.out, warned + "\t1\n"), 400u);
    std::istringstream lines(run.err);
    std::size_t warnings = 0;
    for (std::string line; std::getline(lines, line);) {
        warnings += line == "libpng warning: tEXt: CRC error";
        EXPECT_TRUE(line == "libpng warning: tEXt: CRC error" || line == "finish init dnn model" ||
                    line.rfind("400 images, 0 failures, ", 0) == 0)
            << line;
    }
    EXPECT_EQ(warnings, 400u);
}

TEST(ClassifyVersion, printsTheProjectVersion)
{
    const ProgramRun run = runProgram(CLASSIFY_BINARY, {"--version"});
    EXPECT_EQ(run.out, CLASSIFY_VERSION "\n");
    EXPECT_EQ(run.exitStatus, 0);
}

}  // namespace
