// Drives the built classify program on small networks whose answers are known.

#include "caffeNet.hpp"
#include "hostileImages.hpp"
#include "runProgram.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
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
protected:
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

    std::vector<std::string> withModel(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), {"--model", model.prototxt, model.caffemodel});
        return arguments;
    }

    ProgramRun classify(const std::vector<std::string>& arguments,
                        const std::string& stdinText = "", const Streams& streams = {}) const
    {
        return runProgram(CLASSIFY_BINARY, withModel(arguments), stdinText, streams);
    }

    ScratchDir dir;
    ModelFiles model = writeNet(dir.path(), "quadrants", regionGridNet(2, 2));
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
        EXPECT_NE(run.err.find("classify: a worker stopped while classifying " + killer + "\n"),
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

TEST_F(ClassifyTest, theConfusionMatrixHoldsOnlyTheClassesThatOccurHoweverLarge)
{
    const std::string a = image("a.png", 1), b = image("b.png", 3);
    const std::string broken = textFile("broken.png", "broken");
    const std::string truth =
        textFile("truth.txt", a + "\t2000000000\n" + b + "\t2147483647\n" + broken + "\t3\n");
    const ProgramRun run = classify({"--truth", truth, a, b, broken});
    EXPECT_EQ(run.exitStatus, 1);
    const std::string scores = "accuracy 0.00 % (0 of 3 images of known class)\n"
                               "confusion matrix (rows: true class, columns: answer)\n"
                               "                     1          3 2000000000 2147483647      error\n"
                               "          1          0          0          0          0          0\n"
                               "          3          0          0          0          0          1\n"
                               " 2000000000          1          0          0          0          0\n"
                               " 2147483647          0          1          0          0          0\n";
    EXPECT_NE(run.err.find(scores), std::string::npos) << run.err;
}

TEST_F(ClassifyTest, noKnownTrueClassMeansNoAccuracy)
{
    const ProgramRun run = classify({image("a.png", 1)});
    EXPECT_EQ(run.err.find("accuracy"), std::string::npos) << run.err;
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
    const std::string missing = (dir.path() / "missing").string();
    const std::string folder = dir.path().string();
    const std::string tooLong = (dir.path() / std::string(5000, 'x')).string();
    const std::string pipe = fifo("fifo");
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        // No reader: opening it would block for ever.
        {{"--model", pipe, model.caffemodel, a},
         "classify: cannot read the network description " + pipe + "\n"},
        {{"--model", model.prototxt, pipe, a},
         "classify: cannot read the network weights " + pipe + "\n"},
        {{"--timeout", "0", a}, "classify: --timeout: must be more than 0 (see classify --help)\n"},
        {{"--max-memory", "0", a},
         "classify: --max-memory: must be more than 0 (see classify --help)\n"},
        {{"--model", missing, model.caffemodel, a},
         "classify: cannot read the network description " + missing + "\n"},
        {{"--model", model.prototxt, folder, a},
         "classify: cannot read the network weights " + folder + "\n"},
        {{"--labels", missing, a}, "classify: cannot read the labels file " + missing + "\n"},
        {{"--labels", folder, a}, "classify: cannot read the labels file " + folder + "\n"},
        {{"--model", tooLong, model.caffemodel, a},
         "classify: cannot read the network description " + tooLong + "\n"},
        {{"--truth", tooLong, a}, "classify: cannot read the truth file " + tooLong + "\n"},
        {{"--truth", malformed, a}, "classify: " + malformed + ":1: expected path<TAB>class\n"},
        {{"--frobnicate", a},
         "classify: The following argument was not expected: --frobnicate (see classify --help)\n"},
        {{"--jobs", "0", a}, "classify: --jobs: must be at least 1\n"},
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

// Each image is an error with classify's line saying why, and the images after it are still
// classified, by a fresh worker where one had to be stopped.
TEST_F(ClassifyTest, hostileImagesAreErrorsAndTheRunGoesOn)
{
    const std::string a = image("a.png", 1), b = image("b.png", 2);
    const std::string pipe = fifo("fifo.png");
    const std::string linkToPipe = (dir.path() / "link.png").string();
    fs::create_symlink(pipe, linkToPipe);
    const std::string endless = (dir.path() / "endless.png").string();
    writeEndlessImage(endless);
    const std::string bomb = (dir.path() / "bomb.png").string();
    writeDecompressionBomb(bomb);
    const struct {
        std::vector<std::string> options;
        std::string hostile;
        std::string errLine;
        bool needsMemoryLimit;
    } cases[] = {
        {{}, pipe, "classify: not a regular file but a FIFO: " + pipe + "\n", false},
        {{}, linkToPipe, "classify: not a regular file but a FIFO: " + linkToPipe + "\n", false},
        {{}, "/dev/zero", "classify: not a regular file but a character device: /dev/zero\n",
         false},
        // With one worker, b waits behind the endless image in the worker that is stopped.
        {{"--jobs", "1", "--timeout", "0.5"},
         endless,
         "classify: over the time limit of 0.5 s (--timeout), stopped classifying " + endless +
             "\n",
         false},
        {{"--max-memory", "256M"}, bomb, "3 images, 1 failures, ", true},
    };
    for (const auto& c : cases) {
#ifdef __SANITIZE_ADDRESS__
        if (c.needsMemoryLimit) {
            std::cout << "skipped " << c.hostile
                      << ": a sanitizer build runs its workers without a memory limit\n";
            continue;
        }
#endif
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {a, c.hostile, b});
        const ProgramRun run = classify(arguments);
        EXPECT_EQ(run.out, a + "\t1\n" + c.hostile + "\terror\n" + b + "\t2\n") << c.hostile;
        EXPECT_EQ(run.exitStatus, 1) << c.hostile;
        EXPECT_NE(run.err.find(c.errLine), std::string::npos) << run.err;
    }
}

TEST_F(ClassifyTest, jobsFarBeyondTheCoresAreBoundedAndSaidSo)
{
    cpu_set_t cores;
    ASSERT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
    const std::string a = image("a.png", 1), b = image("b.png", 2);
    const ProgramRun run = classify({"--jobs", "100000", a, b});
    EXPECT_EQ(run.out, a + "\t1\n" + b + "\t2\n");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.err.find("classify: --jobs 100000 is more than 4 per core; using " +
                           std::to_string(4 * CPU_COUNT(&cores)) + "\n"),
              std::string::npos)
        << run.err;
}

