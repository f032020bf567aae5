/* A host of the DLL: the header's dllimport side, linked against the stand-in DLL. */
#include "classifier.h"

int main(void)
{
    return initSession("net.prototxt", "net.caffemodel") == 0 && predict("digit.png") == -1 ? 0 : 1;
}
