// Drives the built classify program where its names and files meet hostile ones: the report's
// file, labels, paths that are empty or hold control characters.

#include "caffeNet.hpp"
#include "scratch.hpp"
#include "tests/runProgram.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

class NamesAndReportFiles : public ::testing::Test {
protected:
    std::string image(const std::string& name) const
    {
        return dir.writeImage(name, imageBrightIn({28, 28}, {14, 0, 14, 14}));  // class 1
    }

    std::string textFile(const std::string& name, const std::string& content) const
    {
        writeFile(dir.path() / name, content);
        return (dir.path() / name).string();
    }

    // A FIFO nobody writes to or reads from.
    std::string fifo(const std::string& name) const
    {
        mkfifo((dir.path() / name).c_str(), 0600);
        return (dir.path() / name).string();
    }

    std::vector<std::string> withModel(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), {"--model", model.prototxt, model.caffemodel});
        return arguments;
    }

    // Ended after 30 s (status 124) rather than hang the suite where classify would block.
    ProgramRun classify(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> words{"-k", "5", "30", CLASSIFY_BINARY};
        for (const std::string& argument : withModel(arguments))
            words.push_back(argument);
        return runProgram("/usr/bin/timeout", words);
    }

    // classify run by a shell as `classify ARGUMENTS REDIRECTION`, after the shell's command.
    ProgramRun classifyInShell(const std::string& shellCommand, const std::vector<std::string>& arguments,
                               const std::string& redirection = "") const
    {
        std::vector<std::string> words{"-c", shellCommand + "; exec timeout -k 5 30 \"$@\" " + redirection,
                                       "sh", CLASSIFY_BINARY};
        for (const std::string& argument : withModel(arguments))
            words.push_back(argument);
        return runProgram("/bin/sh", words);
    }

    ScratchDir dir;
    ModelFiles model = writeNet(dir.path(), "quadrants", regionGridNet(2, 2));
};

std::string socketFile(const fs::path& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    close(fd);
    return path.string();
}

