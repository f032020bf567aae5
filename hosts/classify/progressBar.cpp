/*
 * Counts finished images and redraws one stderr line from advance(), no sooner than longRun after
 * construction and then once per redrawInterval at most.
 */
#include "progressBar.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// A run shorter than this is over before a bar could tell anything.
constexpr auto longRun = std::chrono::seconds(1);
constexpr auto redrawInterval = std::chrono::milliseconds(100);
constexpr std::size_t barWidth = 40;

}  // namespace

ProgressBar::ProgressBar(std::size_t total) : total_(total), enabled_(isatty(STDERR_FILENO) != 0)
{
}

ProgressBar::~ProgressBar()
{
    // Nothing is sent unless a bar was drawn.
    if (shown_)
        std::fputs("\r\033[K", stderr);
}

void ProgressBar::advance()
{
    ++done_;
    if (!enabled_)
        return;
    const Clock::time_point now = Clock::now();
    if (now - started_ < longRun || (shown_ && now - drawn_ < redrawInterval))
        return;
    drawn_ = now;
    shown_ = true;
    draw();
}

void ProgressBar::draw()
{
    // Multiplying first keeps the integer division useful: 7 of 12 gives 280 / 12 = 23 marks.
    // done_ must not pass total_, or barWidth - filled would wrap.
    const std::size_t filled = barWidth * done_ / total_;
    const std::string bar = std::string(filled, '#') + std::string(barWidth - filled, '.');
    std::fprintf(stderr, "\r[%s] %zu/%zu", bar.c_str(), done_, total_);
    std::fflush(stderr);
}
