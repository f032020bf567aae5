/* A host from outside the project, built only from what an install of the library provides. */
#include <classifier.h>

#include <stdio.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        fputs("usage: consumer PROTOTXT CAFFEMODEL IMAGE\n", stderr);
        return 2;
    }
    if (initSession(argv[1], argv[2]) != 0)
        return 1;
    printf("class %d\n", (int)predict(argv[3]));
    return 0;
}
