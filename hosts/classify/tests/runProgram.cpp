#include "runProgram.hpp"

#include "scratch.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <fstream>
#include <stdexcept>

extern char** environ;

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& stdinText)
{
    const ScratchDir dir;
    const std::string in = (dir.path() / "in").string(), out = (dir.path() / "out").string(),
                      err = (dir.path() / "err").string();
    std::ofstream(in, std::ios::binary) << stdinText;

    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + program);
    int status = 0;
    waitpid(pid, &status, 0);
    return {readFile(out), readFile(err), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}
