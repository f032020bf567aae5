// ClassifyFiles: the host most Windows users of classifier.dll write, in C#. Loads a Caffe network
// and prints "path<TAB>class" for each image named, "path<TAB>error" for one that cannot be
// classified.
//
//   ClassifyFiles.exe PROTOTXT CAFFEMODEL IMAGE...       (under Mono: mono ClassifyFiles.exe ...)
//
// Exit status: 0 all classified, 1 some not classified, 2 the network could not be loaded, the
// arguments are wrong or the results could not be written (a full disk, say).
using System;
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
}

static class ClassifyFiles
{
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
        try {
            for (int i = 2; i < args.Length; ++i) {
                int classId = Classifier.predict(args[i]);
                if (classId < 0)
                    status = 1;
                Console.WriteLine(args[i] + "\t" + (classId < 0 ? "error" : classId.ToString()));
            }
            Console.Out.Flush();
        } catch (IOException e) {
            Console.Error.WriteLine("ClassifyFiles: cannot write the results: " + e.Message);
            return 2;
        }
        return status;
    }
}
