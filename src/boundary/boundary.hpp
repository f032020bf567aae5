#pragma once
// How the library reports outcomes: one flushed line a diagnostic, and no C++ failure ever
// crossing the C interface (one would terminate the host).

#include <opencv2/core.hpp>

#include <cstdint>
#include <exception>
#include <ostream>
#include <string_view>

// Writes text and a newline, then flushes so the line is out before the call returns. Raises
// nothing: a line that cannot be written is dropped.
void writeLine(std::ostream& stream, std::string_view text) noexcept;

// Writes "callName: message" on stderr as one line, dropping the newlines OpenCV ends its
// messages with. Raises nothing.
void reportFailure(const char* callName, std::string_view message) noexcept;

// Runs the body of an exported call and turns any failure that escapes it into one line on
// stderr and the answer -1.
template <class Body>
std::int32_t stopFailuresAtBoundary(const char* callName, Body body) noexcept
{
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
