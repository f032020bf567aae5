/*
 * Drains a worker's stderr pipe without waiting and copies it to the parent's stderr, keeping an
 * unfinished line in partial_ from one call to the next.
 */
#include "workers/parent/workerDiagnostics.hpp"

#include "io/fdIo.hpp"

#include <unistd.h>

#include <cerrno>

namespace {

// A worker's diagnostic longer than this is passed on even before its line ends.
constexpr std::size_t longestDiagnostic = 1 << 16;

}  // namespace

void WorkerDiagnostics::forward(const std::function<void()>& beforeLines)
{
    char bytes[4096];
    while (!ended_) {
        const ssize_t count = readSome(readFd_, bytes, sizeof bytes);
        if (count < 0)
            break;  // nothing more for now
        ended_ = count == 0;
        partial_.append(bytes, static_cast<std::size_t>(count));
    }
    // With no newline, rfind gives npos and adding 1 wraps it to 0, so nothing goes out yet;
    // "ab\ncd" gives 3, which sends the first line and keeps "cd".
    const std::size_t ended =
        partial_.size() >= longestDiagnostic ? partial_.size() : partial_.rfind('\n') + 1;
    if (ended == 0)
        return;
    write(partial_.substr(0, ended), beforeLines);
    partial_.erase(0, ended);
}

void WorkerDiagnostics::forwardRest(const std::function<void()>& beforeLines)
{
    forward(beforeLines);
    // Adds the newline that a cut-off line lacks, so that whatever is written next starts on a
    // line of its own.
    if (!partial_.empty())
        write(partial_ + '\n', beforeLines);
    partial_.clear();
}

void WorkerDiagnostics::write(const std::string& lines, const std::function<void()>& beforeLines)
{
    beforeLines();
    writeAll(STDERR_FILENO, lines.data(), lines.size());
}
