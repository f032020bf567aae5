/* A host written in C: the header compiles as C and the three calls link and answer. */
#include "classifier.h"

#include <stdio.h>

int main(void)
{
    if (predict(NULL) != -1) {
        fputs("predict(NULL) did not answer -1\n", stderr);
        return 1;
    }
    int32_t count = 7;
    if (predictScores(NULL, NULL, 0, &count) != -1 || count != 0) {
        fputs("predictScores(NULL, NULL, 0, &count) did not answer -1 with count 0\n", stderr);
        return 1;
    }
    if (initSession(NULL, NULL) != -1) {
        fputs("initSession(NULL, NULL) did not answer -1\n", stderr);
        return 1;
    }
    return 0;
}
