/*
 * Holds back answers that arrive out of order, and writes the run of finished lines once the image
 * at written_ is answered.
 */
#include "output/orderedOutput.hpp"

#include <cerrno>
#include <system_error>

OrderedOutput::OrderedOutput(std::ostream& out, std::vector<ImageResult>& results,
                             const std::vector<std::string>& labels, const LineFormat& format)
    : out_(out), results_(results), labels_(labels), format_(format),
      answered_(results.size(), false)
{
}

void OrderedOutput::record(std::size_t index, int answer, std::vector<ClassScore> best)
{
    results_[index].answer = answer;
    results_[index].best = std::move(best);
    answered_[index] = true;
    // With image 0 written and image 2 answered, nothing more can go out until image 1 arrives;
    // that call then writes both.
    if (index != written_)
        return;
    for (; written_ < results_.size() && answered_[written_]; ++written_)
        out_ << resultLine(results_[written_], labels_, format_) << '\n';
    if (!out_.flush())
        throw std::system_error(errno, std::generic_category(), "cannot write the results");
}
