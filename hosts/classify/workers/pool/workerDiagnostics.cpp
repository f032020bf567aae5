/*
 * Collects what the workers write to one shared pipe and passes it to stderr in whole lines,
 * calling beforeDiagnostic_ ahead of each batch. Text without its line end waits in partial_ for a
 * later forward, or for forwardRest at the end.
 */
#include "workerDiagnostics.hpp"

#include "setupError.hpp"
#include "workerProtocol.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A worker's diagnostic longer than this is passed on even before its line ends.
constexpr std::size_t longestDiagnostic = 1 << 16;

}  // namespace

WorkerDiagnostics::WorkerDiagnostics(const BeforeDiagnostic& beforeDiagnostic)
    : beforeDiagnostic_(beforeDiagnostic)
{
    int ends[2];
    if (pipe(ends) != 0)
        throw SetupError(std::string("cannot make a pipe for the workers' diagnostics: ") +
                         std::strerror(errno));
    readFd_ = ends[0];
    writeFd_ = ends[1];
    // The parent holds a write end too, so the pipe never reports its end; a blocking read would
    // hang forward once the pipe is empty.
    fcntl(readFd_, F_SETFL, O_NONBLOCK);
}

WorkerDiagnostics::~WorkerDiagnostics()
{
    close(readFd_);
    close(writeFd_);
}

void WorkerDiagnostics::forward()
{
    char bytes[4096];
    for (ssize_t count; (count = read(readFd_, bytes, sizeof bytes)) != 0;) {
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;  // nothing more for now
        partial_.append(bytes, static_cast<std::size_t>(count));
    }
    // With "ab\ncd" held, rfind gives 2, so 3 bytes go out and "cd" stays. With no line end, npos
    // + 1 wraps to 0.
    const std::size_t ended =
        partial_.size() >= longestDiagnostic ? partial_.size() : partial_.rfind('\n') + 1;
    if (ended == 0)
        return;
    write(partial_.substr(0, ended));
    partial_.erase(0, ended);
}

void WorkerDiagnostics::forwardRest()
{
    forward();
    if (!partial_.empty())
        write(partial_ + '\n');
    partial_.clear();
}

void WorkerDiagnostics::write(const std::string& lines)
{
    beforeDiagnostic_();
    writeAll(STDERR_FILENO, lines.data(), lines.size());
}
