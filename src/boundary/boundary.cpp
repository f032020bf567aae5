#include "boundary/boundary.hpp"

#include <iostream>

void writeLine(std::ostream& stream, std::string_view text)
{
    stream << text << '\n' << std::flush;
}

void reportFailure(const char* callName, std::string_view message)
{
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.remove_suffix(1);
    std::cerr << callName << ": " << message << '\n' << std::flush;
}