// Whether diagnostics can be written, and whether a stream was left closed, changes no answer:
// the broken image and the missing one make diagnostics, the others give the library's notice.
TEST_F(ClassifyTest, answersDoNotDependOnTheStandardStreams)
{
    const std::string a = image("a.png", 1), b = image("b.png", 2);
    const std::string broken = textFile("broken.png", std::string("\x89PNG\r\n\x1a\n", 8));
    const std::string missing = (dir.path() / "missing.png").string();
    const std::string lines =
        a + "\t1\n" + broken + "\terror\n" + missing + "\terror\n" + b + "\t2\n";
    const struct {
        const char* name;
        Streams streams;
        std::string out;  // what must reach stdout, when it is a file
        std::string errPart;
    } cases[] = {
        {"stderr a pipe nobody reads", {Stream::file, Stream::file, Stream::pipeNobodyReads},
         lines, ""},
        {"stderr closed", {Stream::file, Stream::file, Stream::closed}, lines, ""},
        {"stdout closed", {Stream::file, Stream::closed, Stream::file}, "",
         "4 images, 2 failures, "},
        {"stdin closed", {Stream::closed, Stream::file, Stream::file}, lines,
         "4 images, 2 failures, "},
    };
    for (const auto& c : cases) {
        for (const char* jobs : {"1", "3"}) {
            const ProgramRun run = classify({"--jobs", jobs, a, broken, missing, b}, "", c.streams);
            EXPECT_EQ(run.out, c.out) << c.name << ", --jobs " << jobs;
            EXPECT_EQ(run.exitStatus, 1) << c.name << ", --jobs " << jobs;
            EXPECT_NE(run.err.find(c.errPart), std::string::npos) << c.name << ": " << run.err;
            EXPECT_EQ(run.err.find("worker"), std::string::npos) << c.name << ": " << run.err;
        }
    }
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
        StartedProgram classify(CLASSIFY_BINARY,
                                withModel({"--jobs", "2", first, second}), "",
                                {});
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

TEST(ClassifyVersion, printsTheProjectVersion)
{
    const ProgramRun run = runProgram(CLASSIFY_BINARY, {"--version"});
    EXPECT_EQ(run.out, CLASSIFY_VERSION "\n");
    EXPECT_EQ(run.exitStatus, 0);
}

}  // namespace
