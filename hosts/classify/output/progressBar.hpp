#pragma once
// A progress bar on stderr for runs long enough to wonder about, and only when stderr is a
// terminal: a log file or a pipe gets none of it.

#include <chrono>
#include <cstddef>

class ProgressBar {
public:
    explicit ProgressBar(std::size_t total);
    ~ProgressBar();  // clears the bar
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Called before result lines go to stdout. When stdout is the terminal the bar is on, the
    // bar is erased, so that the lines do not run on from it; the next advance() draws it again.
    void makeRoomForResults();
    // Called before a diagnostic goes to stderr: the bar is erased, so that the diagnostic
    // starts on a line of its own; the next advance() draws it again.
    void makeRoomForDiagnostic();
    void advance();

private:
    using Clock = std::chrono::steady_clock;
    void draw();
    void erase();

    std::size_t total_;
    std::size_t done_ = 0;
    bool enabled_;
    bool sharesTerminalWithResults_;
    bool shown_ = false;  // the bar is on the screen now
    Clock::time_point started_ = Clock::now();
    Clock::time_point drawn_;
};
