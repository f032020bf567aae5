#include "boundary/boundary.hpp"

#include <opencv2/core/utils/logger.hpp>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>
#include <string>

namespace {

std::atomic<bool> consoleOn{true};

// Per thread, so that threads failing at once each read their own. A buffer, not a string: a
// thread_local with a destructor would keep the library loaded until its thread ends (glibc
// defers the unloading for it). Longer messages are cut.
constexpr std::size_t failureRoom = 8192;
thread_local char lastFailure[failureRoom];

std::string_view withoutTrailingNewlines(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Each line goes out in one write, so lines from processes sharing a stream do not mix. A line
// that cannot be written is lost: a host whose stream raises on failure (exceptions(badbit))
// must not have the call itself fail for it.
void writeLine(std::ostream& stream, std::string_view text) noexcept
{
    if (!consoleOn.load())
        return;
    try {
        std::string line(text);
        line += '\n';
        stream << line << std::flush;
    } catch (...) {
    }
}

void record(std::string_view text) noexcept
{
    const std::size_t kept = std::min(text.size(), failureRoom - 1);
    std::copy_n(text.data(), kept, lastFailure);
    lastFailure[kept] = '\0';
}

std::string callLine(const char* callName, std::string_view message)
{
    return std::string(callName) + ": " + std::string(withoutTrailingNewlines(message));
}

}  // namespace

void writeNotice(std::string_view text) noexcept
{
    writeLine(std::cout, text);
}

void reportVerbatim(std::string_view text) noexcept
{
    record(withoutTrailingNewlines(text));
    writeLine(std::cerr, text);
}

void reportFailure(const char* callName, std::string_view message) noexcept
{
    try {
        const std::string line = callLine(callName, message);
        record(line);
        writeLine(std::cerr, line);
    } catch (...) {
    }
}

void recordFailure(const char* callName, std::string_view message) noexcept
{
    try {
        record(callLine(callName, message));
    } catch (...) {
    }
}

void clearFailure() noexcept
{
    lastFailure[0] = '\0';
}

const char* lastFailureMessage() noexcept
{
    return lastFailure;
}

void switchConsoleOutput(bool enabled) noexcept
{
    using namespace cv::utils::logging;
    static std::mutex switching;
    static LogLevel levelFound = LOG_LEVEL_INFO;
    try {
        const std::lock_guard<std::mutex> oneSwitchAtATime(switching);
        if (enabled == consoleOn.load())
            return;
        if (enabled)
            setLogLevel(levelFound);
        else
            levelFound = setLogLevel(LOG_LEVEL_SILENT);
        consoleOn.store(enabled);
    } catch (...) {
    }
}
