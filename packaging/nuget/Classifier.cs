// The managed face of the native classifier library (classifier.dll on Windows, libclassifier.so
// on Linux), as the NuGet package Classifier carries it: the C calls behind a static class whose
// failures are exceptions carrying the library's own reason.
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

namespace ImageClassification
{
    /// <summary>The answer of a <c>PredictScores</c> call: the winning class and the scores of all.</summary>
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

    /// <summary>The library refused a network or could not classify an image; the message holds its reason.</summary>
    public class ClassifierException : Exception
    {
        /// <summary>A failure said in one line: what could not be done, and the library's reason.</summary>
        public ClassifierException(string message) : base(message) { }
    }

    /// <summary>The order of the channels of one pixel, 8 bits each, for the pixel overloads.</summary>
    public enum PixelLayout
    {
        /// <summary>One channel of grey.</summary>
        Grey = 1,
        /// <summary>Blue, green, red: OpenCV's order, and a 24-bit <c>Bitmap</c>'s (<c>Format24bppRgb</c>).</summary>
        Bgr = 2,
        /// <summary>Red, green, blue: most camera interfaces.</summary>
        Rgb = 3,
        /// <summary>Blue, green, red, alpha: a 32-bit <c>Bitmap</c>'s (<c>Format32bppArgb</c>); alpha below 255 is flattened over white.</summary>
        Bgra = 4,
        /// <summary>Red, green, blue, alpha: the web's; alpha below 255 is flattened over white.</summary>
        Rgba = 5
    }

    /// <summary>
    /// Classifies images with a pre-trained Caffe network: image files by path, image files held in
    /// memory (a <c>byte[]</c> or a <see cref="Stream"/>), and decoded pixels. The library holds one
    /// network for the whole process, so this class holds nothing and needs no disposing. Calls may
    /// come from any thread; they run one at a time. On its first call this class turns the
    /// library's own lines on standard output and standard error off for the process: the reasons
    /// come in the exceptions instead. On Windows paths go to the library as UTF-16, so any file
    /// name reaches its file whatever the system's code page.
    /// </summary>
    public static class Classifier
    {
        const string Library = "classifier";

        // Windows: UTF-16 paths, to the wide calls.
        [DllImport(Library, EntryPoint = "initSessionW", CallingConvention = CallingConvention.Cdecl,
                   CharSet = CharSet.Unicode, ExactSpelling = true)]
        static extern int NativeInitSessionWide(string prototxtPath, string caffemodelPath);

        [DllImport(Library, EntryPoint = "predictW", CallingConvention = CallingConvention.Cdecl,
                   CharSet = CharSet.Unicode, ExactSpelling = true)]
        static extern int NativePredictWide(string imagePath);

        [DllImport(Library, EntryPoint = "predictScoresW", CallingConvention = CallingConvention.Cdecl,
                   CharSet = CharSet.Unicode, ExactSpelling = true)]
        static extern int NativePredictScoresWide(string imagePath, [Out] float[] scores, int capacity, out int scoreCount);

        // Elsewhere the 8-bit paths, which Mono makes UTF-8.
        [DllImport(Library, EntryPoint = "initSession", CallingConvention = CallingConvention.Cdecl,
                   CharSet = CharSet.Ansi, BestFitMapping = false, ThrowOnUnmappableChar = true, ExactSpelling = true)]
        static extern int NativeInitSession(string prototxtPath, string caffemodelPath);

        [DllImport(Library, EntryPoint = "predict", CallingConvention = CallingConvention.Cdecl,
                   CharSet = CharSet.Ansi, BestFitMapping = false, ThrowOnUnmappableChar = true, ExactSpelling = true)]
        static extern int NativePredict(string imagePath);

        [DllImport(Library, EntryPoint = "predictScores", CallingConvention = CallingConvention.Cdecl,
                   CharSet = CharSet.Ansi, BestFitMapping = false, ThrowOnUnmappableChar = true, ExactSpelling = true)]
        static extern int NativePredictScores(string imagePath, [Out] float[] scores, int capacity, out int scoreCount);

