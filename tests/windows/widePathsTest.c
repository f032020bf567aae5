/*
 * Windows' wide path calls reach files whose names the ANSI code page cannot hold: copies of a
 * sample of a 3 and of the model, under names in Chinese and with an accent, answer through
 * initSessionW, predictW and predictScoresW as the originals do through the narrow calls.
 *
 * Usage: widePathsTest SAMPLE_OF_A_3 PROTOTXT CAFFEMODEL
 * Exit status: 0 passed; 1 a check failed (said on stderr).
 */
#include "classifier.h"

#include <stdio.h>
#include <windows.h>

static int failures = 0;

static void check(int passed, const char* what)
{
    if (!passed) {
        fprintf(stderr, "FAIL: %s\n", what);
        ++failures;
    }
}

/* The file copied under a wide name in the current folder. */
static int copiedAs(const char* from, const wchar_t* to)
{
    wchar_t source[MAX_PATH];
    return MultiByteToWideChar(CP_ACP, 0, from, -1, source, MAX_PATH) > 0 && CopyFileW(source, to, FALSE);
}

/* The name as the ANSI code page holds it: a character it has not becomes "?". */
static const char* inAnsi(const wchar_t* name, char* ansi)
{
    WideCharToMultiByte(CP_ACP, 0, name, -1, ansi, MAX_PATH, NULL, NULL);
    return ansi;
}

int main(int argc, char** argv)
{
    static const wchar_t* const images[] = {L"3-\u6570\u5b57.png", L"3-caf\u00e9.png"};
    static const wchar_t prototxt[] = L"\u6a21\u578b.prototxt", caffemodel[] = L"\u6a21\u578b.caffemodel";
    char ansi[MAX_PATH];
    float scores[10];
    int32_t count = 0;
    size_t i;

    if (argc != 4) {
        fprintf(stderr, "usage: widePathsTest SAMPLE_OF_A_3 PROTOTXT CAFFEMODEL\n");
        return 1;
    }
    check(copiedAs(argv[2], prototxt) && copiedAs(argv[3], caffemodel), "the model copies are made");
    check(initSessionW(prototxt, caffemodel) == 0, "initSessionW imports the model under wide names");
    for (i = 0; i < sizeof images / sizeof *images; ++i) {
        check(copiedAs(argv[1], images[i]), "the image copy is made");
        check(predictW(images[i]) == 3, "predictW answers 3");
        check(predictScoresW(images[i], scores, 10, &count) == 3 && count == 10,
              "predictScoresW answers 3 with ten scores");
        check(i == 1 || predict(inAnsi(images[i], ansi)) == -1,
              "predict cannot reach the Chinese name through the ANSI code page");
        DeleteFileW(images[i]);
    }
    check(predictW(L"missing.png") == -1, "predictW answers -1 for a missing file");
    check(GetACP() == 1252, "the ANSI code page is 1252 (Western), which holds no Chinese");
    DeleteFileW(prototxt);
    DeleteFileW(caffemodel);
    return failures == 0 ? 0 : 1;
}
