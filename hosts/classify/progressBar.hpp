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

    void advance();

private:
    using Clock = std::chrono::steady_clock;
    void draw();

    std::size_t total_;
    std::size_t done_ = 0;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point started_ = Clock::now();
    Clock::time_point drawn_;
};
