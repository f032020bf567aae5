// The built classify program as a whole on small networks whose answers are known: its lines
// and status, its setup failures, and the table of hostile inputs.

#include "caffeNet.hpp"
#include "tests/classifyFixture.hpp"
#include "tests/hostileImages.hpp"
#include "tests/runProgram.hpp"

#include <gtest/gtest.h>

#include <sched.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

// The names go in as b, a, c and two workers share them, so neither sorted output nor lines
// printed as workers finish would pass. The three classes differ, so a line that got another
// image's answer shows up too.
TEST_F(ClassifyTest, printsOneLinePerImageInTheOrderGiven)
{
    const std::string b = image("b.png", 3), a = image("a.png", 1), c = image("c.bmp", 2);
    const ProgramRun run = classify({b, a, c, "--jobs", "2"});
    EXPECT_EQ(run.out, b + "\t3\n" + a + "\t1\n" + c + "\t2\n");
    EXPECT_EQ(run.exitStatus, 0);
}

TEST_F(ClassifyTest, anImageThatCannotBeClassifiedGivesAnErrorLineAndStatusOneAfterTheRest)
{
    const std::string a = image("a.png", 1), b = image("b.png", 2);
    // The name ends in .png but the content is text, so the failure comes from reading the
    // picture, not from finding the file.
    const std::string broken = textFile("broken.png", "these bytes are no picture");
    const ProgramRun run = classify({a, broken, b, "--jobs", "1"});
    EXPECT_EQ(run.out, a + "\t1\n" + broken + "\terror\n" + b + "\t2\n");
    EXPECT_EQ(run.exitStatus, 1);
    // Looked for as a part of stderr, because other diagnostics may be printed there as well.
    EXPECT_NE(run.err.find("1 failures"), std::string::npos) << run.err;
}

// The image a is valid in these cases, so the empty stdout shows that the run stopped before it
// gave a first answer.
TEST_F(ClassifyTest, setupFailuresAreOneLineAndStatusTwo)
{
    const std::string a = image("a.png", 1);
    const std::string malformed = textFile("malformed.txt", "a.png 1\n");
    // A leading backslash marks an escaped path, in which "\x" means nothing.
    const std::string badEscape = textFile("badEscape.txt", "\\a\\x.png\t1\n");
    const std::string missing = (dir.path() / "missing").string();
    const std::string folder = dir.path().string();
    // 5000 characters exceed what Linux takes both for one name (255 bytes) and for a whole path
    // (4096 bytes), so the open itself fails.
    const std::string tooLong = (dir.path() / std::string(5000, 'x')).string();
    // Shared by the cases that name it as description, weights and truth file. Nothing opens it
    // for writing, so a plain blocking open in classify would hang the test.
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
    // Runs the program directly, not through classify(), because some cases bring their own
    // --model. The others name no network, and their own message must still be the one that comes
    // out.
    for (const auto& c : cases) {
        const ProgramRun run = runProgram(CLASSIFY_BINARY, c.arguments);
        EXPECT_EQ(run.exitStatus, 2) << c.message;
        // Compared whole, so a second diagnostic line fails the case as surely as a wrong one.
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
    }
}

// A hostile input: what a case sets up, how classify is run on it, and what must come of it.
struct HostileRun {
    std::vector<std::string> arguments;  // after --model with the fixture's network, unless named
    std::string stdinText;
    std::string out;                     // all of stdout
    std::vector<std::string> errLines;   // lines stderr must hold, among others
    int exitStatus;
    // The members from here on have defaults, so most cases stop at exitStatus. The cases fill the
    // struct by position: a member inserted further up would shift the values of those that also
    // give stdinPath and launcher.
    std::string stdinPath = {};              // standard input from here instead of stdinText
    std::vector<std::string> launcher = {};  // run through /usr/bin/setpriv with these words
    Streams streams = {};                    // with stdinText
    bool needsMemoryLimit = false;           // which a sanitizer build cannot set
};

// The table holds functions rather than finished runs because the paths depend on the scratch
// folder of the running test. setUp makes the files there and returns what to run and what to
// expect.
struct HostileInput {
    const char* name;
    std::function<HostileRun(ClassifyTest&)> setUp;
    // GoogleTest finds this by argument-dependent lookup and prints the name; without it a failure
    // would show the bytes of the struct.
    friend void PrintTo(const HostileInput& input, std::ostream* os) { *os << input.name; }
};

// Appends a real NUL as a character, which a string literal passed as const char* would lose.
// nul("ab") is three bytes long, and nul("") is a lone NUL, that is, an empty entry in a list.
std::string nul(const std::string& text) { return text + '\0'; }

// Counts the cores this process may run on, not those of the machine: pinned to 2 of 16 cores, it
// gives 2. The expected --jobs bound is computed from this.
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
    // The path in hostile goes into the expected stdout unescaped, so it must hold no backslash,
    // tab or newline. The case of a FIFO with a newline in its name builds its own HostileRun for
    // that reason.
    const std::string a = t.image("a.png", 1), b = t.image("b.png", 2);
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {a, hostile, b});
    // An empty errLine asks for no particular line on stderr. The status is 1 because one image
    // failed while the run itself went through.
    return HostileRun{arguments, "", a + "\t1\n" + hostile + "\terror\n" + b + "\t2\n",
                      errLine.empty() ? std::vector<std::string>() : std::vector{errLine}, 1};
}

