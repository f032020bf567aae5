#pragma once
// Running a built program the way a user's shell would, and keeping what it wrote.

#include "scratch.hpp"

#include <sys/types.h>

#include <string>
#include <vector>

struct ProgramRun {
    std::string out;
    std::string err;
    int exitStatus;  // -1 when the program did not exit normally
};

// What one of the program's standard streams is. A file holds stdinText for stdin, and is kept
// as the run's out or err for the others (so neither is a terminal).
enum class Stream { file, closed, pipeNobodyReads };

struct Streams {
    Stream in = Stream::file;
    Stream out = Stream::file;
    Stream err = Stream::file;
};

// A program started with standard input read from stdinText and its streams set up as given.
class StartedProgram {
public:
    StartedProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& stdinText, const Streams& streams);
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the program to end and gives what it wrote.
    ProgramRun wait();

private:
    ScratchDir dir_;
    pid_t pid_ = -1;
};

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& stdinText = "", const Streams& streams = {});
