#pragma once
// The checks made on the files of a run before it starts, so that it does not end in vain: the
// inputs can be read, and the report can be written without replacing any of them or what the
// standard streams write to. Each throws SetupError, saying what is wrong in one line.

#include <string>
#include <vector>

// Throws when file is not a regular file (a FIFO would block the open, and a device might never
// end) or cannot be opened; what names its role ("network description", ...).
void requireReadable(const std::string& file, const std::string& what);

// Throws when reportPath cannot be written: it exists and is not a regular file (or a link to
// one), its folder cannot be written, it is a file made read-only or one that its sticky folder
// keeps from this user, or it is the file that standard output or standard error writes to.
void requireWritableReport(const std::string& reportPath);

// A file the run reads, and what it is to the run ("image", "truth file", ...).
struct InputFile {
    std::string what;
    std::string path;
};

// Throws when reportPath names one of the inputs: the same file (device and inode), or the same
// path once made absolute and normalised, as for an input that does not exist yet.
void requireReportApartFrom(const std::string& reportPath, const std::vector<InputFile>& inputs);
