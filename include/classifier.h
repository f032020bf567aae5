/*
 * classifier — classify one image file with a pre-trained Caffe network.
 *
 * The contract, for every host:
 *   - The library holds one network for the whole process, the session. It is empty when the
 *     library is loaded and is destroyed when the library is unloaded; initSession fills it and
 *     predict runs it. Nothing else is kept between calls.
 *   - Calls may come from any thread, and at the same time: the library takes one lock for the
 *     whole of each call of initSession, predict and predictScores, so overlapping calls are
 *     answered right, one at a time, and an initSession waits for the prediction in progress.
 *     The library starts no threads of its own, and every call runs to its end on the caller's
 *     thread: once initSession has installed a network, OpenCV runs its passes there too (see
 *     initSession). Threads of one process therefore gain no speed: to classify in parallel,
 *     run one process per core, each with its own session, as the classify tool does. No call
 *     may still be running when the library is unloaded.
 *   - A process may fork at any moment (Python's multiprocessing does): on POSIX systems a fork
 *     waits for the call in progress on another thread to end, and the child starts with the
 *     parent's session, whole and free to call at once.
 *   - Paths are NUL-terminated 8-bit strings, opened as given (no conversion, no normalisation).
 *     They are copied on entry and never kept: the caller may free or reuse its buffers as soon
 *     as a call returns. Each file is opened once, without blocking, and what it is is judged on
 *     the open file (and on its name before, so that no device is opened): a name given to
 *     another file meanwhile cannot change what is read (but on Windows for the few images that
 *     OpenCV reads by name; see predict).
 *   - Outcomes come back as the return value. Diagnostics are plain lines on the process's
 *     standard streams, each flushed: "finish init dnn model" on stdout after a successful
 *     initSession, failures on stderr. The warning about an image file that cannot be opened, and
 *     the log lines of OpenCV's decoders, go through OpenCV's logging, which the host controls.
 *     lastFailure gives the calling thread the message of its last failure, and
 *     setConsoleOutput turns the library's lines and OpenCV's log off for hosts without a
 *     console.
 *   - No exception or other C++ failure ever leaves any of the functions, not even when the host has
 *     made std::cout or std::cerr raise on a failed write: a line that cannot be written is
 *     dropped and the call answers as it would have. A decoder inside OpenCV can still end the
 *     process: a damaged DICOM file makes its reader abort. A host that must survive any file
 *     classifies in a worker process of its own, as the classify tool does.
 *
 * The network must take a batch of one 1 x 28 x 28 grey image at its input "data" and leave one
 * score per class in the first output of its layer "prob".
 */
#ifndef CLASSIFIER_H
#define CLASSIFIER_H

