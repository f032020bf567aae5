// What a run reads, through the built program: folders, standard input, labels, true classes.

#include "tests/classifyFixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST_F(ClassifyTest, walksFoldersRecursivelyInSortedOrderTakingImagesOnly)
{
    // Made in the order z, m/x, a and each given a class of its own, so the expected lines show
    // both the sorting (a.jpg, then m, then z.png) and that each answer stays with its path.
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
    // The blank line between the two paths on standard input must vanish, while the path that
    // leads nowhere still gets its error line. c comes last because the paths read for the dash
    // take its place among the arguments.
    const ProgramRun run = classify({a, "-", c}, b + "\n\n" + (dir.path() / "none").string() + "\n");
    EXPECT_EQ(run.out, a + "\t1\n" + b + "\t2\n" + (dir.path() / "none").string() + "\terror\n" +
                           c + "\t3\n");
}

TEST_F(ClassifyTest, aPathThatCannotEvenBeExaminedIsAnImageNotClassified)
{
    const std::string a = image("a.png", 1);
    // A name of over 5000 characters is beyond what Linux takes in a path, so examining it fails
    // with an error other than "not found".
    const std::string tooLong = (dir.path() / std::string(5000, 'x')).string() + ".png";
    const std::string loop = (dir.path() / "loop").string();
    // The link leads to itself, so following it fails as well, this time on too many links.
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
        // Only the length of the path is shown on failure, which is enough to tell the long name
        // from the loop without printing thousands of characters.
        EXPECT_EQ(run.out, a + "\t1\n" + c.path + "\terror\n") << c.path.size();
        EXPECT_EQ(run.exitStatus, 1) << run.err.substr(0, 400);
    }
}

TEST_F(ClassifyTest, labelsNameTheClassesAndOneBeyondThemIsLeftBlank)
{
    // The second line ends in a carriage return and a newline; the expected "north east" shows
    // that the carriage return is dropped. Three labels name classes 0 to 2, so the answer 3 has
    // none and its line ends in an empty column.
    const std::string labels = textFile("labels.txt", "north west\nnorth east\r\nsouth west\n");
    const std::string a = image("a.png", 1), b = image("b.png", 3);
    const ProgramRun run = classify({"--labels", labels, a, b});
    EXPECT_EQ(run.out, a + "\t1\tnorth east\n" + b + "\t3\t\n");
}

TEST_F(ClassifyTest, aLeadingDigitInTheNameGivesTheTrueClassForAccuracyAndConfusion)
{
    // Truths are 1, 1, 3 and 0; the name beginning with 12 states none and stays out of the
    // scores. Two of the four known ones are answered rightly, and the broken file counts as
    // wrong, hence 50 %.
    const ProgramRun run = classify({image("1-right.png", 1), image("1-wrong.png", 2),
                                     image("3.png", 3), image("12-no-truth.png", 0),
                                     textFile("0-broken.png", "broken"), "--jobs", "1"});
    EXPECT_EQ(run.exitStatus, 1);
    // The broken image of class 0 lands in the error column. Class 2 is no image's truth, but its
    // row of zeros is still printed.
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

TEST_F(ClassifyTest, anEmptyFolderIsARunOfNoImages)
{
    const std::string emptyFolder = (dir.path() / "empty").string();
    fs::create_directory(emptyFolder);
    // Three jobs for no images: the run must still end well and print its summary.
    const ProgramRun run = classify({emptyFolder, "--jobs", "3"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("0 images, 0 failures, "), std::string::npos) << run.err;
}

TEST_F(ClassifyTest, itsOwnOutputServesAsTruthWhateverTheNames)
{
    const std::string folder = (dir.path() / "odd").string();
    // These names hold the characters that would break a line of tab-separated output, and the
    // backslash itself. None begins with a digit, so 4 of 4 known classes can come only from paths
    // read back exactly as written.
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

}  // namespace
