/*
 * A host that forks again and again while another of its threads is inside predict, as Python's
 * multiprocessing does: every child must find the library usable and answer, within a time
 * limit. The child's answer is its exit status.
 *   forkHost <prototxt> <caffemodel> <image> <expected answer>
 */
#include "classifier.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { forks = 100, childSeconds = 10, childBlocked = -1000 };

static const char* image;
static int expected;
static atomic_int predicted;
static atomic_int stopping;

static void* predictUntilStopped(void* unused)
{
    (void)unused;
    while (!atomic_load(&stopping)) {
        if (predict(image) != expected) {
            fprintf(stderr, "forkHost: the parent's thread got another answer than %d\n", expected);
            exit(2);
        }
        atomic_store(&predicted, 1);
    }
    return NULL;
}

/* The child's exit status, -signal when a signal ended it, or childBlocked when it did not end
 * within childSeconds (it is then killed). */
static int childOutcome(pid_t child)
{
    const struct timespec pause = {0, 10 * 1000 * 1000};
    for (int waited = 0; waited < childSeconds * 100; ++waited) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        nanosleep(&pause, NULL);
    }
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
    return childBlocked;
}

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: forkHost <prototxt> <caffemodel> <image> <expected answer>\n");
        return 2;
    }
    image = argv[3];
    expected = atoi(argv[4]);
    if (initSession(argv[1], argv[2]) != 0)
        return 2;
    pthread_t thread;
    if (pthread_create(&thread, NULL, predictUntilStopped, NULL) != 0)
        return 2;
    while (!atomic_load(&predicted))
        sched_yield();
    int failures = 0;
    for (int round = 0; round < forks && failures == 0; ++round) {
        const pid_t child = fork();
        if (child == 0)
            _exit(predict(image));
        const int outcome = childOutcome(child);
        if (outcome == childBlocked)
            fprintf(stderr, "forkHost: child %d of %d did not answer within %d s\n", round + 1, forks, childSeconds);
        else if (outcome != expected)
            fprintf(stderr, "forkHost: child %d of %d ended with %d, not the answer %d\n", round + 1, forks, outcome,
                    expected);
        failures += outcome != expected;
    }
    atomic_store(&stopping, 1);
    pthread_join(thread, NULL);
    if (failures == 0)
        printf("forkHost: %d children forked during predictions answered %d\n", forks, expected);
    return failures == 0 ? 0 : 1;
}
