#include "session/session.hpp"

#if !defined(_WIN32)
#include <pthread.h>
#endif

cv::dnn::Net sessionNet;
std::mutex sessionMutex;

#if !defined(_WIN32)
namespace {

// A fork copies the lock as it stands, but not the thread holding it: a child forked while
// another thread was inside a call would wait on it for ever. The fork waits for that call to
// end instead, so the child also gets the session whole; both sides then let the lock go.
void holdSessionForFork()
{
    sessionMutex.lock();
}

void releaseSessionAfterFork()
{
    sessionMutex.unlock();
}

// Registered at load; glibc drops the handlers of a library when it is unloaded.
const int forkHandlers = pthread_atfork(holdSessionForFork, releaseSessionAfterFork, releaseSessionAfterFork);

}  // namespace
#endif
