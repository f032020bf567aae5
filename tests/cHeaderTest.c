/* A host written in C: the header compiles as C and the two calls link and answer. */
#include "classifier.h"

#include <stdio.h>

int main(void)
{
    if (predict(NULL) != -1) {
        fputs("predict(NULL) did not answer -1\n", stderr);
        return 1;
    }
    if (initSession(NULL, NULL) != -1) {
        fputs("initSession(NULL, NULL) did not answer -1\n", stderr);
        return 1;
    }
    return 0;
}
