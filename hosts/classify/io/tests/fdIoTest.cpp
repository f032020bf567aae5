// The file-descriptor calls on pipes: whole transfers across short ones, signals and descriptors
// that do not block, and what a single read or write tells.

#include "io/fdIo.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace {

struct Pipe {
    Pipe()
    {
        int ends[2];
        if (pipe(ends) == 0) {
            readFd = ends[0];
            writeFd = ends[1];
        }
    }
    ~Pipe()
    {
        close(readFd);
        close(writeFd);
    }
    int readFd = -1;
    int writeFd = -1;
};

void nothing(int) {}

TEST(FdIo, wholeTransfersGoOnPastAFullPipeAndSignalsWhetherItBlocksOrNot)
{
    // Four times a pipe's 64 KiB, so that the writer waits on the reader many times over; the
    // reader is interrupted by a signal now and then.
    const std::string bytes(1 << 18, 'x');
    struct sigaction action {};
    action.sa_handler = nothing;  // no SA_RESTART: each signal interrupts the call it meets
    sigaction(SIGUSR1, &action, nullptr);
    for (const bool nonBlocking : {false, true}) {
        Pipe pipe;
        if (nonBlocking) {
            fcntl(pipe.readFd, F_SETFL, O_NONBLOCK);
            fcntl(pipe.writeFd, F_SETFL, O_NONBLOCK);
        }
        std::string received(bytes.size(), '\0');
        bool whole = false;
        std::thread reader([&] { whole = readAll(pipe.readFd, received.data(), received.size()); });
        const pthread_t readerThread = reader.native_handle();
        for (int k = 0; k < 5; ++k) {
            pthread_kill(readerThread, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(writeAll(pipe.writeFd, bytes.data(), bytes.size())) << nonBlocking;
        reader.join();
        EXPECT_TRUE(whole) << nonBlocking;
        EXPECT_EQ(received, bytes) << nonBlocking;
    }
    signal(SIGUSR1, SIG_DFL);
}

TEST(FdIo, aReadTellsTheEndNothingNowAndAFailure)
{
    Pipe ended;
    close(ended.writeFd);
    ended.writeFd = -1;
    char byte = 0;
    EXPECT_EQ(readSome(ended.readFd, &byte, 1), 0);
    EXPECT_FALSE(readAll(ended.readFd, &byte, 1));

    Pipe empty;
    fcntl(empty.readFd, F_SETFL, O_NONBLOCK);
    EXPECT_EQ(readSome(empty.readFd, &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);

    EXPECT_EQ(readSome(-1, &byte, 1), -1);
    EXPECT_EQ(errnoText(errno), "Bad file descriptor");
}

TEST(FdIo, readsToTheEnd)
{
    Pipe pipe;
    const std::string text = "paths\non\nstandard input\n";
    ASSERT_TRUE(writeAll(pipe.writeFd, text.data(), text.size()));
    close(pipe.writeFd);
    pipe.writeFd = -1;
    EXPECT_EQ(readToEnd(pipe.readFd), text);
    EXPECT_THROW(readToEnd(-1), std::system_error);
}

}  // namespace
