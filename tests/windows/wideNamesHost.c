/*
 * A Windows host that takes its arguments as UTF-16 (wmain) and hands them to the library's wide
 * calls, and, for comparison, to predict in the ANSI code page, as a program that converts with
 * WideCharToMultiByte does. Prints the code page, then one line a call, names in UTF-8:
 *
 *   code page N
 *   initSessionW = 0
 *   IMAGE<TAB>predictW <answer><TAB>predict <answer>
 *
 * Usage: wideNamesHost PROTOTXT CAFFEMODEL IMAGE...   Exit status 0, or 1 for wrong arguments.
 */
#include "classifier.h"

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

/* The name in the given code page, in a buffer the caller frees; a character the code page
 * lacks becomes '?', as it does for a program that converts so. */
static char* inCodePage(const wchar_t* name, UINT codePage)
{
    int size = WideCharToMultiByte(codePage, 0, name, -1, NULL, 0, NULL, NULL);
    char* text = malloc((size_t)size);
    if (text != NULL)
        WideCharToMultiByte(codePage, 0, name, -1, text, size, NULL, NULL);
    return text;
}

int wmain(int argc, wchar_t** argv)
{
    int i;
    if (argc < 4) {
        fprintf(stderr, "usage: wideNamesHost PROTOTXT CAFFEMODEL IMAGE...\n");
        return 1;
    }
    printf("code page %u\n", GetACP());
    printf("initSessionW = %d\n", (int)initSessionW(argv[1], argv[2]));
    for (i = 3; i < argc; ++i) {
        char* shown = inCodePage(argv[i], CP_UTF8);
        char* ansi = inCodePage(argv[i], CP_ACP);
        int32_t wide = predictW(argv[i]);
        printf("%s\tpredictW %d\tpredict %d\n", shown, (int)wide, (int)predict(ansi));
        free(shown);
        free(ansi);
    }
    return 0;
}
