/*
 * A host that loads the library by name at run time, as most Windows hosts of a DLL do
 * (LoadLibrary and GetProcAddress; dlopen and dlsym elsewhere), and classifies the images whose
 * paths come on stdin, one a line: "path<TAB>class" on stdout for each.
 *
 * Usage: loadingHost LIBRARY PROTOTXT CAFFEMODEL <paths
 * Exit status: 0 done; 1 the library or one of its calls cannot be loaded; 2 initSession failed.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#define loadLibrary(path) LoadLibraryA(path)
#define loadEntry(pointer, type, library, name) (pointer = (type)GetProcAddress(library, name))
typedef HMODULE Library;
#else
#include <dlfcn.h>
#define loadLibrary(path) dlopen(path, RTLD_NOW)
/* Through void*, as dlsym's result is used everywhere. */
#define loadEntry(pointer, type, library, name) (*(void**)&pointer = dlsym(library, name))
typedef void* Library;
#endif

typedef int32_t (*InitSession)(const char*, const char*);
typedef int32_t (*Predict)(const char*);

int main(int argc, char** argv)
{
    Library library;
    InitSession initSession;
    Predict predict;
    char path[4096];

    if (argc != 4) {
        fprintf(stderr, "usage: loadingHost LIBRARY PROTOTXT CAFFEMODEL <paths\n");
        return 1;
    }
    library = loadLibrary(argv[1]);
    if (library == NULL) {
        fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    if (loadEntry(initSession, InitSession, library, "initSession") == NULL ||
        loadEntry(predict, Predict, library, "predict") == NULL) {
        fprintf(stderr, "%s lacks initSession or predict\n", argv[1]);
        return 1;
    }
    if (initSession(argv[2], argv[3]) != 0)
        return 2;
    while (fgets(path, sizeof path, stdin) != NULL) {
        path[strcspn(path, "\r\n")] = '\0';
        printf("%s\t%d\n", path, (int)predict(path));
        fflush(stdout);
    }
    return 0;
}
