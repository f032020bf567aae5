/*
 * Runs a program as a child process and returns its output and exit status. StartedProgram spawns
 * it with its streams redirected, by default to files in a scratch directory that are read back
 * after it ends, or earlier through outSoFar and errSoFar; runProgram and runProgramReading start
 * one and wait at once. runOnTerminal instead forks onto a pseudo-terminal and collects what
 * arrives there. A child can be reaped only once, so wait or waitAtMost is called one time per
 * program.
 */
#include "tests/runProgram.hpp"

#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <signal.h>

#include <cerrno>
#include <thread>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace {

class Argv {
public:
    Argv(const std::string& program, const std::vector<std::string>& arguments) : words_{program}
    {
        words_.insert(words_.end(), arguments.begin(), arguments.end());
        // Pointers are taken only once all words are in place: growing words_ afterwards could
        // move the strings and leave them dangling.
        for (std::string& word : words_)
            pointers_.push_back(word.data());
        pointers_.push_back(nullptr);
    }
    char** data() { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

int exitStatusOf(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void setUp(posix_spawn_file_actions_t& files, int fd, Stream stream, const std::string& file,
           int unreadPipe)
{
    switch (stream) {
    case Stream::file:
        if (fd == STDIN_FILENO)
            posix_spawn_file_actions_addopen(&files, fd, file.c_str(), O_RDONLY, 0);
        else
            posix_spawn_file_actions_addopen(&files, fd, file.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        return;
    case Stream::closed:
        posix_spawn_file_actions_addclose(&files, fd);
        return;
    case Stream::pipeNobodyReads:
        // The copy dup2 makes has no close-on-exec flag, so it stays open in the program, while
        // the O_CLOEXEC original goes away at exec.
        posix_spawn_file_actions_adddup2(&files, unreadPipe, fd);
        return;
    }
}

}  // namespace

StartedProgram::StartedProgram(const std::string& stdinPath, const std::string& program,
                               const std::vector<std::string>& arguments, const Streams& streams)
{
    Argv argv(program, arguments);
    // Its reading end is closed before the program starts: every write to it fails.
    int unread[2];
    if (pipe2(unread, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    close(unread[0]);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    setUp(files, STDIN_FILENO, streams.in, stdinPath, unread[1]);
    setUp(files, STDOUT_FILENO, streams.out, (dir_.path() / "out").string(), unread[1]);
    setUp(files, STDERR_FILENO, streams.err, (dir_.path() / "err").string(), unread[1]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 stands for a new group numbered as the child's own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned =
        posix_spawn(&pid_, program.c_str(), &files, &attributes, argv.data(), environ);
    // posix_spawn returns its error instead of setting errno, so cleaning up first loses nothing
    // and also happens when the start failed.
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    close(unread[1]);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + program);
}

ProgramRun StartedProgram::wait()
{
    // Taken in a statement of its own: the braces below evaluate left to right, so calling it
    // there would read the files before the program had ended.
    const int exitStatus = exitStatusOf(pid_);
    return {outSoFar(), errSoFar(), exitStatus};
}

ProgramRun StartedProgram::waitAtMost(std::chrono::seconds limit)
{
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            // Until it is reaped the pid cannot be reused, so this cannot hit another process. A
            // program that ended just before the kill still gives its real status through wait.
            kill(pid_, SIGKILL);
            return wait();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {outSoFar(), errSoFar(), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string StartedProgram::outSoFar() const
{
    return readFile(dir_.path() / "out");
}

std::string StartedProgram::errSoFar() const
{
    return readFile(dir_.path() / "err");
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& stdinText, const Streams& streams)
{
    const ScratchDir dir;
    const std::string in = (dir.path() / "in").string();
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // program opens it.
    std::ofstream(in, std::ios::binary) << stdinText;
    return StartedProgram(in, program, arguments, streams).wait();
}

ProgramRun runProgramReading(const std::string& stdinPath, const std::string& program,
                             const std::vector<std::string>& arguments)
{
    return StartedProgram(stdinPath, program, arguments).wait();
}

ProgramRun runOnTerminal(const std::string& program, const std::vector<std::string>& arguments)
{
    Argv argv(program, arguments);
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        throw std::runtime_error("cannot open a pseudo-terminal");
    if (pid == 0) {
        execv(program.c_str(), argv.data());
        // 127 is what a shell gives for a command it cannot find; _exit skips the exit handlers
        // and buffered output inherited from the parent.
        _exit(127);
    }
    // Reading ends with EIO once the last process holding the terminal has closed it.
    std::string written;
    char bytes[4096];
    // The terminal is drained before the child is waited for: a program with more output than the
    // terminal buffers would block writing and never end.
    for (ssize_t count; (count = read(terminal, bytes, sizeof bytes)) != 0;) {
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        written.append(bytes, static_cast<std::size_t>(count));
    }
    close(terminal);
    return {written, "", exitStatusOf(pid)};
}
