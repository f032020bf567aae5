#include "orderedOutput.hpp"

#include <cerrno>
#include <system_error>

std::string resultLine(const ImageResult& result, const std::vector<std::string>& labels)
{
    if (result.answer < 0)
        return result.path + "\terror";
    std::string line = result.path + '\t' + std::to_string(result.answer);
    if (!labels.empty()) {
        const auto answer = static_cast<std::size_t>(result.answer);
        line += '\t';
        line += answer < labels.size() ? labels[answer] : std::string();
    }
    return line;
}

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
