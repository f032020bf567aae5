#pragma once
// Running a built program the way a user's shell would, and keeping what it wrote.

#include "scratch.hpp"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct ProgramRun {
    std::string out;
    std::string err;
    int exitStatus;  // -1 when the program did not exit normally
};

// What one of the program's standard streams is. A file is the one standard input is read from,
// and is kept as the run's out or err for the others (so neither is a terminal).
enum class Stream { file, closed, pipeNobodyReads };

struct Streams {
    Stream in = Stream::file;
    Stream out = Stream::file;
    Stream err = Stream::file;
};

// A program started with standard input opened on stdinPath (unless streams say otherwise) and
// its other streams set up as given, in a process group of its own (as a shell's job).
class StartedProgram {
public:
    StartedProgram(const std::string& stdinPath, const std::string& program,
                   const std::vector<std::string>& arguments, const Streams& streams = {});
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the program to end and gives what it wrote.
    ProgramRun wait();
    // The same, but the program is killed if it is still running after limit (its status then
    // is -1).
    ProgramRun waitAtMost(std::chrono::seconds limit);
    // What it has written so far to the stream, when that is a file.
    std::string outSoFar() const;
    std::string errSoFar() const;

private:
    ScratchDir dir_;
    pid_t pid_ = -1;
};

// Runs program with arguments, standard input read from stdinText, and stdout and stderr sent to
// files, or each stream as streams say.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& stdinText = "", const Streams& streams = {});

// The same with standard input opened on a path that exists already (a folder, say).
ProgramRun runProgramReading(const std::string& stdinPath, const std::string& program,
                             const std::vector<std::string>& arguments);

// Runs program with standard input, stdout and stderr on one new pseudo-terminal, as in a
// terminal window; out holds everything written there, in order, as the terminal received it.
ProgramRun runOnTerminal(const std::string& program, const std::vector<std::string>& arguments);
