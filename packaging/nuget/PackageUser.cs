// For the package's test: a program built against the restored Classifier.dll that makes the
// calls named on its standard input, one a line ("Init PROTOTXT CAFFEMODEL", "Predict IMAGE",
// "PredictScores IMAGE"; an argument "-" stands for null, "''" for an empty string) and prints
// one line for each: "ok", the class, "class N scores, sum S, highest at I", or the exception's
// type and message.
using System;
using System.Globalization;
using System.Linq;
using ImageClassification;

static class PackageUser
{
    static string Argument(string word)
    {
        return word == "-" ? null : word == "''" ? "" : word;
    }

    static string Call(string[] words)
    {
        switch (words[0]) {
        case "Init":
            Classifier.Init(Argument(words[1]), Argument(words[2]));
            return "ok";
        case "Predict":
            return Classifier.Predict(Argument(words[1])).ToString(CultureInfo.InvariantCulture);
        case "PredictScores":
            Prediction prediction = Classifier.PredictScores(Argument(words[1]));
            int highest = prediction.Scores.ToList().IndexOf(prediction.Scores.Max());
            return string.Format(CultureInfo.InvariantCulture, "{0} {1} scores, sum {2:F4}, highest at {3}",
                                 prediction.Class, prediction.Scores.Count, prediction.Scores.Sum(), highest);
        default:
            throw new ArgumentException("unknown call " + words[0]);
        }
    }

    static int Main()
    {
        string line;
        while ((line = Console.ReadLine()) != null) {
            string outcome;
            try {
                outcome = Call(line.Split('\t'));
            } catch (Exception e) {
                outcome = e.GetType().Name + ": " + e.Message;
            }
            Console.WriteLine(outcome);
        }
        return 0;
    }
}
