// The workers, through the built program: crashes, time limits, memory limits, signals, the
// model as loaded, and their diagnostics.

#include "caffeNet.hpp"
#include "pngFile.hpp"
#include "tests/classifyFixture.hpp"
#include "tests/hostileImages.hpp"
#include "tests/runProgram.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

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

}  // namespace
