// For the test of the binding: prints "path<TAB>Predict's answer<TAB>PredictScores' answer<TAB>
// its score count" for each image named ("error" for an answer that raised, and no count), so
// that Predict, which ClassifyFiles does not call and which makes a call of its own, is checked
// too. Built with the binding.
using System;
using ImageClassification;

static class PredictMatchesScores
{
    static string Outcome(Func<string> call)
    {
        try {
            return call();
        } catch (Exception e) when (e is ClassifierException || e is System.IO.FileNotFoundException) {
            return "error";
        }
    }

    static int Main(string[] args)
    {
        Classifier.Init(args[0], args[1]);
        for (int i = 2; i < args.Length; ++i) {
            string path = args[i];
            Console.WriteLine(path + "\t" + Outcome(() => Classifier.Predict(path).ToString()) + "\t" +
                              Outcome(() => {
                                  Prediction prediction = Classifier.PredictScores(path);
                                  return prediction.Class + "\t" + prediction.Scores.Count;
                              }));
        }
        return 0;
    }
}
