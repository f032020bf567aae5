// ClassifyFiles: the host most users of classifier.dll write, in C#, through the binding
// ImageClassification.Classifier (the NuGet package Classifier, or packaging/nuget/Classifier.cs
// compiled in). Loads a Caffe network and prints "path<TAB>class<TAB>score" for each image named,
// with the network's score of that class, as the C host classifyFiles does, and "path<TAB>error"
// for one that cannot be classified, its reason on standard error.
//
//   ClassifyFiles.exe PROTOTXT CAFFEMODEL IMAGE...       (under Mono: mono ClassifyFiles.exe ...)
//
// Exit status: 0 all classified, 1 some not classified, 2 the network could not be loaded, the
// arguments are wrong or the results could not be written (a full disk, say).
using System;
using System.Globalization;
using System.IO;
using ImageClassification;

static class ClassifyFiles
{
    static string ResultLine(string imagePath)
    {
        try {
            Prediction prediction = Classifier.PredictScores(imagePath);
            // Six digits of the float's own value, as C's %g gives them: a float formatted as
            // such is rounded twice (0.9998745 for 0.99987447...), the double holds it exactly.
            double score = prediction.Scores[prediction.Class];
            return imagePath + "\t" + prediction.Class + "\t" + score.ToString("G6", CultureInfo.InvariantCulture);
        } catch (Exception e) when (e is ClassifierException || e is FileNotFoundException) {
            Console.Error.WriteLine("ClassifyFiles: " + e.Message);
            return imagePath + "\terror";
        }
    }

    static int Main(string[] args)
    {
        if (args.Length < 3) {
            Console.Error.WriteLine("usage: ClassifyFiles PROTOTXT CAFFEMODEL IMAGE...");
            return 2;
        }
        try {
            Classifier.Init(args[0], args[1]);
        } catch (Exception e) when (e is ClassifierException || e is FileNotFoundException) {
            Console.Error.WriteLine("ClassifyFiles: " + e.Message);
            return 2;
        }
        int status = 0;
        try {
            for (int i = 2; i < args.Length; ++i) {
                string line = ResultLine(args[i]);
                if (line.EndsWith("\terror", StringComparison.Ordinal))
                    status = 1;
                Console.WriteLine(line);
            }
            Console.Out.Flush();
        } catch (IOException e) {
            Console.Error.WriteLine("ClassifyFiles: cannot write the results: " + e.Message);
            return 2;
        }
        return status;
    }
}
