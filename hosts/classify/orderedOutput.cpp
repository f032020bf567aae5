#include "orderedOutput.hpp"

#include "resultLine.hpp"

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
