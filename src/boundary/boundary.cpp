#include "boundary/boundary.hpp"

#include <iostream>
#include <string>

// Each line goes out in one write, so lines from processes sharing a stream do not mix. A line
// that cannot be written is lost: a host whose stream raises on failure (exceptions(badbit))
// must not have the call itself fail for it.
void writeLine(std::ostream& stream, std::string_view text) noexcept
{
    try {
        std::string line(text);
        line += '\n';
        stream << line << std::flush;
    } catch (...) {
    }
}

void reportFailure(const char* callName, std::string_view message) noexcept
{
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.remove_suffix(1);
    try {
        writeLine(std::cerr, std::string(callName) + ": " + std::string(message));
    } catch (...) {
    }
}
