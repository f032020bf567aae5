/*
 * Copies the model's files into memory files and gives out their paths under /proc/self/fd. Such a
 * path means the descriptor of whichever process opens it, so a forked worker reaches the copy
 * through the one it inherited. The snapshot must therefore outlive every start of a worker.
 */
#include "workers/parent/modelSnapshot.hpp"

#include "io/fdIo.hpp"
#include "records/setupError.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Opening this path starts at offset 0, although the copying left the descriptor's own offset at
// the end.
std::string fdPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

[[noreturn]] void cannotCopy(const std::string& file, int error)
{
    throw SetupError("cannot read the model file " + file + ": " + std::strerror(error));
}

// A memory file holding what file holds now.
int copyIntoMemory(const std::string& file)
{
    const int source = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        cannotCopy(file, errno);
    const int copy = memfd_create("model", 0);
    if (copy < 0) {
        // Kept before close, which may overwrite errno.
        const int error = errno;
        close(source);
        cannotCopy(file, error);
    }
    char bytes[1 << 16];
    ssize_t count = 0;
    while ((count = readSome(source, bytes, sizeof bytes)) != 0) {
        if (count < 0 || !writeAll(copy, bytes, static_cast<std::size_t>(count))) {
            const int error = errno;
            close(source);
            close(copy);
            cannotCopy(file, error);
        }
    }
    close(source);
    return copy;
}

}  // namespace

ModelSnapshot::ModelSnapshot(const ModelFiles& model)
{
    prototxtFd_ = copyIntoMemory(model.prototxt);
    files_.prototxt = fdPath(prototxtFd_);
    if (model.caffemodel.empty())
        return;
    // A constructor that throws runs no destructor, so the first copy is closed here.
    try {
        caffemodelFd_ = copyIntoMemory(model.caffemodel);
    } catch (...) {
        close(prototxtFd_);
        throw;
    }
    files_.caffemodel = fdPath(caffemodelFd_);
}

ModelSnapshot::~ModelSnapshot()
{
    close(prototxtFd_);
    if (caffemodelFd_ >= 0)
        close(caffemodelFd_);
}
