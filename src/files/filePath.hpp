#pragma once
// A file's name as the host gave it, and the file read through that name exactly once.

#include <cstddef>
#include <string>

class FilePath {
public:
    // An 8-bit name, handed to the system unchanged (on Windows, in the ANSI code page). A null
    // pointer is taken as an empty name.
    explicit FilePath(const char* path);
#ifdef _WIN32
    // A UTF-16 name, opened through its wide form so that any name reaches its file.
    explicit FilePath(const wchar_t* path);
#endif

    // The name for messages: as given, or a wide name in UTF-8.
    const std::string& shown() const { return shown_; }

    // The name for OpenCV's readers that take names only: as given, or a wide name in the ANSI
    // code page; empty when a wide name has no exact form there.
    std::string forNamedReaders() const;

    // Opens the file, without blocking and closed to child processes.
    int openToRead() const;

    // Whether the name gives something other than a file (a folder, a FIFO, a device), or a link
    // to one; false when it gives nothing.
    bool namesSomethingOtherThanAFile() const;

private:
    std::string shown_;
#ifdef _WIN32
    std::wstring wide_;
    bool isWide_ = false;
#endif
};

// A file opened once through its name, without blocking, and looked at on the open descriptor:
// anything other than a regular file is not read (a FIFO would block, a device could be read for
// ever), and a name that gives one is not even opened. Closed when it goes.
class OpenedFile {
public:
    explicit OpenedFile(const FilePath& path);
    ~OpenedFile();
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    enum class State { isAFile, cannotOpen, notAFile };
    State state() const { return state_; }
    // The system's words for a failed open, or "it is not a file".
    const std::string& reason() const { return reason_; }

    // The file's bytes from its start, at most limit of them (limit + 1 tells that there are
    // more). Raises std::runtime_error with the system's words when reading fails.
    std::string readUpTo(std::size_t limit) const;

    // A name by which OpenCV's readers that take names reach this very file: on Linux its open
    // descriptor, so that the name cannot have been given to another file meanwhile; elsewhere
    // the name as FilePath gives it to such readers.
    std::string nameReachingIt() const;

private:
    const FilePath& path_;
    int fd_;
    std::size_t sizeWhenOpened_ = 0;
    State state_;
    std::string reason_;
};

// The file's whole content. Raises std::runtime_error naming the file, with OpenCV's words for a
// file it cannot open, when it cannot be opened or read or is not a file.
std::string readWholeFile(const FilePath& path);
