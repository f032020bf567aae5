#pragma once

#include <stdexcept>

// A reason the run cannot start (a missing model, an unreadable labels file, ...): classify says
// it in one line and ends with ExitStatus::cannotRun.
struct SetupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
