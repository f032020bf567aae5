"""The trainer's progress on stderr: a line per epoch, and on a terminal a bar under the lines
that is redrawn in place, as classify draws its own."""

import sys
import time

BAR_WIDTH = 30
REDRAW_SECONDS = 0.1
ERASE_LINE = "\r\033[K"


def clock(seconds):
    seconds = int(round(seconds))
    return "%d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60) \
        if seconds >= 3600 else "%d:%02d" % (seconds // 60, seconds % 60)


class Progress:
    def __init__(self, stream=sys.stderr):
        self.stream = stream
        self.terminal = stream.isatty()
        self.shown = False
        self.drawn = 0.0

    def line(self, text):
        """A line that stays, above the bar."""
        self.erase()
        self.stream.write(text + "\n")
        self.stream.flush()

    def bar(self, done, total, text):
        """The bar at done of total, followed by text; on a terminal only."""
        now = time.monotonic()
        if not self.terminal or (now - self.drawn < REDRAW_SECONDS and done < total):
            return
        self.drawn = now
        filled = BAR_WIDTH * done // max(total, 1)
        self.stream.write("%s[%s%s] %s" % (ERASE_LINE, "#" * filled, "." * (BAR_WIDTH - filled),
                                           text))
        self.stream.flush()
        self.shown = True

    def erase(self):
        if self.shown:
            self.stream.write(ERASE_LINE)
            self.shown = False


class TrainingClock:
    """Images a second and time left, over the steps done so far."""

    def __init__(self, epochs, stepsPerEpoch):
        self.started = time.monotonic()
        self.totalSteps = epochs * stepsPerEpoch
        self.images = 0

    def step(self, doneSteps, batchSize):
        self.images += batchSize
        elapsed = max(time.monotonic() - self.started, 1e-9)
        left = elapsed * (self.totalSteps - doneSteps) / max(doneSteps, 1)
        return "%.0f images/s, %s left" % (self.images / elapsed, clock(left))
