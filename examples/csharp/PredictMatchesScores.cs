// For the test of the C# declarations: prints "path<TAB>predict's answer<TAB>predictScores'
// answer<TAB>the score count it gave" for each image named, so that predict, which ClassifyFiles
// does not call, is checked through its declaration too. Built with ClassifyFiles.cs.
using System;

static class PredictMatchesScores
{
    static int Main(string[] args)
    {
        if (Classifier.initSession(args[0], args[1]) != 0)
            return 2;
        float[] scores = new float[0];
        for (int i = 2; i < args.Length; ++i) {
            int scoreCount;
            int withScores = Classifier.predictScores(args[i], scores, 0, out scoreCount);
            Console.WriteLine(args[i] + "\t" + Classifier.predict(args[i]) + "\t" + withScores + "\t" + scoreCount);
        }
        return 0;
    }
}
