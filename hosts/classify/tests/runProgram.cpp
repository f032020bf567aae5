#include "runProgram.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <stdexcept>

extern char** environ;

namespace {

void setUp(posix_spawn_file_actions_t& files, int fd, Stream stream, const std::string& file,
           int pipeEnd)
{
    switch (stream) {
    case Stream::file:
        if (fd == 0)
            posix_spawn_file_actions_addopen(&files, fd, file.c_str(), O_RDONLY, 0);
        else
            posix_spawn_file_actions_addopen(&files, fd, file.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        return;
    case Stream::closed:
        posix_spawn_file_actions_addclose(&files, fd);
        return;
    case Stream::pipeNobodyReads:
        posix_spawn_file_actions_adddup2(&files, pipeEnd, fd);
        return;
    }
}

}  // namespace

StartedProgram::StartedProgram(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::string& stdinText, const Streams& streams)
{
    const std::string in = (dir_.path() / "in").string(), out = (dir_.path() / "out").string(),
                      err = (dir_.path() / "err").string();
    std::ofstream(in, std::ios::binary) << stdinText;

    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // Its reading end closed before the program starts: every write to it fails.
    int unread[2];
    if (pipe2(unread, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    close(unread[0]);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    setUp(files, 0, streams.in, in, unread[1]);
    setUp(files, 1, streams.out, out, unread[1]);
    setUp(files, 2, streams.err, err, unread[1]);
    const int spawned = posix_spawn(&pid_, program.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    close(unread[1]);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + program);
}

ProgramRun StartedProgram::wait()
{
    int status = 0;
    waitpid(pid_, &status, 0);
    return {readFile(dir_.path() / "out"), readFile(dir_.path() / "err"),
            WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& stdinText, const Streams& streams)
{
    return StartedProgram(program, arguments, stdinText, streams).wait();
}