// Whether diagnostics can be written, and whether a stream was left closed, changes no answer:
// the broken image and the missing one make diagnostics, as does the loading of the model.
HostileRun withStreams(ClassifyTest& t, const Streams& streams)
{
    const std::string a = t.image("a.png", 1), b = t.image("b.png", 2);
    // Just the eight bytes that open a PNG, with no chunk after them: it is recognised as a PNG
    // and then fails to decode.
    const std::string broken = t.textFile("broken.png", std::string("\x89PNG\r\n\x1a\n", 8));
    const std::string missing = (t.dir.path() / "missing.png").string();
    HostileRun run{{"--jobs", "2", a, broken, missing, b}, "",
                   a + "\t1\n" + broken + "\terror\n" + missing + "\terror\n" + b + "\t2\n",
                   {}, 1};
    // Set by name, since streams comes after two defaulted members that these cases leave alone.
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
         // The closing nul("") is an empty entry and must give neither a line nor a failure. The
         // newline in the name comes out as a backslash and an n, with a further backslash to open
         // the line.
         return HostileRun{{"-0", "-"}, nul(a) + nul(b) + nul(""),
                           a + "\t1\n\\" + t.dir.path().string() + "/new\\nline.png\t2\n", {}, 0};
     }},
    {"carriageReturnsAreNoPartOfStandardInputPaths",
     [](ClassifyTest& t) {
         const std::string a = t.image("a.png", 1), b = t.image("b.png", 2);
         // The second line is a lone carriage return. Once that is dropped the line is empty and
         // is skipped, so three input lines give two results.
         return HostileRun{{"-"}, a + "\r\n\r\n" + b + "\r\n", a + "\t1\n" + b + "\t2\n", {}, 0};
     }},
    {"aFolderAsStandardInputCannotBeRead",
     [](ClassifyTest& t) {
         t.image("a.png", 1);
         // stdinPath makes the folder itself standard input. Opening a folder to read succeeds on
         // Linux and the read then fails, so the error has to be caught at the read.
         return HostileRun{{"-"}, "", "", {"classify: cannot read standard input: Is a directory"},
                           2, t.dir.path().string()};
     }},
    {"aLinkLoopInAFolderCostsThatEntryOnly",
     [](ClassifyTest& t) {
         const std::string a = t.image("set/a.png", 1), c = t.image("set/c.png", 3);
         const std::string loop = (t.dir.path() / "set/b.png").string();
         // The link points to itself, so resolving it fails. Its name sorts between a.png and
         // c.png, and the line for c shows that the walk goes on after it. An entry that fails
         // this way gets no line on stdout, just the message and status 1.
         fs::create_symlink(loop, loop);
         return HostileRun{
             {(t.dir.path() / "set").string()}, "", a + "\t1\n" + c + "\t3\n",
             {"classify: cannot examine " + loop + ": Too many levels of symbolic links"}, 1};
     }},
    {"anUnreadableFolderInAFolderCostsThatFolderOnly",
     [](ClassifyTest& t) {
         const std::string a = t.image("set/a.png", 1), c = t.image("set/c/c.png", 3);
         // Made without permissions, between a.png and the folder c, so that c/c.png is reached
         // after the failure. TearDown gives the permissions back.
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
         // The images come out in the order of their names, though the folder is the one argument.
         // The line for plain.png has no leading backslash: the mark belongs to a line whose path
         // needed escaping, not to the whole output.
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
         // a is answered 1 against a truth of 2, and b is answered 2 correctly, hence 1 of 2. Were
         // the mark taken as part of the first path, a would have no known class and the count
         // would be 1 of 1. A wrong answer leaves the status at 0.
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
         // Opening a FIFO without a writer blocks, so the kind of file has to be known before
         // something opens it.
         return errorBetweenTwoImages(t, {}, pipe,
                                      "classify: not a regular file but a FIFO: " + pipe);
     }},
    {"aLinkToAFifoReachesNoWorker",
     [](ClassifyTest& t) {
         const std::string link = (t.dir.path() / "link.png").string();
         fs::create_symlink(t.fifo("fifo.png"), link);
         // The kind reported is that of the link's target, while the path is the link as it was
         // given.
         return errorBetweenTwoImages(t, {}, link,
                                      "classify: not a regular file but a FIFO: " + link);
     }},
    {"aFifoNamedWithANewlineIsNamedOnOneLine",
     [](ClassifyTest& t) {
         const std::string pipe = t.fifo("fifo\nnamed.png");
         const std::string shown = (t.dir.path() / "fifo\\nnamed.png").string();
         // Both streams show the newline as a backslash and an n, but the leading backslash that
         // marks an escaped path belongs to the result line on stdout alone.
         return HostileRun{{pipe}, "", "\\" + shown + "\terror\n",
                           {"classify: not a regular file but a FIFO: " + shown}, 1};
     }},
    {"aRunOfNothingButAFifoEndsWithIt",
     [](ClassifyTest& t) {
         const std::string pipe = t.fifo("fifo.png");
         // With no image to hand to a worker, the run must still print its line and end rather
         // than wait for an answer.
         return HostileRun{{pipe}, "", pipe + "\terror\n",
                           {"classify: not a regular file but a FIFO: " + pipe}, 1};
     }},
    {"aNameLongerThanTheSystemTakesReachesNoWorker",
     [](ClassifyTest& t) {
         // The name is 304 bytes long, over the 255 that Linux file systems commonly allow, so
         // even examining the file fails.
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
         // Writes 5000 chunks of 8,000,000 bytes as holes: 40 GB to read through, far more than
         // half a second allows, yet little disk is used.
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
         // The picture is 32,000 by 32,000 pixels, about 1 GB at one byte a pixel, against a limit
         // of 256M. No stderr line is asked for; the error line and the answer for b are the test.
         HostileRun run = errorBetweenTwoImages(t, {"--max-memory", "256M"}, bomb, "");
         run.needsMemoryLimit = true;
         return run;
     }},
    {"jobsFarBeyondTheCoresAreBoundedAndSaidSo",
     [](ClassifyTest& t) {
         const std::string a = t.image("a.png", 1), b = t.image("b.png", 2);
         // Too many jobs are lowered with a notice, not refused: with 8 usable cores the line ends
         // in 32, and the status stays 0.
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
         // Makes classify read a list of paths from the closed stream. It must find an empty list:
         // the four lines and status 1 stay as they were, where unreadable input would give status
         // 2.
         run.arguments.push_back("-");
         return run;
     }},
    {"stdoutClosedLeavesTheWorkersTheirPipes",
     [](ClassifyTest& t) {
         const std::string a = t.image("a.png", 1), b = t.image("b.png", 2);
         HostileRun run{{"--jobs", "2", a, b}, "", "", {"finish init dnn model"}, 0};
         // With descriptor 1 free, the next pipe opened could be given that number and be mistaken
         // for stdout. The answers have nowhere to go, so out is empty, and the run must still end
         // with status 0.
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
         // Counted row by row in a 28 by 28 image, that pixel is 14 * 28 + 14 = 406. The rest of
         // the quadrant is as bright, so the first of equal scores has to win.
         const std::string a = t.image("a.png", 3);
         return HostileRun{{"--model", prototxt, "", a}, "", a + "\t406\n", {}, 0};
     }},
};

