/*
 * Draws a bar on stderr that starts with a carriage return, so that each drawing covers the last.
 * advance() counts and, once the run has lasted a second, draws at most once an interval; the
 * makeRoom methods and the destructor wipe the line, with shown_ telling them whether there is a
 * bar to wipe.
 */
#include "output/progressBar.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// A run shorter than this is over before a bar could tell anything.
constexpr auto longRun = std::chrono::seconds(1);
constexpr auto redrawInterval = std::chrono::milliseconds(100);
constexpr std::size_t barWidth = 40;

constexpr const char* eraseLine = "\r\033[K";

// Two terminals are the same when their device numbers agree: st_rdev is the number of the
// terminal itself, st_dev that of the file system holding it.
bool sameTerminal(int fd, int otherFd)
{
    struct stat file, otherFile;
    return isatty(fd) != 0 && isatty(otherFd) != 0 && fstat(fd, &file) == 0 &&
           fstat(otherFd, &otherFile) == 0 && file.st_rdev == otherFile.st_rdev;
}

}  // namespace

ProgressBar::ProgressBar(std::size_t total)
    : total_(total),
      enabled_(isatty(STDERR_FILENO) != 0),
      sharesTerminalWithResults_(sameTerminal(STDOUT_FILENO, STDERR_FILENO))
{
}

ProgressBar::~ProgressBar()
{
    if (shown_)
        std::fputs(eraseLine, stderr);
}

void ProgressBar::makeRoomForResults()
{
    if (sharesTerminalWithResults_)
        erase();
}

void ProgressBar::makeRoomForDiagnostic()
{
    erase();
}

void ProgressBar::erase()
{
    if (!shown_)
        return;
    std::fputs(eraseLine, stderr);
    shown_ = false;
}

void ProgressBar::advance()
{
    ++done_;
    if (!enabled_)
        return;
    const Clock::time_point now = Clock::now();
    // Erased for results or not, the bar is drawn at most once an interval.
    if (now - started_ < longRun || now - drawn_ < redrawInterval)
        return;
    drawn_ = now;
    shown_ = true;
    draw();
}

void ProgressBar::draw()
{
    // The division rounds down, so the bar is full only at the end: 1 of 3 fills 13 of the 40
    // cells.
    const std::size_t filled = barWidth * done_ / total_;
    const std::string bar = std::string(filled, '#') + std::string(barWidth - filled, '.');
    std::fprintf(stderr, "\r[%s] %zu/%zu", bar.c_str(), done_, total_);
    std::fflush(stderr);
}
