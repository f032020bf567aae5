// The forms the accuracy test makes against those tools/digit_forms.py writes (for the trainer's
// choices, the form table and the samples): for every form both make, each of MNIST's 10,000
// test digits must come out of the tool, read back from its PNG file, pixel for pixel as
// digitForms.hpp makes it.

#include "digitForms.hpp"
#include "scratch.hpp"
#include "t10kDigits.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

// GoogleTest finds it beside DigitForm, in the global namespace.
void PrintTo(const DigitForm& form, std::ostream* out)
{
    *out << form.toolName;
}

namespace {

// Runs arguments[0] (a full path) with these arguments, and gives its exit status, or -1 when it
// did not start or did not exit.
int run(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string shape(const cv::Mat& image)
{
    return std::to_string(image.cols) + "x" + std::to_string(image.rows) + " " +
           cv::typeToString(image.type());
}

// How the tool's image differs from ours, or "" when they are the same.
std::string difference(const cv::Mat& tools, const cv::Mat& ours)
{
    if (tools.empty())
        return "the tool wrote no such PNG file";
    if (tools.size() != ours.size() || tools.type() != ours.type())
        return "the tool's is " + shape(tools) + ", ours " + shape(ours);
    const int pixels = cv::countNonZero(tools != ours);
    return pixels == 0 ? "" : std::to_string(pixels) + " pixels differ";
}

class DigitForms : public testing::TestWithParam<DigitForm> {};

TEST_P(DigitForms, areTheImagesTheToolWritesOfEveryT10kDigit)
{
    const DigitForm& form = GetParam();
    const ScratchDir dir;
    ASSERT_EQ(run({"/usr/bin/python3", "-B", DIGIT_FORMS_TOOL, T10K_IMAGES, T10K_LABELS,
                   dir.path().string(), form.toolName}),
              0);

    const std::vector<Digit> digits = readT10kDigits(T10K_IMAGES, T10K_LABELS);
    std::size_t differing = 0;
    std::string first;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const std::string name =
            std::to_string(digits[i].label) + "-" + form.toolName + "-" + std::to_string(i) + ".png";
        const cv::Mat tools =
            cv::imread((dir.path() / form.toolName / name).string(), cv::IMREAD_UNCHANGED);
        const std::string how = difference(tools, form.render(digits[i].image));
        if (how.empty())
            continue;
        if (first.empty())
            first = name + ": " + how;
        ++differing;
    }
    EXPECT_EQ(differing, 0u) << differing << " of " << digits.size()
                             << " digits differ from the tool's; the first, " << first;
}

INSTANTIATE_TEST_SUITE_P(Forms, DigitForms, testing::ValuesIn(digitForms()),
                         [](const testing::TestParamInfo<DigitForm>& info) {
                             return std::string(info.param.identifier);
                         });

}  // namespace
