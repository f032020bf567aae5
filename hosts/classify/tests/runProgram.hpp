#pragma once
// Running a built program the way a user's shell would, and keeping what it wrote.

#include <string>
#include <vector>

struct ProgramRun {
    std::string out;
    std::string err;
    int exitStatus;  // -1 when the program did not exit normally
};

// Runs program with arguments, standard input read from stdinText, and stdout and stderr sent to
// files (so neither is a terminal).
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& stdinText = "");

// The same with standard input opened on a path that exists already (a folder, say).
ProgramRun runProgramReading(const std::string& stdinPath, const std::string& program,
                             const std::vector<std::string>& arguments);

// Runs program with standard input, stdout and stderr on one new pseudo-terminal, as in a
// terminal window; out holds everything written there, in order, as the terminal received it.
ProgramRun runOnTerminal(const std::string& program, const std::vector<std::string>& arguments);
