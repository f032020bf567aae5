// Nothing leaves the C interface, not even when the host's own streams raise on a failed write.

#include "classifier.h"
#include "caffeNet.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iostream>

#include <unistd.h>

namespace {

// Why a stream set by the test cannot reach the library where the library has streams of its own.
#ifdef _WIN32
constexpr const char* hostStreamsAreUnseen =
    "the DLL links a C++ runtime of its own, whose streams are not this program's std::cout and std::cerr";
#else
constexpr const char* hostStreamsAreUnseen = nullptr;
#endif

// Runs call with the stream set to raise on any failed write, as a C++ host may set std::cerr,
// and with its file descriptor closed so that every write fails; then puts both back.
void withRaisingStream(std::ostream& stream, int fd, const std::function<void()>& call)
{
    std::fflush(nullptr);
    const int saved = dup(fd);
    ASSERT_GE(saved, 0);
    close(fd);
    const std::ios::iostate mask = stream.exceptions();
    stream.exceptions(std::ios::badbit | std::ios::failbit);
    call();
    const bool writeFailed = stream.bad();
    stream.clear();
    stream.exceptions(mask);
    dup2(saved, fd);
    close(saved);
    EXPECT_TRUE(writeFailed) << "the call wrote nothing on the stream, so it proves nothing";
}

TEST(BoundaryTest, aDiagnosticOnARaisingStderrIsDroppedNotThrown)
{
    if (hostStreamsAreUnseen != nullptr)
        GTEST_SKIP() << hostStreamsAreUnseen;
    ScratchDir dir;
    const ModelFiles empty = writeNet(dir.path(), "empty", emptyNet());
    withRaisingStream(std::cerr, 2, [&] {
        EXPECT_EQ(initSession(empty.prototxt.c_str(), empty.caffemodel.c_str()), -1);
        EXPECT_EQ(predict("image.png"), -1);
    });
}

TEST(BoundaryTest, theSuccessNoticeOnARaisingStdoutIsDroppedNotThrown)
{
    if (hostStreamsAreUnseen != nullptr)
        GTEST_SKIP() << hostStreamsAreUnseen;
    ScratchDir dir;
    const ModelFiles files = writeNet(dir.path(), "grid", regionGridNet(2, 2));
    withRaisingStream(std::cout, 1, [&] {
        EXPECT_EQ(initSession(files.prototxt.c_str(), files.caffemodel.c_str()), 0);
    });
    const std::string image = dir.writeImage("cell3.png", imageBrightIn({28, 28}, {14, 14, 14, 14}));
    EXPECT_EQ(predict(image.c_str()), 3);
}

}  // namespace
