#include "runProgram.hpp"

#include "scratch.hpp"

#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace {

class Argv {
public:
    Argv(const std::string& program, const std::vector<std::string>& arguments) : words_{program}
    {
        words_.insert(words_.end(), arguments.begin(), arguments.end());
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

}  // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& stdinText)
{
    const ScratchDir dir;
    const std::string in = (dir.path() / "in").string();
    std::ofstream(in, std::ios::binary) << stdinText;
    return runProgramReading(in, program, arguments);
}

ProgramRun runProgramReading(const std::string& stdinPath, const std::string& program,
                             const std::vector<std::string>& arguments)
{
    const ScratchDir dir;
    const std::string out = (dir.path() / "out").string(), err = (dir.path() / "err").string();
    Argv argv(program, arguments);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + program);
    const int exitStatus = exitStatusOf(pid);
    return {readFile(out), readFile(err), exitStatus};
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
        _exit(127);
    }
    // Reading ends with EIO once the last process holding the terminal has closed it.
    std::string written;
    char bytes[4096];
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
