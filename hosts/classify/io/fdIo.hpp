#pragma once
// classify's system calls on file descriptors, written once: each call that a signal interrupts
// is made again, a short transfer goes on where it stopped, and a descriptor that does not block
// is waited on where a whole transfer is asked for. A failure leaves errno as the call set it.

#include <sys/types.h>

#include <cstddef>
#include <string>

// Writes all size bytes to fd; false when a write fails first.
bool writeAll(int fd, const void* data, std::size_t size);

// Reads exactly size bytes from fd; false when fd ends or fails first.
bool readAll(int fd, void* data, std::size_t size);

// One read of at most size bytes: their count, 0 at the end, or -1 with errno set (EAGAIN when
// a descriptor that does not block has nothing now).
ssize_t readSome(int fd, void* data, std::size_t size);

// One write of at most size bytes: their count, or -1 with errno set (EAGAIN when a descriptor
// that does not block has no room now).
ssize_t writeSome(int fd, const void* data, std::size_t size);

// Everything fd gives until its end. Throws std::system_error when a read fails.
std::string readToEnd(int fd);

// errno's words for error: "No such file or directory".
std::string errnoText(int error);

// Waits for the child pid to end and gives its status as waitpid reports it.
int waitForChild(pid_t pid);
