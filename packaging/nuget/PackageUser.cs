// For the package's test: a program built against the restored Classifier.dll that makes the
// calls named on its standard input, one a line, its words apart by tabs, and prints one line for
// each: "ok", the class, "class N scores, sum S, highest at I", the version, or the exception's
// type and message. An argument "-" stands for null, "''" for an empty string.
//
//   Init PROTOTXT CAFFEMODEL          Predict IMAGE            PredictScores IMAGE
//   PredictBytes FILE                 PredictStream FILE       (the file's contents, from memory)
//   PredictPixels LENGTH WIDTH HEIGHT STRIDE LAYOUT PIXEL
//       a picture of LENGTH bytes, black but for the pixel PIXEL (counted along the rows), white;
//       alpha, if any, 255 throughout
//   Version
using System;
using System.Globalization;
using System.IO;
using System.Linq;
using ImageClassification;

static class PackageUser
{
    static string Argument(string word)
    {
        return word == "-" ? null : word == "''" ? "" : word;
    }

    static string Scores(Prediction prediction)
    {
        int highest = prediction.Scores.ToList().IndexOf(prediction.Scores.Max());
        return string.Format(CultureInfo.InvariantCulture, "{0} {1} scores, sum {2:F4}, highest at {3}",
                             prediction.Class, prediction.Scores.Count, prediction.Scores.Sum(), highest);
    }

    static Prediction PredictPixels(string[] words)
    {
        int[] numbers = words.Skip(1).Take(4).Select(word => int.Parse(word, CultureInfo.InvariantCulture)).ToArray();
        int length = numbers[0], width = numbers[1], height = numbers[2], stride = numbers[3];
        var layout = (PixelLayout)Enum.Parse(typeof(PixelLayout), words[5]);
        int pixel = int.Parse(words[6], CultureInfo.InvariantCulture);
        int channels = layout == PixelLayout.Grey ? 1 : layout == PixelLayout.Bgra || layout == PixelLayout.Rgba ? 4 : 3;
        var pixels = new byte[length];
        for (int at = 0; at < length; ++at) {
            int row = at / Math.Max(stride, 1), column = at % Math.Max(stride, 1) / channels;
            bool alpha = channels == 4 && at % Math.Max(stride, 1) % 4 == 3;
            pixels[at] = (byte)(alpha || row * width + column == pixel ? 255 : 0);
        }
        return Classifier.PredictScores(pixels, width, height, stride, layout);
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
            return Scores(Classifier.PredictScores(Argument(words[1])));
        case "PredictBytes":
            return Scores(Classifier.PredictScores(File.ReadAllBytes(words[1])));
        case "PredictStream":
            using (var stream = File.OpenRead(words[1]))
                return Scores(Classifier.PredictScores(stream));
        case "PredictPixels":
            return Scores(PredictPixels(words));
        case "Version":
            return Classifier.Version;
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
