/*
 * classifyFiles: the smallest useful host, in C. Loads a Caffe network and prints
 * "path<TAB>class<TAB>score" for each image named, with the network's score of that class,
 * and "path<TAB>error" for one that cannot be classified.
 *
 *   classifyFiles PROTOTXT CAFFEMODEL IMAGE...
 *
 * Exit status: 0 all classified, 1 some not classified, 2 the network could not be loaded, the
 * arguments are wrong or the results could not be written (a full disk, say).
 */
#include "classifier.h"

#include <stdio.h>

/* Room for the scores of a network of up to this many classes; the scores of more are not copied. */
#define SCORE_ROOM 1000

static int writeResult(const char* path, int32_t classId, const float* scores)
{
    if (classId < 0)
        return printf("%s\terror\n", path);
    if (classId >= SCORE_ROOM)
        return printf("%s\t%ld\n", path, (long)classId);
    return printf("%s\t%ld\t%g\n", path, (long)classId, scores[classId]);
}

/* Said right after the write that failed, while errno still tells why. */
static int cannotWrite(void)
{
    perror("classifyFiles: cannot write the results");
    return 2;
}

int main(int argc, char** argv)
{
    int anyFailed = 0;
    int i;

    if (argc < 4) {
        fputs("usage: classifyFiles PROTOTXT CAFFEMODEL IMAGE...\n", stderr);
        return 2;
    }
    /* The library has said why on stderr. */
    if (initSession(argv[1], argv[2]) != 0)
        return 2;
    for (i = 3; i < argc; ++i) {
        static float scores[SCORE_ROOM];
        const int32_t classId = predictScores(argv[i], scores, SCORE_ROOM, NULL);
        if (classId < 0)
            anyFailed = 1;
        if (writeResult(argv[i], classId, scores) < 0)
            return cannotWrite();
    }
    if (fflush(stdout) != 0)
        return cannotWrite();
    return anyFailed;
}