TEST_F(NamesAndReportFiles, aReportFileThatIsNoRegularFileOrALabelWithATabIsRefusedBeforeAnyWork)
{
    const std::string a = image("a.png");
    const std::string pipe = fifo("report.html");
    const std::string linkToPipe = (dir.path() / "link.html").string();
    fs::create_symlink(pipe, linkToPipe);
    const std::string folder = (dir.path() / "folder.html").string();
    fs::create_directory(folder);
    const std::string socket = socketFile(dir.path() / "socket.html");
    const std::string tabbed = textFile("labels.txt", "nw\nn\te\nsw\nse\n");
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        // Opened to write, a FIFO nobody reads blocks the run once its images are classified.
        {{"--report", pipe, a}, "cannot write the report " + pipe + ": not a regular file but a FIFO"},
        {{"--report", linkToPipe, a}, "cannot write the report " + linkToPipe + ": not a regular file but a FIFO"},
        {{"--report", "/dev/null", a}, "cannot write the report /dev/null: not a regular file but a character device"},
        {{"--report", folder, a}, "cannot write the report " + folder + ": not a regular file but a directory"},
        {{"--report", socket, a}, "cannot write the report " + socket + ": not a regular file but a socket"},
        // It would split the label column and shift those of --top after it.
        {{"--labels", tabbed, "--top", "2", a}, tabbed + ":2: a label holds a tab"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = classify(c.arguments);
        EXPECT_EQ(run.exitStatus, 2) << c.message;
        EXPECT_EQ(run.err, "classify: " + c.message + "\n");
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(NamesAndReportFiles, aReportFileThatStandardOutputOrErrorWritesToIsRefused)
{
    const std::string a = image("a.png");
    const std::string report = (dir.path() / "out.html").string();
    const std::string toStdout = "classify: the report " + report + " would replace the results on standard output\n";
    const std::string toStderr = "classify: the report " + report + " would replace the messages on standard error\n";
    const struct {
        std::string redirection;
        std::string err;     // what reached stderr
        std::string report;  // what the report's file holds after the run
    } cases[] = {
        {">" + report, toStdout, ""},
        {">>" + report, toStdout, ""},
        {"2>" + report, "", toStderr},
    };
    for (const auto& c : cases) {
        fs::remove(report);
        const ProgramRun run = classifyInShell(":", {"--report", report, a}, c.redirection);
        EXPECT_EQ(run.exitStatus, 2) << c.redirection;
        EXPECT_EQ(run.err, c.err) << c.redirection;
        EXPECT_EQ(readFile(report), c.report) << c.redirection;
    }
}

TEST_F(NamesAndReportFiles, theReportReplacesTheFileItNamesOnlyOnceWhole)
{
    // Answered 1 but named as 0s: each is pictured in the page, which outgrows the model files.
    fs::create_directory(dir.path() / "zeros");
    for (int i = 0; i < 40; ++i)
        image("zeros/0-" + std::to_string(i) + ".png");
    const std::string a = (dir.path() / "zeros").string();
    const fs::path reports = dir.path() / "reports";
    fs::create_directory(reports);
    const std::string previous = textFile("reports/kept.html", "the report of yesterday\n");
    // Named through a link, which the page replaces, as mv would, leaving the file it led to.
    const std::string link = (reports / "report.html").string();
    fs::create_symlink(previous, link);

    // A full disk, or a quota: no file may grow past a limit that classify's private copies of
    // the model files fit in and the page does not, and the write fails (EFBIG) instead of
    // ending the program.
    const auto largestModelFile = std::max(fs::file_size(model.prototxt), fs::file_size(model.caffemodel));
    const std::string fileLimit = "ulimit -f " + std::to_string(largestModelFile / 512 + 4);  // 512-byte blocks
    const ProgramRun cut = classifyInShell("trap '' XFSZ; " + fileLimit, {"--report", link, a});
    EXPECT_EQ(cut.exitStatus, 2);
    EXPECT_NE(cut.err.find("classify: cannot write the report " + link + ": File too large\n"),
              std::string::npos)
        << cut.err;
    EXPECT_EQ(readFile(previous), "the report of yesterday\n");
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(reports))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"kept.html", "report.html"}));

    const ProgramRun whole = classify({"--report", link, a});
    EXPECT_EQ(whole.exitStatus, 0) << whole.err;
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(readFile(link).rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(readFile(previous), "the report of yesterday\n");
}

TEST_F(NamesAndReportFiles, anEmptyPathGivesAnErrorLineThatReadsBackAsTruth)
{
    const ProgramRun empty = classify({""});
    EXPECT_EQ(empty.exitStatus, 1);
    EXPECT_EQ(empty.out, "\terror\n");
    // Merged with the lines of another run; an error line states no class.
    const std::string a = image("a.png");
    const std::string truth = textFile("truth.tsv", empty.out + a + "\t1\n");
    const ProgramRun scored = classify({"--truth", truth, a});
    EXPECT_EQ(scored.exitStatus, 0) << scored.err;
    EXPECT_NE(scored.err.find("accuracy 100.00 % (1 of 1 images of known class)"), std::string::npos)
        << scored.err;
}

TEST_F(NamesAndReportFiles, controlCharactersInNamesReachStderrEscaped)
{
    // ESC [ 2 J clears a terminal; a carriage return writes over the start of the line.
    const std::string clearing = fifo("clear\x1b[2J.png");
    const std::string returning = fifo("back\rover.png");
    const ProgramRun run = classify({clearing, returning});
    EXPECT_EQ(run.exitStatus, 1);
    const std::string folder = dir.path().string();
    EXPECT_NE(run.err.find("classify: not a regular file but a FIFO: " + folder + "/clear\\x1b[2J.png\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("classify: not a regular file but a FIFO: " + folder + "/back\\rover.png\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find_first_of("\x1b\r"), std::string::npos);
}

}  // namespace
