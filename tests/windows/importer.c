/* A host of the DLL: the header's dllimport side, linked against the stand-in DLL. */
#include "classifier.h"

int main(void)
{
    int32_t count = 1;
    return initSession("net.prototxt", "net.caffemodel") == 0 && predict("digit.png") == -1 &&
                   predictScores("digit.png", NULL, 0, &count) == -1 && count == 0
               ? 0
               : 1;
}
