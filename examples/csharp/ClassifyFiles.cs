// ClassifyFiles: the host most Windows users of classifier.dll write, in C#. Loads a Caffe network
// and prints "path<TAB>class<TAB>score" for each image named, with the network's score of that
// class, and "path<TAB>error" for one that cannot be classified.
//
//   ClassifyFiles.exe PROTOTXT CAFFEMODEL IMAGE...       (under Mono: mono ClassifyFiles.exe ...)
//
// Exit status: 0 all classified, 1 some not classified, 2 the network could not be loaded, the
// arguments are wrong or the results could not be written (a full disk, say).
using System;
using System.Globalization;
using System.IO;
using System.Runtime.InteropServices;

static class Classifier
{
    // int32_t is int; a string goes in as a NUL-terminated 8-bit copy (UTF-8 under Mono on
    // Linux, the ANSI code page on Windows) that lives for the call only, as the library wants.
    [DllImport("classifier.dll", CallingConvention = CallingConvention.Cdecl)]
    public static extern int initSession(string prototxtPath, string caffemodelPath);

    [DllImport("classifier.dll", CallingConvention = CallingConvention.Cdecl)]
    public static extern int predict(string imagePath);

    // The array is passed as a pointer to its first element (pinned, its floats being blittable);
    // [Out] says that the library writes into it.
    [DllImport("classifier.dll", CallingConvention = CallingConvention.Cdecl)]
    public static extern int predictScores(string imagePath, [Out] float[] scores, int capacity,
                                           out int scoreCount);
}

static class ClassifyFiles
{
    static string ResultLine(string path, int classId, int scoreCount, float[] scores)
    {
        if (classId < 0)
            return path + "\terror";
        // The scores of a network of more classes than there is room for are not all copied.
        if (classId >= Math.Min(scoreCount, scores.Length))
            return path + "\t" + classId;
        // Six digits of the float's own value, as C's %g gives them: a float formatted as such is
        // rounded twice (0.9998745 for 0.99987447...), the double holds the value exactly.
        return path + "\t" + classId + "\t" + ((double)scores[classId]).ToString("G6", CultureInfo.InvariantCulture);
    }

    static int Main(string[] args)
    {
        if (args.Length < 3) {
            Console.Error.WriteLine("usage: ClassifyFiles PROTOTXT CAFFEMODEL IMAGE...");
            return 2;
        }
        // The library has said why on stderr.
        if (Classifier.initSession(args[0], args[1]) != 0)
            return 2;
        int status = 0;
        float[] scores = new float[1000];
        try {
            for (int i = 2; i < args.Length; ++i) {
                int scoreCount;
                int classId = Classifier.predictScores(args[i], scores, scores.Length, out scoreCount);
                if (classId < 0)
                    status = 1;
                Console.WriteLine(ResultLine(args[i], classId, scoreCount, scores));
            }
            Console.Out.Flush();
        } catch (IOException e) {
            Console.Error.WriteLine("ClassifyFiles: cannot write the results: " + e.Message);
            return 2;
        }
        return status;
    }
}
