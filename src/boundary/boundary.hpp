#pragma once
// How the library reports outcomes: one flushed line a diagnostic, the calling thread's record of
// its last failure, and no C++ failure ever crossing the C interface (one would terminate the
// host).

#include <opencv2/core.hpp>

#include <cstdint>
#include <exception>
#include <string_view>

// Writes "finish init dnn model" and any other notice on stdout as one flushed line, unless the
// host has turned the library's console output off. Raises nothing: a line that cannot be
// written is dropped.
void writeNotice(std::string_view text) noexcept;

// Records text, without the newlines it may end with, as the calling thread's last failure, and
// writes it as it stands, then a newline, on stderr unless the console output is off. For
// OpenCV's messages, which hosts match byte for byte. Raises nothing.
void reportVerbatim(std::string_view text) noexcept;

// Records and writes "callName: message" as one line, dropping the newlines OpenCV ends its
// messages with. Raises nothing.
void reportFailure(const char* callName, std::string_view message) noexcept;

// Records "callName: message" as the last failure without writing it: for the outcomes whose
// silence on stderr the interface promises. Raises nothing.
void recordFailure(const char* callName, std::string_view message) noexcept;

// Forgets the calling thread's last failure: each exported call starts afresh.
void clearFailure() noexcept;

// The calling thread's last failure, its first 8191 bytes; "" when there is none.
const char* lastFailureMessage() noexcept;

// Turns the library's own lines on or off for the process; off also silences OpenCV's logging,
// and on gives it back the level it had when it was turned off.
void switchConsoleOutput(bool enabled) noexcept;

// Runs the body of an exported call and turns any failure that escapes it into one line on
// stderr and the answer -1.
template <class Body>
std::int32_t stopFailuresAtBoundary(const char* callName, Body body) noexcept
{
    clearFailure();
    try {
        return body();
    } catch (const cv::Exception& err) {
        reportFailure(callName, err.msg);
    } catch (const std::exception& err) {
        reportFailure(callName, err.what());
    } catch (...) {
        reportFailure(callName, "unknown failure");
    }
    return -1;
}