        [DllImport(Library, EntryPoint = "predictImageBytes", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        static extern int NativePredictImageBytes(IntPtr bytes, UIntPtr byteCount, [Out] float[] scores, int capacity,
                                                  out int scoreCount);

        [DllImport(Library, EntryPoint = "predictPixels", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        static extern int NativePredictPixels(IntPtr pixels, int width, int height, UIntPtr rowStride, int layout,
                                              [Out] float[] scores, int capacity, out int scoreCount);

        [DllImport(Library, EntryPoint = "lastFailure", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        static extern IntPtr NativeLastFailure();

        [DllImport(Library, EntryPoint = "setConsoleOutput", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        static extern void NativeSetConsoleOutput(int enabled);

        [DllImport(Library, EntryPoint = "classifierVersion", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        static extern IntPtr NativeVersion();

        // A scoring call given the room for the scores: its answer, and the count it stored.
        delegate int ScoringCall(float[] scores, int capacity, out int scoreCount);

        static readonly bool WidePaths = Environment.OSVersion.Platform == PlatformID.Win32NT;
        static readonly object Sync = new object();
        static bool consoleTurnedOff;
        // Room for the scores of the last network seen; grown when a network gives more.
        static int scoreRoom = 16;

        /// <summary>The library's version, "MAJOR.MINOR.PATCH".</summary>
        /// <exception cref="DllNotFoundException">The native library cannot be found.</exception>
        public static string Version => Marshal.PtrToStringAnsi(NativeVersion());

        /// <summary>Imports a Caffe network and makes it the process's network.</summary>
        /// <param name="prototxtPath">The network description (Caffe text format).</param>
        /// <param name="caffemodelPath">The trained weights (Caffe binary format); "" imports the description alone.</param>
        /// <exception cref="ArgumentNullException">A path is null.</exception>
        /// <exception cref="FileNotFoundException">A file is missing; the network held before is kept.</exception>
        /// <exception cref="ClassifierException">The import failed or the network does not run; the message says why.</exception>
        /// <exception cref="DllNotFoundException">The native library cannot be found.</exception>
        public static void Init(string prototxtPath, string caffemodelPath)
        {
            if (prototxtPath == null)
                throw new ArgumentNullException(nameof(prototxtPath));
            if (caffemodelPath == null)
                throw new ArgumentNullException(nameof(caffemodelPath));
            lock (Sync) {
                TurnConsoleOff();
                int outcome = WidePaths ? NativeInitSessionWide(prototxtPath, caffemodelPath)
                                        : NativeInitSession(prototxtPath, caffemodelPath);
                if (outcome == 0)
                    return;
                string reason = LastFailure();
                foreach (string path in new[] { prototxtPath, caffemodelPath })
                    if (path.Length > 0 && !File.Exists(path))
                        throw new FileNotFoundException(Because($"there is no file \"{path}\"", reason), path);
                throw new ClassifierException(Because($"cannot load the network of \"{prototxtPath}\" and \"{caffemodelPath}\"",
                                                      reason, "the library gives no reason"));
            }
        }

        /// <summary>Classifies one image file: the index of the highest score.</summary>
        /// <param name="imagePath">The image file, in any format the library reads.</param>
        /// <exception cref="ArgumentNullException">The path is null.</exception>
        /// <exception cref="FileNotFoundException">The image file is missing.</exception>
        /// <exception cref="ClassifierException">No network is loaded, the image cannot be read, or no score is a number; the message says why.</exception>
        /// <exception cref="DllNotFoundException">The native library cannot be found.</exception>
        public static int Predict(string imagePath)
        {
            if (imagePath == null)
                throw new ArgumentNullException(nameof(imagePath));
            lock (Sync) {
                TurnConsoleOff();
                int answer = WidePaths ? NativePredictWide(imagePath) : NativePredict(imagePath);
                if (answer >= 0)
                    return answer;
                throw PathFailure(imagePath, LastFailure());
            }
        }

        /// <summary>Classifies one image file as <see cref="Predict(string)"/> does, and gives the scores of all classes.</summary>
        /// <param name="imagePath">The image file, in any format the library reads.</param>
        /// <exception cref="ArgumentNullException">The path is null.</exception>
        /// <exception cref="FileNotFoundException">The image file is missing.</exception>
        /// <exception cref="ClassifierException">No network is loaded, the image cannot be read, or no score is a number; the message says why.</exception>
        /// <exception cref="DllNotFoundException">The native library cannot be found.</exception>
        public static Prediction PredictScores(string imagePath)
        {
            if (imagePath == null)
                throw new ArgumentNullException(nameof(imagePath));
            return Score((float[] scores, int capacity, out int count) =>
                             WidePaths ? NativePredictScoresWide(imagePath, scores, capacity, out count)
                                       : NativePredictScores(imagePath, scores, capacity, out count),
                         reason => PathFailure(imagePath, reason));
        }

        static Exception PathFailure(string imagePath, string reason)
        {
            if (!File.Exists(imagePath))
                return new FileNotFoundException(Because($"there is no file \"{imagePath}\"", reason), imagePath);
            return new ClassifierException(Because($"cannot classify \"{imagePath}\"", reason, NotAnImage));
        }

        /// <summary>Classifies an image file held in memory, as <see cref="Predict(string)"/> classifies it on disk.</summary>
        /// <param name="imageFile">The whole file's bytes, in any format the library reads.</param>
        /// <exception cref="ArgumentNullException">imageFile is null.</exception>
        /// <exception cref="ArgumentException">imageFile is empty.</exception>
        /// <exception cref="ClassifierException">No network is loaded, the bytes are no image the library reads, or no score is a number; the message says why.</exception>
        /// <exception cref="DllNotFoundException">The native library cannot be found.</exception>
        public static int Predict(byte[] imageFile) => PredictScores(imageFile).Class;

        /// <summary>Classifies an image file held in memory as <see cref="Predict(byte[])"/> does, and gives the scores of all classes.</summary>
        /// <param name="imageFile">The whole file's bytes, in any format the library reads.</param>
        /// <exception cref="ArgumentNullException">imageFile is null.</exception>
        /// <exception cref="ArgumentException">imageFile is empty.</exception>
        /// <exception cref="ClassifierException">No network is loaded, the bytes are no image the library reads, or no score is a number; the message says why.</exception>
        /// <exception cref="DllNotFoundException">The native library cannot be found.</exception>
        public static Prediction PredictScores(byte[] imageFile)
        {
            if (imageFile == null)
                throw new ArgumentNullException(nameof(imageFile));
            return PredictImageBytes(new ArraySegment<byte>(imageFile), nameof(imageFile));
        }

        /// <summary>Classifies the image file that a stream holds from its position to its end, as <see cref="Predict(string)"/> classifies it on disk.</summary>
        /// <param name="imageFile">The stream, read to its end (and not closed).</param>
        /// <exception cref="ArgumentNullException">imageFile is null.</exception>
        /// <exception cref="ArgumentException">The stream holds nothing more.</exception>
        /// <exception cref="IOException">Reading the stream failed.</exception>
        /// <exception cref="NotSupportedException">The stream does not support reading.</exception>
        /// <exception cref="ObjectDisposedException">The stream is closed.</exception>
        /// <exception cref="ClassifierException">No network is loaded, the bytes are no image the library reads, or no score is a number; the message says why.</exception>
        /// <exception cref="DllNotFoundException">The native library cannot be found.</exception>
        public static int Predict(Stream imageFile) => PredictScores(imageFile).Class;

        /// <summary>Classifies the image file that a stream holds as <see cref="Predict(Stream)"/> does, and gives the scores of all classes.</summary>
        /// <param name="imageFile">The stream, read to its end (and not closed).</param>
        /// <exception cref="ArgumentNullException">imageFile is null.</exception>
        /// <exception cref="ArgumentException">The stream holds nothing more.</exception>
        /// <exception cref="IOException">Reading the stream failed.</exception>
        /// <exception cref="NotSupportedException">The stream does not support reading.</exception>
        /// <exception cref="ObjectDisposedException">The stream is closed.</exception>
        /// <exception cref="ClassifierException">No network is loaded, the bytes are no image the library reads, or no score is a number; the message says why.</exception>
        /// <exception cref="DllNotFoundException">The native library cannot be found.</exception>
        public static Prediction PredictScores(Stream imageFile)
        {
            if (imageFile == null)
                throw new ArgumentNullException(nameof(imageFile));
            var contents = new MemoryStream();
            imageFile.CopyTo(contents);
            contents.TryGetBuffer(out ArraySegment<byte> bytes);
            return PredictImageBytes(bytes, nameof(imageFile));
        }

        /// <summary>Classifies a picture given as decoded pixels, as <see cref="Predict(string)"/> classifies a file that decodes to them.</summary>
        /// <param name="pixels">The pixels, the top row first.</param>
        /// <param name="width">The width in pixels; above 0.</param>
        /// <param name="height">The height in pixels; above 0.</param>
        /// <param name="rowStride">The bytes from the start of one row to the start of the next (a <c>BitmapData</c>'s <c>Stride</c>); at least width times the layout's channels.</param>
        /// <param name="layout">The order of each pixel's channels.</param>
        /// <exception cref="ArgumentNullException">pixels is null.</exception>
        /// <exception cref="ArgumentOutOfRangeException">A size is 0 or less, the stride is too small, or the layout is not one of <see cref="PixelLayout"/>.</exception>
        /// <exception cref="ArgumentException">pixels is shorter than the picture.</exception>
        /// <exception cref="ClassifierException">No network is loaded, the pass failed, or no score is a number; the message says why.</exception>
        /// <exception cref="DllNotFoundException">The native library cannot be found.</exception>
        public static int Predict(byte[] pixels, int width, int height, int rowStride, PixelLayout layout) =>
            PredictScores(pixels, width, height, rowStride, layout).Class;

        /// <summary>Classifies a picture given as decoded pixels as <see cref="Predict(byte[], int, int, int, PixelLayout)"/> does, and gives the scores of all classes.</summary>
        /// <param name="pixels">The pixels, the top row first.</param>
        /// <param name="width">The width in pixels; above 0.</param>
        /// <param name="height">The height in pixels; above 0.</param>
        /// <param name="rowStride">The bytes from the start of one row to the start of the next (a <c>BitmapData</c>'s <c>Stride</c>); at least width times the layout's channels.</param>
        /// <param name="layout">The order of each pixel's channels.</param>
        /// <exception cref="ArgumentNullException">pixels is null.</exception>
        /// <exception cref="ArgumentOutOfRangeException">A size is 0 or less, the stride is too small, or the layout is not one of <see cref="PixelLayout"/>.</exception>
        /// <exception cref="ArgumentException">pixels is shorter than the picture.</exception>
        /// <exception cref="ClassifierException">No network is loaded, the pass failed, or no score is a number; the message says why.</exception>
        /// <exception cref="DllNotFoundException">The native library cannot be found.</exception>
        public static Prediction PredictScores(byte[] pixels, int width, int height, int rowStride, PixelLayout layout)
        {
            if (pixels == null)
                throw new ArgumentNullException(nameof(pixels));
            if (width <= 0)
                throw new ArgumentOutOfRangeException(nameof(width), width, "the width is above 0");
            if (height <= 0)
                throw new ArgumentOutOfRangeException(nameof(height), height, "the height is above 0");
            int channels = Channels(layout);
            if (rowStride < (long)width * channels)
                throw new ArgumentOutOfRangeException(nameof(rowStride), rowStride,
                                                      $"a row of {width} pixels of {layout} takes {(long)width * channels} bytes");
            long pictureBytes = (long)(height - 1) * rowStride + (long)width * channels;
            if (pixels.Length < pictureBytes)
                throw new ArgumentException($"a picture of {width} x {height} pixels with rows {rowStride} bytes apart takes " +
                                            $"{pictureBytes} bytes, not {pixels.Length}", nameof(pixels));
            GCHandle pinned = GCHandle.Alloc(pixels, GCHandleType.Pinned);
            try {
                IntPtr first = pinned.AddrOfPinnedObject();
                return Score((float[] scores, int capacity, out int count) =>
                                 NativePredictPixels(first, width, height, (UIntPtr)rowStride, (int)layout, scores, capacity, out count),
                             reason => new ClassifierException(Because($"cannot classify the {width} x {height} pixels", reason,
                                                                       "the library gives no reason")));
            } finally {
                pinned.Free();
            }
        }

        static int Channels(PixelLayout layout)
        {
            switch (layout) {
            case PixelLayout.Grey: return 1;
            case PixelLayout.Bgr: case PixelLayout.Rgb: return 3;
            case PixelLayout.Bgra: case PixelLayout.Rgba: return 4;
            default: throw new ArgumentOutOfRangeException(nameof(layout), layout, "not a PixelLayout");
            }
        }

        static Prediction PredictImageBytes(ArraySegment<byte> bytes, string parameter)
        {
            if (bytes.Count == 0)
                throw new ArgumentException("an image file is not empty", parameter);
            GCHandle pinned = GCHandle.Alloc(bytes.Array, GCHandleType.Pinned);
            try {
                IntPtr first = pinned.AddrOfPinnedObject() + bytes.Offset;
                return Score((float[] scores, int capacity, out int count) =>
                                 NativePredictImageBytes(first, (UIntPtr)bytes.Count, scores, capacity, out count),
                             reason => new ClassifierException(Because($"cannot classify the {bytes.Count} bytes", reason, NotAnImage)));
            } finally {
                pinned.Free();
            }
        }

        // Runs a scoring call with room for every score, and turns -1 into the exception that
        // failure makes of the reason.
        static Prediction Score(ScoringCall call, Func<string, Exception> failure)
        {
            lock (Sync) {
                TurnConsoleOff();
                float[] scores = new float[scoreRoom];
                int answer = call(scores, scores.Length, out int scoreCount);
                if (scoreCount > scores.Length) {
                    scoreRoom = scoreCount;
                    scores = new float[scoreCount];
                    answer = call(scores, scores.Length, out scoreCount);
                }
                if (answer >= 0) {
                    Array.Resize(ref scores, scoreCount);
                    return new Prediction(answer, scores);
                }
                throw failure(scoreCount > 0 ? "no score of the network is a number" : LastFailure());
            }
        }

        static void TurnConsoleOff()
        {
            if (consoleTurnedOff)
                return;
            NativeSetConsoleOutput(0);
            consoleTurnedOff = true;
        }

        // The library says nothing of an image that its reader cannot decode.
        const string NotAnImage = "it is no image the library reads";

        // "what: reason", or "what: otherwise" when the library gave no reason.
        static string Because(string what, string reason, string otherwise = null)
        {
            string why = reason.Length > 0 ? reason : otherwise;
            return why == null ? what : what + ": " + why;
        }

        // The calling thread's last failure as the library wrote it (UTF-8), or "".
        static string LastFailure()
        {
            IntPtr text = NativeLastFailure();
            int length = 0;
            while (Marshal.ReadByte(text, length) != 0)
                ++length;
            byte[] bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return Encoding.UTF8.GetString(bytes);
        }
    }
}
