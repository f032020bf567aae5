#include "orderedOutput.hpp"

#include "resultLine.hpp"

#include <cerrno>
#include <system_error>

OrderedOutput::OrderedOutput(std::ostream& out, std::vector<ImageResult>& results,
                             const std::vector<std::string>& labels)
    : out_(out), results_(results), labels_(labels), answered_(results.size(), false)
{
}

void OrderedOutput::record(std::size_t index, int answer)
{
    results_[index].answer = answer;
    answered_[index] = true;
    if (index != written_)
        return;
    for (; written_ < results_.size() && answered_[written_]; ++written_)
        out_ << resultLine(results_[written_], labels_) << '\n';
    if (!out_.flush())
        throw std::system_error(errno, std::generic_category(), "cannot write the results");
}