/* The version of this interface and of the build that carries it (the build reads it here). */
#define CLASSIFIER_VERSION_MAJOR 1
#define CLASSIFIER_VERSION_MINOR 2
#define CLASSIFIER_VERSION_PATCH 0

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(CLASSIFIER_BUILDING_LIBRARY)
#    define CLASSIFIER_API __declspec(dllexport)
#  else
#    define CLASSIFIER_API __declspec(dllimport)
#  endif
#  define CLASSIFIER_CALL __cdecl
#else
#  define CLASSIFIER_API __attribute__((visibility("default")))
#  define CLASSIFIER_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Imports a Caffe network and makes it the session's network.
 *
 * prototxtPath:   the network description (Caffe text format). Must not be NULL.
 * caffemodelPath: the trained weights (Caffe binary format). Must not be NULL; an empty string
 *                 imports the description without weights.
 *
 * A non-empty network is first run once on a blank 1 x 28 x 28 image at "data", its output read
 * at "prob", exactly as predict runs it; only a network that passes becomes the session's.
 * OpenCV is set to run on the calling thread alone (cv::setNumThreads(0)) before that pass, and
 * set back as it was when the network fails it: after an earlier network passed, that is the
 * calling thread alone again. (OpenCV built with TBB reports its pool's size even then, so a host
 * that itself sets that same count after initSession gets the calling thread back when a later
 * network fails.) That OpenCV setting is the whole process's: one pass of a network this small
 * gains nothing from OpenCV's thread pool, whose workers would spin on other cores. A C++ host that uses OpenCV for its own work and wants the pool back calls
 * cv::setNumThreads after initSession.
 *
 * Returns 0 when the import gave a network that runs: it replaces the session's network and
 * "finish init dnn model" is written on stdout.
 * Each file is opened once and read whole before OpenCV imports it from memory.
 *
 * Returns -1 when:
 *   - a file cannot be opened or read, or names something other than a file (a folder, a FIFO,
 *     a device; a FIFO never blocks the call): one line on stderr,
 *     "initSession: Can't open \"<path>\": <the system's reason, or: it is not a file>", and the
 *     session keeps the network it held before;
 *   - the import failed (malformed files), or the network cannot run
 *     (weights missing, empty or all zero bytes; no layer "prob"; an input shape that does not
 *     fit): OpenCV's message is written on stderr and the session keeps the network it held
 *     before, so predict goes on using it;
 *   - a layer is one that OpenCV would build into a fault ending the process (a division by zero,
 *     an index outside a shape or past the weights), so it is refused before any pass: a
 *     num_output or group below 1; a kernel, stride or dilation below 1 or a pad below 0, or any
 *     of them above 32768; a Scale layer whose axis is negative; with OpenCV 4.6, a CumSum
 *     layer; a DataAugmentation layer; a Deconvolution layer without weights, a GRU layer with
 *     fewer than 4 weight blobs, an LSTM layer with 1 to 4. One line on stderr names the
 *     description, the layer and the value; the session keeps the network it held before;
 *   - the import gave an empty network: three lines naming both paths are written on stderr and
 *     the session is left empty, even if it held a network before;
 *   - an argument is NULL or another failure occurred: one line on stderr says which; the session
 *     is left as it was.
 * Each call imports anew, even with the same paths as before.
 */
CLASSIFIER_API int32_t CLASSIFIER_CALL initSession(const char* prototxtPath,
                                                   const char* caffemodelPath);

/*
 * Classifies one image file with the session's network.
 *
 * imagePath: the image file, in any format OpenCV reads. NULL is taken as an empty path. A path
 *            that names something other than a file, or a link to one (a folder, a FIFO, a
 *            device, a socket), is not opened: the answer is -1 at once, as for an unreadable
 *            file. A name given to such a thing after that look is opened without blocking and
 *            refused on the open file, so a FIFO never blocks the call.
 *
 * The file is opened once and read into memory, where OpenCV decodes it (cv::imdecode). Formats
 * whose OpenCV decoders read only named files (OpenEXR, Radiance HDR, Sun raster, PFM, DICOM)
 * and files over 64 MiB are read by OpenCV's cv::imread through a name of the opened file
 * (/proc/self/fd on Linux; the path elsewhere): no temporary file is ever written.
 * The image is read as 8-bit colour, as OpenCV's cv::imread(IMREAD_COLOR) reads it (EXIF
 * orientation applied, 16 bits cut to 8), stretched to 28 x 28 unless it already is that size,
 * converted to grey and fed to the network as grey levels 0..255, unscaled. A PNG or WebP image
 * whose alpha channel is below full opacity anywhere is first flattened over white, as a viewer
 * shows it: a digit drawn in black ink on a transparent canvas reads as black on white, turned
 * by its EXIF orientation as OpenCV turns an opaque image. An opaque image with alpha is read
 * exactly as one without.
 *
 * Returns the index (0 or greater) of the highest score in the output "prob"; of equal highest
 * scores the lowest index wins, and scores that are not numbers are passed over.
 * Returns -1 when:
 *   - no network is loaded: one line on stderr says so, whatever the image;
 *   - the image cannot be read, or the path names something other than a file: nothing is
 *     written on the streams by the library, except when the reader raises a failure, as it
 *     does for an image over its pixel limit, or reading the file fails: then one line on stderr
 *     says so. A file that cannot be opened is named in OpenCV's log, as a warning
 *     "predict('<path>'): can't open/read file: <the system's reason>"; OpenCV's decoders may
 *     log on their own. lastFailure names the path;
 *   - the network's pass fails on this image (initSession has already refused networks that
 *     fail on any image): OpenCV's message is written on stderr;
 *   - no score is a number, or another failure occurred: one line on stderr says which.
 * The session keeps its network in every case.
 */
