#include "orderedOutput.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>

namespace {

// A reader that goes away (classify ... | head) ends classify the way it ends other tools,
// although SIGPIPE is ignored while the workers run.
void flushResults()
{
    if (std::fflush(stdout) == 0)
        return;
    if (errno == EPIPE) {
        std::signal(SIGPIPE, SIG_DFL);
        std::raise(SIGPIPE);
    }
    std::fprintf(stderr, "classify: cannot write the results: %s\n", std::strerror(errno));
    std::exit(2);
}

}  // namespace

namespace {

std::string labelColumn(int classIndex, const std::vector<std::string>& labels)
{
    const auto index = static_cast<std::size_t>(classIndex);
    return '\t' + (classIndex >= 0 && index < labels.size() ? labels[index] : std::string());
}

}  // namespace

std::string resultLine(const ImageResult& result, const std::vector<std::string>& labels,
                       const LineFormat& format)
{
    if (result.answer < 0)
        return result.path + '\t' + std::string(notClassifiedWord);
    const bool answered = isAnswered(result, format.minScore);
    std::string line = result.path + '\t' +
                       (answered ? std::to_string(result.answer) : std::string(notSureWord));
    if (!labels.empty())
        line += labelColumn(answered ? result.answer : -1, labels);
    if (format.top > 0) {
        const std::size_t shown = std::min<std::size_t>(result.best.size(), format.top);
        for (std::size_t rank = 0; rank < shown; ++rank) {
            const ClassScore& best = result.best[rank];
            line += '\t' + std::to_string(best.classIndex);
            if (!labels.empty())
                line += labelColumn(best.classIndex, labels);
            line += '\t' + scoreText(best.score);
        }
    } else if (format.winningScore && !result.best.empty()) {
        line += '\t' + scoreText(result.best.front().score);
    }
    return line;
}

OrderedOutput::OrderedOutput(std::vector<ImageResult>& results,
                             const std::vector<std::string>& labels, const LineFormat& format)
    : results_(results), labels_(labels), format_(format), answered_(results.size(), false)
{
}

void OrderedOutput::record(std::size_t index, int answer, std::vector<ClassScore> best)
{
    results_[index].answer = answer;
    results_[index].best = std::move(best);
    answered_[index] = true;
    if (index != written_)
        return;
    for (; written_ < results_.size() && answered_[written_]; ++written_) {
        const std::string line = resultLine(results_[written_], labels_, format_) + '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    flushResults();
}
