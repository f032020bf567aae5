/*
 * Prints a Windows file's version resource as Windows' own API reads it (what Explorer's
 * Properties and installers show): the fixed file and product versions, then each named string
 * of its first translation, one "name=value" a line.
 *
 * Usage: readVersionInfo FILE NAME...
 * Exit status: 0 done; 1 the file has no version resource, or lacks one of the strings.
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

static void printVersion(const char* name, DWORD high, DWORD low)
{
    printf("%s=%lu.%lu.%lu.%lu\n", name, (unsigned long)HIWORD(high), (unsigned long)LOWORD(high),
           (unsigned long)HIWORD(low), (unsigned long)LOWORD(low));
}

int main(int argc, char** argv)
{
    DWORD size;
    void* resource;
    VS_FIXEDFILEINFO* fixed;
    WORD* translation;
    UINT length;
    int i;

    if (argc < 2) {
        fputs("usage: readVersionInfo FILE NAME...\n", stderr);
        return 1;
    }
    size = GetFileVersionInfoSizeA(argv[1], NULL);
    resource = size > 0 ? malloc(size) : NULL;
    if (resource == NULL || !GetFileVersionInfoA(argv[1], 0, size, resource) ||
        !VerQueryValueA(resource, "\\", (void**)&fixed, &length) || length < sizeof *fixed ||
        !VerQueryValueA(resource, "\\VarFileInfo\\Translation", (void**)&translation, &length) ||
        length < 2 * sizeof *translation) {
        fprintf(stderr, "readVersionInfo: %s has no version resource with a translation\n", argv[1]);
        return 1;
    }
    printVersion("fixed FileVersion", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    printVersion("fixed ProductVersion", fixed->dwProductVersionMS, fixed->dwProductVersionLS);
    for (i = 2; i < argc; ++i) {
        char query[256];
        char* value;
        snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], argv[i]);
        if (!VerQueryValueA(resource, query, (void**)&value, &length) || length == 0) {
            fprintf(stderr, "readVersionInfo: %s has no string %s\n", argv[1], argv[i]);
            return 1;
        }
        printf("%s=%s\n", argv[i], value);
    }
    free(resource);
    return 0;
}
