/*
 * pairedPredict: the time of one predict per image for two builds of the library, side by side
 * in one process. Each library is loaded with dlopen (RTLD_LOCAL: each keeps its own OpenCV),
 * given the same model, and asked for the same image in alternating rounds, the first to run
 * swapped every round. Prints the median time per image of each and the median of the
 * per-round ratios (second / first).
 *
 *   pairedPredict LIBRARY_A LIBRARY_B PROTOTXT CAFFEMODEL IMAGE [ROUNDS [CALLS]]
 *
 * Exit status: 0 measured; 1 a library, its model or the image could not be used.
 */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#define MOST_ROUNDS 1000

typedef int32_t (*InitSession)(const char*, const char*);
typedef int32_t (*Predict)(const char*);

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

static double median(double* values, int count)
{
    qsort(values, (size_t)count, sizeof *values, ascending);
    return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

/* Loads one library and its model; NULL, with the reason on stderr, when it cannot. */
static Predict loadPredict(const char* library, const char* prototxt, const char* caffemodel)
{
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    InitSession initSession;
    Predict predict;
    if (handle == NULL) {
        fprintf(stderr, "pairedPredict: %s\n", dlerror());
        return NULL;
    }
    *(void**)&initSession = dlsym(handle, "initSession");
    *(void**)&predict = dlsym(handle, "predict");
    if (initSession == NULL || predict == NULL || initSession(prototxt, caffemodel) != 0) {
        fprintf(stderr, "pairedPredict: %s cannot load the model\n", library);
        return NULL;
    }
    return predict;
}

/* Seconds per image over calls predictions, or a negative number if one fails. */
static double secondsPerImage(Predict predict, const char* image, int calls)
{
    const double start = secondsNow();
    int i;
    for (i = 0; i < calls; ++i)
        if (predict(image) < 0)
            return -1;
    return (secondsNow() - start) / calls;
}

int main(int argc, char** argv)
{
    static double times[2][MOST_ROUNDS], ratios[MOST_ROUNDS];
    Predict predict[2];
    int rounds, calls, round, side;

    if (argc < 6 || argc > 8) {
        fprintf(stderr, "usage: pairedPredict LIBRARY_A LIBRARY_B PROTOTXT CAFFEMODEL IMAGE [ROUNDS [CALLS]]\n");
        return 1;
    }
    rounds = argc > 6 ? atoi(argv[6]) : 30;
    calls = argc > 7 ? atoi(argv[7]) : 50;
    if (rounds < 1 || rounds > MOST_ROUNDS || calls < 1) {
        fprintf(stderr, "pairedPredict: ROUNDS must be 1 to %d and CALLS at least 1\n", MOST_ROUNDS);
        return 1;
    }
    for (side = 0; side < 2; ++side)
        if ((predict[side] = loadPredict(argv[1 + side], argv[3], argv[4])) == NULL)
            return 1;
    for (round = 0; round < rounds; ++round) {
        for (side = 0; side < 2; ++side) {
            const int which = (side + round) % 2;
            if ((times[which][round] = secondsPerImage(predict[which], argv[5], calls)) < 0) {
                fprintf(stderr, "pairedPredict: %s cannot classify %s\n", argv[1 + which], argv[5]);
                return 1;
            }
        }
        ratios[round] = times[1][round] / times[0][round];
    }
    printf("%s: %.1f us per image (A)\n", argv[1], median(times[0], rounds) * 1e6);
    printf("%s: %.1f us per image (B)\n", argv[2], median(times[1], rounds) * 1e6);
    printf("B / A: %.3f (median of %d rounds of %d calls each)\n", median(ratios, rounds), rounds, calls);
    return 0;
}
