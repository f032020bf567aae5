/*
 * Wraps read, write, poll and waitpid so that a signal does not surface as a failed call. readSome
 * and writeSome make one transfer each; transferAll builds readAll and writeAll on them, and
 * readToEnd loops on readSome until the end. When a descriptor has nothing to give or no room,
 * these loops sleep in awaitReady and then try again.
 */
#include "io/fdIo.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

// A descriptor that does not block gave EAGAIN: waits until it is ready for events.
bool awaitReady(int fd, short events)
{
    // The wait has no time limit. A hang-up or an error on fd also ends it with true, and the next
    // transfer then reports what happened.
    pollfd watched{fd, events, 0};
    while (poll(&watched, 1, -1) < 0)
        if (errno != EINTR)
            return false;
    return true;
}

// Moves all size bytes with transfer (readSome or writeSome); false when fd ends or fails first.
template <typename Byte, typename Transfer>
bool transferAll(Transfer transfer, short events, int fd, Byte* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t moved = transfer(fd, bytes, size);
        if (moved < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && awaitReady(fd, events))
            continue;
        // Zero from a read is the end of fd. A failed awaitReady also lands here, with errno from
        // poll.
        if (moved <= 0)
            return false;
        // If 65536 of 262144 bytes moved, the next call starts 65536 further on with 196608 left.
        bytes += moved;
        size -= static_cast<std::size_t>(moved);
    }
    return true;
}

}  // namespace

ssize_t readSome(int fd, void* data, std::size_t size)
{
    ssize_t count;
    while ((count = read(fd, data, size)) < 0 && errno == EINTR) {
    }
    return count;
}

ssize_t writeSome(int fd, const void* data, std::size_t size)
{
    ssize_t count;
    while ((count = write(fd, data, size)) < 0 && errno == EINTR) {
    }
    return count;
}

bool writeAll(int fd, const void* data, std::size_t size)
{
    return transferAll(writeSome, POLLOUT, fd, static_cast<const char*>(data), size);
}

bool readAll(int fd, void* data, std::size_t size)
{
    return transferAll(readSome, POLLIN, fd, static_cast<char*>(data), size);
}

std::string readToEnd(int fd)
{
    std::string text;
    char bytes[65536];
    for (;;) {
        const ssize_t count = readSome(fd, bytes, sizeof bytes);
        if (count == 0)
            return text;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && awaitReady(fd, POLLIN))
            continue;
        if (count < 0)
            throw std::system_error(errno, std::generic_category());
        text.append(bytes, static_cast<std::size_t>(count));
    }
}

std::string errnoText(int error)
{
    return std::strerror(error);
}

int waitForChild(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}
