/*
 * Asks stat for the type bits of a path's mode and gives a phrase that fits into an error message;
 * a failed stat and a regular file both give nothing.
 */
#include "input/fileKind.hpp"

#include <sys/stat.h>

std::optional<std::string> nonRegularKind(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return std::nullopt;
    switch (status.st_mode & S_IFMT) {
    case S_IFREG:
        return std::nullopt;
    case S_IFDIR:
        return "a directory";
    case S_IFIFO:
        return "a FIFO";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFSOCK:
        return "a socket";
    default:
        return "a special file";
    }
}
