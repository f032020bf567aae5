// ClassifyWithPackage: the C# host again, with the NuGet package Classifier in place of
// declarations of its own. Prints "path<TAB>class<TAB>score" for each image named, and
// "path<TAB>error<TAB>why" for one that cannot be classified.
//
//   dotnet add package Classifier        (or nuget install Classifier; then reference its
//                                         lib/netstandard2.0/Classifier.dll)
//   ClassifyWithPackage PROTOTXT CAFFEMODEL IMAGE...
//
// Exit status: 0 all classified, 1 some not classified, 2 the network could not be loaded or the
// arguments are wrong.
using System;
using System.Globalization;
using System.IO;
using ImageClassification;

static class ClassifyWithPackage
{
    static int Main(string[] args)
    {
        if (args.Length < 3) {
            Console.Error.WriteLine("usage: ClassifyWithPackage PROTOTXT CAFFEMODEL IMAGE...");
            return 2;
        }
        try {
            Classifier.Init(args[0], args[1]);
        } catch (Exception e) when (e is ClassifierException || e is IOException) {
            Console.Error.WriteLine("ClassifyWithPackage: " + e.Message);
            return 2;
        }
        int status = 0;
        for (int i = 2; i < args.Length; ++i) {
            try {
                Prediction prediction = Classifier.PredictScores(args[i]);
                double score = prediction.Scores[prediction.Class];
                Console.WriteLine(args[i] + "\t" + prediction.Class + "\t" + score.ToString("G6", CultureInfo.InvariantCulture));
            } catch (Exception e) when (e is ClassifierException || e is IOException) {
                Console.WriteLine(args[i] + "\terror\t" + e.Message);
                status = 1;
            }
        }
        return status;
    }
}
