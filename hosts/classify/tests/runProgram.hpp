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
