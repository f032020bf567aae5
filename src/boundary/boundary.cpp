#include "boundary/boundary.hpp"

#include <iostream>
#include <string>

// Each line goes out in one write, so lines from processes sharing a stream do not mix.
void writeLine(std::ostream& stream, std::string_view text)
{
    std::string line(text);
    line += '\n';
    stream << line << std::flush;
}

void reportFailure(const char* callName, std::string_view message)
{
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.remove_suffix(1);
    writeLine(std::cerr, std::string(callName) + ": " + std::string(message));
}
