#pragma once

// classify's exit statuses, each with one meaning.
enum ExitStatus : int {
    allClassified = 0,
    someNotClassified = 1,
    cannotRun = 2,  // the run could not start, or could not go on
};