CLASSIFIER_API int32_t CLASSIFIER_CALL predict(const char* imagePath);

/*
 * Classifies one image file as predict does, and also hands out the scores of the pass.
 *
 * imagePath:  as for predict.
 * scores:     the caller's room for at most capacity scores; may be NULL when capacity is 0.
 * capacity:   how many scores fit in scores; 0 or greater.
 * scoreCount: where the number of scores the network gives is stored; may be NULL.
 *
 * The pass, the answer, the diagnostics (naming predict) and what the session keeps are
 * exactly predict's. When the pass ran, the scores of the output "prob" are copied into scores
 * in class order, the first capacity of them, and *scoreCount is set to how many the network
 * gives, also when that is more than capacity: a host that does not know the number of classes
 * learns it from a first call with capacity 0. The scores are the network's own values, not
 * rescaled; for the bundled digit model they are softmax probabilities, 0 to 1, adding up to 1.
 * They are also given when the answer is -1 because no score is a number.
 * When no pass gives scores (no network, an image that cannot be read, a pass that fails, a
 * bad argument), *scoreCount is 0 and scores is left as it was.
 *
 * Returns what predict returns for the image, and also -1 when capacity is negative or scores
 * is NULL while capacity is above 0: one line on stderr, naming predictScores, says which.
 * The caller keeps its buffers; nothing is kept after the call.
 */
CLASSIFIER_API int32_t CLASSIFIER_CALL predictScores(const char* imagePath, float* scores,
                                                     int32_t capacity, int32_t* scoreCount);

/*
 * Classifies one image file held in memory, as predictScores classifies one on disk.
 *
 * bytes:     the whole file, in any format predict reads. Read during the call only.
 * byteCount: how many bytes bytes holds; above 0, and at most 2^31 - 1 (what OpenCV decodes
 *            from memory).
 * scores, capacity, scoreCount: as for predictScores.
 *
 * The bytes are decoded exactly as predict decodes a file that holds them (transparency
 * flattened, EXIF orientation applied), so the answer and the scores are those of predict on
 * that file. Returns what predictScores returns, and also -1 with one line on stderr, naming
 * predictImageBytes, when bytes is NULL or byteCount is 0 or too large, when capacity is negative or scores
 * is NULL while capacity is above 0, and when the bytes are of a format that OpenCV decodes from
 * named files only (OpenEXR, Radiance HDR, Sun raster, PFM, DICOM), which would need a
 * temporary file.
 */
CLASSIFIER_API int32_t CLASSIFIER_CALL predictImageBytes(const void* bytes, size_t byteCount,
                                                         float* scores, int32_t capacity,
                                                         int32_t* scoreCount);

/* The order of the channels of one pixel in memory, 8 bits each, for predictPixels. */
enum classifierPixelLayout {
    CLASSIFIER_GREY = 1, /* one channel */
    CLASSIFIER_BGR = 2,  /* OpenCV's order, and Windows' 24-bit bitmaps */
    CLASSIFIER_RGB = 3,  /* numpy arrays from PIL, most camera interfaces */
    CLASSIFIER_BGRA = 4, /* Windows' 32-bit bitmaps; alpha below 255 is flattened over white */
    CLASSIFIER_RGBA = 5  /* PIL's and the web's; alpha below 255 is flattened over white */
};

