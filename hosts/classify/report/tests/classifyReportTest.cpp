// The report of a run, through the built program: the files it may replace, what it pictures.

#include "scratch.hpp"
#include "tests/classifyFixture.hpp"
#include "tests/hostileImages.hpp"
#include "tests/runProgram.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Names each input of a run in turn as its report, and expects a refusal with status 2, nothing on
// standard output, and the file's content unchanged. Links and other spellings are among the cases
// because comparing the paths as text would miss them.
TEST_F(ClassifyTest, aReportIsNeverWrittenOverAFileOfTheRun)
{
    const std::string a = image("a.png", 1);
    const std::string truth = textFile("truth.tsv", a + "\t1\n");
    const std::string labels = textFile("labels.txt", "nw\nne\nsw\nse\n");
    const std::string linkToTruth = (dir.path() / "link.html").string();
    fs::create_symlink(truth, linkToTruth);
    const std::string hardLinkToA = (dir.path() / "hard.html").string();
    fs::create_hard_link(a, hardLinkToA);
    // Joining paths does not resolve the "..", so this stays a different string for the same file.
    // The folder sub must exist for the system to follow it, hence the next step.
    const std::string spelledOtherwise = (dir.path() / "sub" / ".." / "a.png").string();
    fs::create_directory(dir.path() / "sub");
    // This file is never created, so there is no existing file to compare the report with: the
    // refusal has to come from the path alone.
    const std::string missing = (dir.path() / "missing.png").string();
    const std::vector<std::string> run = {"--truth", truth, "--labels", labels, a};
    // The expected message names the input as the run was given it, not as the report spelled it.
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
        // Read before the run, to be compared with the content after it.
        const std::string before = readFile(c.report);
        const ProgramRun refused = classify(arguments);
        EXPECT_EQ(refused.exitStatus, 2) << c.report;
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, "classify: the report " + c.report + " would overwrite " + c.said + "\n");
        EXPECT_EQ(readFile(c.report), before) << c.report;
    }

    // The list of paths, redirected to standard input.
    const std::string list = textFile("list.txt", a + "\n");
    // The program gets the list only as its standard input, so the message can name it just as
    // /dev/stdin, though the report was given by its real path.
    const ProgramRun refused = runProgramReading(
        list, CLASSIFY_BINARY, {"--model", model.prototxt, model.caffemodel, "-", "--report", list});
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(refused.err, "classify: the report " + list +
                               " would overwrite the path list on standard input /dev/stdin\n");
    EXPECT_EQ(readFile(list), a + "\n");
}

TEST_F(ClassifyTest, aReportShowsEachImageAsItWasWhenClassified)
{
    // Its name gives class 3 and its answer is 1: a mistake, which the report pictures.
    const std::string mistaken = image("3-mistaken.png", 1);
    // With a single job and a timeout of one second, this second image is there to keep the run
    // going after the first is answered, leaving time to remove the first file before the report
    // is written.
    const std::string endless = (dir.path() / "endless.png").string();
    writeEndlessImage(endless);
    const std::string report = (dir.path() / "report.html").string();
    StartedProgram classify(
        "/dev/null", CLASSIFY_BINARY,
        withModel(model, {"--jobs", "1", "--timeout", "1", "--report", report, mistaken, endless}));
    // The printed line shows that the first image has been answered; removing it sooner could make
    // it fail instead. The 20 seconds are a limit, not a fixed wait.
    ASSERT_TRUE(becomesTrue([&] { return holds(classify.outSoFar(), mistaken + "\t1\n"); },
                            std::chrono::seconds(20)));
    fs::remove(mistaken);  // the picture was made with the answer: no second reading
    const ProgramRun run = classify.waitAtMost(std::chrono::seconds(60));
    const std::string page = readFile(report);
    EXPECT_TRUE(holds(page, "<img src=\"data:image/png;base64,")) << run.err;
    // These words take the place of a missing picture, so they would appear if the picture were
    // sought only when the page is written.
    EXPECT_FALSE(holds(page, "<span class=\"unreadable\">"));
    EXPECT_EQ(run.exitStatus, 1) << run.err;
}

}  // namespace