// Joins the scratch folder and the quadrant network of ClassifyTest with GetParam(), which hands
// each test its row of the table.
class HostileInputTest : public ClassifyTest, public ::testing::WithParamInterface<HostileInput> {
};

TEST_P(HostileInputTest, givesItsLinesAndStatus)
{
    // Must come before the program runs, as it creates the files that the arguments name.
    const HostileRun expected = GetParam().setUp(*this);
#ifdef __SANITIZE_ADDRESS__
    if (expected.needsMemoryLimit)
        GTEST_SKIP() << "a sanitizer build runs its workers without a memory limit";
#endif
    std::vector<std::string> arguments = expected.arguments;
    // A case that brings its own network must have --model as its very first word, or the
    // fixture's would be put before it. front() also needs each case to give at least one
    // argument.
    if (arguments.front() != "--model")
        arguments.insert(arguments.begin(), {"--model", model.prototxt, model.caffemodel});
    const std::string program = expected.launcher.empty() ? CLASSIFY_BINARY : "/usr/bin/setpriv";
    // Done after --model is in place, so the launcher's words come before it. They end with the
    // path of classify, giving: setpriv, its option, classify, --model and the rest.
    if (!expected.launcher.empty())
        arguments.insert(arguments.begin(), expected.launcher.begin(), expected.launcher.end());
    // The run that reads from a path takes no streams, so a case cannot use stdinPath and streams
    // together.
    const ProgramRun run =
        expected.stdinPath.empty()
            ? runProgram(program, arguments, expected.stdinText, expected.streams)
            : runProgramReading(expected.stdinPath, program, arguments);
    EXPECT_EQ(run.out, expected.out);
    // The newlines around both texts make the match a whole line, the first one included; a longer
    // line that merely contains the words does not count.
    for (const std::string& line : expected.errLines)
        EXPECT_NE(("\n" + run.err).find("\n" + line + "\n"), std::string::npos)
            << "no line " << line << " in\n" << run.err;
    EXPECT_EQ(run.exitStatus, expected.exitStatus) << run.err;
}

// The names from the table become parts of the test names, so they must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Classify, HostileInputTest, ::testing::ValuesIn(hostileInputs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClassifyVersion, printsTheProjectVersion)
{
    const ProgramRun run = runProgram(CLASSIFY_BINARY, {"--version"});
    // The literals are joined by the compiler, so CLASSIFY_VERSION has to be defined as a quoted
    // string.
    EXPECT_EQ(run.out, CLASSIFY_VERSION "\n");
    EXPECT_EQ(run.exitStatus, 0);
}

}  // namespace