/*
 * Classifies one picture given as decoded pixels, as predictScores classifies a file that
 * decodes to them.
 *
 * pixels:    the first byte of the top row. Read during the call only.
 * width, height: the picture's size in pixels; each above 0.
 * rowStride: the bytes from the start of one row to the start of the next; at least width
 *            times the layout's channels.
 * layout:    one of classifierPixelLayout.
 * scores, capacity, scoreCount: as for predictScores.
 *
 * The picture is flattened over white when it has alpha below 255 anywhere, then prepared as
 * predict prepares a decoded image (grey as blue-green-red with three equal levels, as OpenCV's
 * colour read gives a grey file). The caller's pixels are only read. Returns what predictScores
 * returns, and also -1 with one line on stderr, naming predictPixels, when pixels is NULL, a
 * size is 0 or less, the stride is too small, the layout is unknown, the picture's size in
 * bytes does not fit in memory, or capacity and scores do not fit as for predictScores.
 */
CLASSIFIER_API int32_t CLASSIFIER_CALL predictPixels(const void* pixels, int32_t width,
                                                     int32_t height, size_t rowStride,
                                                     int32_t layout, float* scores,
                                                     int32_t capacity, int32_t* scoreCount);

/*
 * The message of the calling thread's last failure, or "" when that thread's last call of
 * initSession, predict, predictScores, predictImageBytes or predictPixels (or of the wide calls
 * on Windows) succeeded, or it has made none.
 *
 * The message is what the failing call wrote on stderr, without the last newline: the line
 * naming the call ("predict: no network is loaded; call initSession first"), OpenCV's message
 * as it stands, or the three lines of an empty network. An image that cannot be read, for which
 * nothing is written, gives "predict: cannot read an image from "<path>"" (and bytes that are
 * no image "predictImageBytes: cannot decode an image from these bytes"). The message is kept
 * whether the console output is on or off, and cut to its first 8191 bytes. lastFailure,
 * setConsoleOutput and classifierVersion leave it as it is.
 *
 * Returns the library's text, never NULL; it stays valid on that thread until the thread's next
 * call of one of those. Other threads never see it.
 */
CLASSIFIER_API const char* CLASSIFIER_CALL lastFailure(void);

/*
 * Turns the library's own lines on stdout and stderr on (enabled not 0, as when the library is
 * loaded) or off (enabled 0), for the whole process.
 *
 * Off also sets OpenCV's log level to silent (cv::utils::logging::setLogLevel), so that
 * OpenCV's own warnings (its image reader's about a missing file) go too; on gives OpenCV back
 * the level it had when the output was turned off. Turning the output on when it is on, or off
 * when it is off, changes nothing. What the image decoders under OpenCV write on their own
 * (libpng's warnings) is not OpenCV's log and still reaches stderr. lastFailure holds each
 * failure's message either way.
 */
CLASSIFIER_API void CLASSIFIER_CALL setConsoleOutput(int32_t enabled);

/* The library's version, "MAJOR.MINOR.PATCH" of the macros above ("1.2.0"); a static string,
 * never NULL. */
CLASSIFIER_API const char* CLASSIFIER_CALL classifierVersion(void);

#if defined(_WIN32)
/*
 * initSession, predict and predictScores with UTF-16 paths, the Windows convention: the files
 * are opened through their wide names (_wopen), so any name reaches its file whatever the
 * system's code page. Their results, diagnostics (naming the narrow calls) and effects on the
 * session are those of the narrow calls; a path in a message is written in UTF-8. An image of a
 * format that OpenCV reads from named files only, or over 64 MiB, is read through the name in
 * the ANSI code page, and not at all (-1) when the name has no exact form there.
 * The narrow calls take their paths in the ANSI code page, as Windows' C library does.
 */
CLASSIFIER_API int32_t CLASSIFIER_CALL initSessionW(const wchar_t* prototxtPath,
                                                    const wchar_t* caffemodelPath);
CLASSIFIER_API int32_t CLASSIFIER_CALL predictW(const wchar_t* imagePath);
CLASSIFIER_API int32_t CLASSIFIER_CALL predictScoresW(const wchar_t* imagePath, float* scores,
                                                      int32_t capacity, int32_t* scoreCount);
#endif

#ifdef __cplusplus
}
#endif

#endif /* CLASSIFIER_H */
