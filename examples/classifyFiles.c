/*
 * classifyFiles: the smallest useful host, in C. Loads a Caffe network and prints
 * "path<TAB>class" for each image named, "path<TAB>error" for one that cannot be classified.
 *
 *   classifyFiles PROTOTXT CAFFEMODEL IMAGE...
 *
 * Exit status: 0 all classified, 1 some not classified, 2 the network could not be loaded or the
 * arguments are wrong.
 */
#include "classifier.h"

#include <stdio.h>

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
        const int32_t classId = predict(argv[i]);
        if (classId < 0) {
            printf("%s\terror\n", argv[i]);
            anyFailed = 1;
        } else {
            printf("%s\t%ld\n", argv[i], (long)classId);
        }
    }
    return anyFailed;
}
