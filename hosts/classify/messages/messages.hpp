#pragma once
// classify's own diagnostics on stderr, all written one way: "classify: message", one line each.

#include <string>
#include <string_view>

// Writes "classify: message" on stderr as one line in one write, so that it cannot mix with the
// lines of the workers sharing the stream.
void sayLine(std::string_view message);

// A path as classify's diagnostics name it: with "\\", "\t" and "\n" for a backslash, a tab and
// a newline, as in a result line, so that the message stays one line, and with "\r" for a
// carriage return and "\x1b" and the like for the other control characters, which a terminal
// would obey rather than show.
std::string shownPath(std::string_view path);
