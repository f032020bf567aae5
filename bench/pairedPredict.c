/*
 * pairedPredict: the time of a prediction, and of the network pass alone, for several builds
 * of the library side by side in one process. Each library, and each build's forwardPass module
 * (the pass with the OpenCV that build links), is loaded with dlopen (RTLD_LOCAL: each keeps its
 * own OpenCV) and given the same model. A library is timed on predict of the image, a module on
 * its passes of a ready batch. Each round times every one CALLS times, their order rotated one
 * place a round. Prints, for each, the median time over the rounds and the median of the
 * per-round ratios to the first of its kind (libraries, modules), with their 25th and 75th
 * percentiles.
 *
 *   pairedPredict PROTOTXT CAFFEMODEL IMAGE ROUNDS CALLS LIBRARY_OR_MODULE...   (2 to 8)
 *
 * Load one twice under two file names (a copy) for an A/A row: the machine's noise.
 * Exit status: 0 measured; 1 a library, a module, the model or the image could not be used.
 */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define MOST_ROUNDS 1000
#define MOST_TIMED 8

typedef int32_t (*InitSession)(const char*, const char*);
typedef int32_t (*Predict)(const char*);
typedef double (*ForwardSeconds)(const char*, const char*, int);

/* A library (predict set) or a forwardPass module (forwardSeconds set). */
struct Timed {
    const char* path;
    Predict predict;
    ForwardSeconds forwardSeconds;
};

static double secondsNow(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

static int ascending(const void* a, const void* b)
{
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

/* The value at fraction q (0.25, 0.5, 0.75) of the values, interpolated between neighbours. */
static double quantile(const double* values, int count, double q)
{
    static double sorted[MOST_ROUNDS];
    const double at = q * (count - 1);
    const int below = (int)at;
    memcpy(sorted, values, (size_t)count * sizeof *values);
    qsort(sorted, (size_t)count, sizeof *sorted, ascending);
    return below + 1 < count ? sorted[below] + (at - below) * (sorted[below + 1] - sorted[below]) : sorted[below];
}

/* Loads a library and its model, or a module; 0, with the reason on stderr, when it cannot. */
static int load(struct Timed* timed, const char* prototxt, const char* caffemodel)
{
    void* handle = dlopen(timed->path, RTLD_NOW | RTLD_LOCAL);
    InitSession initSession;
    if (handle == NULL) {
        fprintf(stderr, "pairedPredict: %s\n", dlerror());
        return 0;
    }
    *(void**)&timed->forwardSeconds = dlsym(handle, "forwardSeconds");
    if (timed->forwardSeconds != NULL) {
        if (timed->forwardSeconds(prototxt, caffemodel, 1) < 0) {
            fprintf(stderr, "pairedPredict: %s cannot run the model\n", timed->path);
            return 0;
        }
        return 1;
    }
    *(void**)&initSession = dlsym(handle, "initSession");
    *(void**)&timed->predict = dlsym(handle, "predict");
    if (initSession == NULL || timed->predict == NULL) {
        fprintf(stderr, "pairedPredict: %s is neither the library nor a forwardPass module\n", timed->path);
        return 0;
    }
    if (initSession(prototxt, caffemodel) != 0) {
        fprintf(stderr, "pairedPredict: %s cannot load the model\n", timed->path);
        return 0;
    }
    return 1;
}

/* Seconds per call over calls calls, or a negative number if one fails. */
static double secondsPerCall(const struct Timed* timed, char** argv, int calls)
{
    double start;
    int i;
    if (timed->forwardSeconds != NULL)
        return timed->forwardSeconds(argv[1], argv[2], calls);
    start = secondsNow();
    for (i = 0; i < calls; ++i)
        if (timed->predict(argv[3]) < 0)
            return -1;
    return (secondsNow() - start) / calls;
}

int main(int argc, char** argv)
{
    static double times[MOST_TIMED][MOST_ROUNDS], ratios[MOST_ROUNDS];
    struct Timed timed[MOST_TIMED];
    int rounds, calls, count, round, side, i;

    if (argc < 8 || argc > 6 + MOST_TIMED) {
        fprintf(stderr, "usage: pairedPredict PROTOTXT CAFFEMODEL IMAGE ROUNDS CALLS LIBRARY_OR_MODULE... (2 to %d)\n",
                MOST_TIMED);
        return 1;
    }
    rounds = atoi(argv[4]);
    calls = atoi(argv[5]);
    count = argc - 6;
    if (rounds < 1 || rounds > MOST_ROUNDS || calls < 1) {
        fprintf(stderr, "pairedPredict: ROUNDS must be 1 to %d and CALLS at least 1\n", MOST_ROUNDS);
        return 1;
    }
    for (side = 0; side < count; ++side) {
        timed[side].path = argv[6 + side];
        if (!load(&timed[side], argv[1], argv[2]))
            return 1;
    }
    for (round = 0; round < rounds; ++round)
        for (i = 0; i < count; ++i) {
            const int which = (i + round) % count;
            if ((times[which][round] = secondsPerCall(&timed[which], argv, calls)) < 0) {
                fprintf(stderr, "pairedPredict: %s failed on %s\n", timed[which].path, argv[3]);
                return 1;
            }
        }
    printf("%d rounds of %d calls; ratios to the first of each kind: median (25th-75th percentile)\n", rounds,
           calls);
    for (side = 0; side < count; ++side) {
        int first = 0;
        while ((timed[first].forwardSeconds == NULL) != (timed[side].forwardSeconds == NULL))
            ++first;
        printf("%s %s: %.1f us", timed[side].forwardSeconds != NULL ? "forward" : "predict", timed[side].path,
               quantile(times[side], rounds, 0.5) * 1e6);
        if (first != side) {
            for (round = 0; round < rounds; ++round)
                ratios[round] = times[side][round] / times[first][round];
            printf("  ratio %.3f (%.3f-%.3f)", quantile(ratios, rounds, 0.5), quantile(ratios, rounds, 0.25),
                   quantile(ratios, rounds, 0.75));
        }
        printf("\n");
    }
    return 0;
}
