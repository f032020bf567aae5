#pragma once

// classify's exit statuses, each with one meaning. Unscoped, so that a status is the int that
// main returns; written ExitStatus::name all the same.
enum ExitStatus : int {
    allClassified = 0,
    someNotClassified = 1,
    cannotRun = 2,  // the run could not start, or could not go on
};
