// The managed face of the native classifier library (classifier.dll on Windows, libclassifier.so
// on Linux), as the NuGet package Classifier carries it: the three C calls behind a static class
// whose failures are exceptions.
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;

namespace ImageClassification
{
    /// <summary>The answer of <see cref="Classifier.PredictScores"/>: the winning class and the scores of all.</summary>
    public sealed class Prediction
    {
        internal Prediction(int classIndex, float[] scores)
        {
            Class = classIndex;
            Scores = Array.AsReadOnly(scores);
        }

        /// <summary>The index of the highest score (of equal ones the lowest).</summary>
        public int Class { get; }

        /// <summary>The network's scores in class order (softmax probabilities for the bundled digit model).</summary>
        public IReadOnlyList<float> Scores { get; }
    }

    /// <summary>The library refused a network or could not classify an image.</summary>
    public class ClassifierException : Exception
    {
        /// <summary>A failure said in one line: what could not be done, and why as far as it is known.</summary>
        public ClassifierException(string message) : base(message) { }
    }

    /// <summary>
    /// Classifies image files with a pre-trained Caffe network. The library holds one network for
    /// the whole process, so this class holds nothing and needs no disposing; the library takes
    /// one lock per call, and this class one more, so that a prediction, the room for its scores
    /// and its retry with more room stay together. The library also writes its own diagnostics
    /// on the process's standard streams.
    /// </summary>
    public static class Classifier
    {
        // Paths go in as 8-bit copies: the ANSI code page on Windows, UTF-8 elsewhere. A character
        // the code page lacks fails the call instead of becoming another file's name.
        const string Library = "classifier";

        [DllImport(Library, EntryPoint = "initSession", CallingConvention = CallingConvention.Cdecl,
                   CharSet = CharSet.Ansi, BestFitMapping = false, ThrowOnUnmappableChar = true, ExactSpelling = true)]
        static extern int NativeInitSession(string prototxtPath, string caffemodelPath);

        [DllImport(Library, EntryPoint = "predict", CallingConvention = CallingConvention.Cdecl,
                   CharSet = CharSet.Ansi, BestFitMapping = false, ThrowOnUnmappableChar = true, ExactSpelling = true)]
        static extern int NativePredict(string imagePath);

        [DllImport(Library, EntryPoint = "predictScores", CallingConvention = CallingConvention.Cdecl,
                   CharSet = CharSet.Ansi, BestFitMapping = false, ThrowOnUnmappableChar = true, ExactSpelling = true)]
        static extern int NativePredictScores(string imagePath, [Out] float[] scores, int capacity, out int scoreCount);

        static readonly object Sync = new object();
        static bool networkLoaded;
        // Room for the scores of the last network seen; grown when a network gives more.
        static int scoreRoom = 16;

        /// <summary>Imports a Caffe network and makes it the process's network.</summary>
        /// <param name="prototxtPath">The network description (Caffe text format).</param>
        /// <param name="caffemodelPath">The trained weights (Caffe binary format); "" imports the description alone.</param>
        /// <exception cref="FileNotFoundException">A file is missing; the network held before is kept.</exception>
        /// <exception cref="ClassifierException">The import failed or the network does not run.</exception>
        public static void Init(string prototxtPath, string caffemodelPath)
        {
            RequireFile(prototxtPath, nameof(prototxtPath));
            if (caffemodelPath == null)
                throw new ArgumentNullException(nameof(caffemodelPath));
            if (caffemodelPath.Length > 0)
                RequireFile(caffemodelPath, nameof(caffemodelPath));
            lock (Sync) {
                if (NativeInitSession(prototxtPath, caffemodelPath) != 0)
                    throw new ClassifierException($"cannot load the network of \"{prototxtPath}\" and \"{caffemodelPath}\": " +
                                                  "the import failed or the network does not run (the library says why on standard error)");
                networkLoaded = true;
            }
        }

        /// <summary>Classifies one image file: the index of the highest score.</summary>
        /// <exception cref="FileNotFoundException">The image file is missing.</exception>
        /// <exception cref="ClassifierException">No network is loaded, or the image cannot be classified.</exception>
        public static int Predict(string imagePath)
        {
            RequireFile(imagePath, nameof(imagePath));
            lock (Sync) {
                int answer = NativePredict(imagePath);
                if (answer < 0)
                    throw PredictionFailure(imagePath, false);
                return answer;
            }
        }

        /// <summary>Classifies one image file as <see cref="Predict"/> does, and gives the scores of all classes.</summary>
        /// <exception cref="FileNotFoundException">The image file is missing.</exception>
        /// <exception cref="ClassifierException">No network is loaded, or the image cannot be classified.</exception>
        public static Prediction PredictScores(string imagePath)
        {
            RequireFile(imagePath, nameof(imagePath));
            lock (Sync) {
                float[] scores = new float[scoreRoom];
                int answer = NativePredictScores(imagePath, scores, scores.Length, out int scoreCount);
                if (scoreCount > scores.Length) {
                    scoreRoom = scoreCount;
                    scores = new float[scoreCount];
                    answer = NativePredictScores(imagePath, scores, scores.Length, out scoreCount);
                }
                if (answer < 0)
                    throw PredictionFailure(imagePath, scoreCount > 0);
                Array.Resize(ref scores, scoreCount);
                return new Prediction(answer, scores);
            }
        }

        static void RequireFile(string path, string parameter)
        {
            if (path == null)
                throw new ArgumentNullException(parameter);
            if (!File.Exists(path))
                throw new FileNotFoundException($"there is no file \"{path}\"", path);
        }

        // The library answers -1 alone; what this class knows narrows down why.
        static ClassifierException PredictionFailure(string imagePath, bool passGaveScores)
        {
            if (!networkLoaded)
                return new ClassifierException($"cannot classify \"{imagePath}\": no network is loaded (Init has not succeeded)");
            if (passGaveScores)
                return new ClassifierException($"cannot classify \"{imagePath}\": no score of the network is a number");
            return new ClassifierException($"cannot classify \"{imagePath}\": the image cannot be read or the network's pass " +
                                           "failed on it (the library says why on standard error, when it can)");
        }
    }
}
