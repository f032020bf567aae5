"""Python binding of libclassifier, through ctypes: classify images with a Caffe network.

    import classifier
    digits = classifier.Classifier()           # the digit model installed with the package
    digits.predict("samples/3-colour-601.jpg")  # 3; a failure raises, with the library's reason
    digits.predict(open("3.png", "rb").read())  # the bytes of an image file
    digits.predict(pixels)                      # a numpy array, RGB (or grey, or RGBA)
    digits.top(image, 3)                        # [("3", 0.99...), (label, score), (label, score)]

Classifier takes a path (str or os.PathLike), a bytes-like object (bytes, bytearray, memoryview:
in this class always the contents of an image file, never a path), a numpy array of 8-bit pixels
or a PIL image, and raises FileNotFoundError, ImageError, ModelError, TypeError or ValueError.

Library is the library's C calls as they are, for those who want return codes:

    lib = classifier.load()            # or classifier.load("/path/to/libclassifier.so")
    lib.init_session()                 # the model installed with it, or (prototxt, caffemodel)
    lib.predict("samples/3-colour-601.jpg")                           # 3, or -1
    answer, scores = lib.predict_scores("samples/3-colour-601.jpg")   # 3, [score of class 0, ...]
    classifier.top_k(scores, 3)        # [(3, its score), (the runner-up, its score), ...]

Library's paths may be str, bytes or os.PathLike. On Linux they reach the library as os.fsencode
makes them, so a name that is not valid in the file-system encoding still names its file; on
Windows they go to its wide calls (initSessionW, predictW, predictScoresW) as UTF-16, so any name
reaches its file whatever the code page. The library holds one session per process, shared by
every Library of the process; calls are made one at a time, so threads may share it. Its
diagnostics are lines on the process's stdout and stderr (see include/classifier.h); a
Classifier turns them off.

The library is the file named by $CLASSIFIER_LIBRARY, else the one installed beside this module
(pip's wheel carries its own copy, cmake --install and the Debian package link to the system's),
else the one the system's loader finds.
"""

from __future__ import annotations

import contextlib
import ctypes
import ctypes.util
import errno
import math
import os
import sys
import threading
import warnings
from typing import Any, Iterator, List, Optional, Sequence, Tuple, Union

__all__ = ["Classifier", "ClassifierError", "ImageError", "ModelError", "Library", "load",
           "quiet_stdout", "top_k", "export", "LIBRARY_VARIABLE", "MODEL_FOLDER"]

# Names the library file when load() is given none.
LIBRARY_VARIABLE = "CLASSIFIER_LIBRARY"

# Windows takes its paths as UTF-16: the narrow calls would see them in the ANSI code page.
_WIDE_PATHS = os.name == "nt"

_package_folder = os.path.dirname(os.path.abspath(__file__))
_installed_library = os.path.join(_package_folder,
                                  "classifier.dll" if _WIDE_PATHS else "libclassifier.so.1")
# The digit model of an installed package: digits.prototxt, digits.caffemodel and labels.txt.
MODEL_FOLDER = os.path.join(_package_folder, "models")
_installed_model = (os.path.join(MODEL_FOLDER, "digits.prototxt"),
                    os.path.join(MODEL_FOLDER, "digits.caffemodel"))

# The library's pixel layouts (enum classifierPixelLayout).
_GREY, _BGR, _RGB, _BGRA, _RGBA = 1, 2, 3, 4, 5
_LAYOUTS = {(1, "RGB"): _GREY, (1, "BGR"): _GREY, (3, "RGB"): _RGB, (3, "BGR"): _BGR,
            (4, "RGB"): _RGBA, (4, "BGR"): _BGRA}
_INT32_MAX = 2**31 - 1
_BYTES_NOTE = " (to a Classifier, bytes are an image file's contents, never its path)"

FilePath = Union[str, "os.PathLike[str]", "os.PathLike[bytes]"]
LibraryPath = Union[FilePath, bytes]
Image = Union[FilePath, bytes, bytearray, memoryview, "numpy.ndarray", "PIL.Image.Image"]


class ClassifierError(Exception):
    """A failure of the library that is neither a missing file nor a wrong argument."""


class ImageError(ClassifierError):
    """The image cannot be read, or the network's pass failed on it."""


class ModelError(ClassifierError):
    """The network does not load, or it gives no score that is a number."""


def _default_library_path() -> str:
    if os.environ.get(LIBRARY_VARIABLE):
        return os.environ[LIBRARY_VARIABLE]
    if os.path.exists(_installed_library):
        return _installed_library
    path = ctypes.util.find_library("classifier")
    if not path:
        raise OSError("cannot find libclassifier: pass its path to load() or set "
                      + LIBRARY_VARIABLE)
    return path


def _narrow_path(path: LibraryPath) -> bytes:
    encoded = os.fsencode(path)
    # ctypes would silently cut the path at the NUL and name another file.
    if b"\0" in encoded:
        raise ValueError("path contains a NUL byte: %r" % (path,))
    return encoded


def _wide_path(path: LibraryPath) -> str:
    decoded = os.fsdecode(path)
    if "\0" in decoded:
        raise ValueError("path contains a NUL byte: %r" % (path,))
    return decoded


# The library takes one lock per call itself; this one keeps a scoring call, the room it fills,
# its retry with more room and the failure's message together, as ctypes lets go of the
# interpreter lock.
_room_lock = threading.Lock()

_float_pointer = ctypes.POINTER(ctypes.c_float)
_int32_pointer = ctypes.POINTER(ctypes.c_int32)


class _Native:
    """The library's C calls with their ctypes signatures, and the room for the scores."""

    # Room for the scores of the first call; a network with more classes widens it.
    _initial_capacity = 16

    def __init__(self, dll: Any, wide_paths: bool) -> None:
        self.dll = dll
        self.wide_paths = wide_paths
        text = ctypes.c_wchar_p if wide_paths else ctypes.c_char_p
        suffix = "W" if wide_paths else ""
        scores = [_float_pointer, ctypes.c_int32, _int32_pointer]
        self._init_session = self._declare("initSession" + suffix, [text, text])
        self._predict = self._declare("predict" + suffix, [text])
        self._predict_scores = self._declare("predictScores" + suffix, [text] + scores)
        self._predict_image_bytes = self._declare(
            "predictImageBytes", [ctypes.c_void_p, ctypes.c_size_t] + scores)
        self._predict_pixels = self._declare(
            "predictPixels", [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_size_t,
                              ctypes.c_int32] + scores)
        self._last_failure = self._declare("lastFailure", [], ctypes.c_char_p)
        self._set_console_output = self._declare("setConsoleOutput", [ctypes.c_int32], None)
        self._version = self._declare("classifierVersion", [], ctypes.c_char_p)
        self._scores = (ctypes.c_float * self._initial_capacity)()

    def _declare(self, name: str, argtypes: list, restype: Any = ctypes.c_int32) -> Any:
        try:
            function = getattr(self.dll, name)
        except AttributeError:
            raise OSError("the library lacks %s: it is older than this module, which needs the "
                          "interface 1.2" % name) from None
        function.argtypes = argtypes
        function.restype = restype
        return function

    def path(self, path: LibraryPath) -> Union[str, bytes]:
        return _wide_path(path) if self.wide_paths else _narrow_path(path)

    def init_session(self, prototxt: LibraryPath, caffemodel: LibraryPath) -> int:
        return self._init_session(self.path(prototxt), self.path(caffemodel))

    def predict(self, image: LibraryPath) -> int:
        return self._predict(self.path(image))

    def predict_scores(self, image: LibraryPath) -> Tuple[int, List[float], str]:
        argument = self.path(image)
        return self.with_room(lambda *room: self._predict_scores(argument, *room))

    def predict_image_bytes(self, pointer: Any, size: int) -> Tuple[int, List[float], str]:
        return self.with_room(lambda *room: self._predict_image_bytes(pointer, size, *room))

    def predict_pixels(self, pointer: Any, width: int, height: int, stride: int,
                       layout: int) -> Tuple[int, List[float], str]:
        return self.with_room(
            lambda *room: self._predict_pixels(pointer, width, height, stride, layout, *room))

    def with_room(self, call: Any) -> Tuple[int, List[float], str]:
        """Runs a scoring call with room for every score: (answer, scores, the failure's
        message, "" when it succeeded)."""
        count = ctypes.c_int32(0)
        with _room_lock:
            answer = call(self._scores, len(self._scores), ctypes.byref(count))
            if count.value > len(self._scores):
                # Once per network that has more classes than the room held so far.
                self._scores = (ctypes.c_float * count.value)()
                answer = call(self._scores, len(self._scores), ctypes.byref(count))
            return answer, self._scores[:count.value], self.last_failure()

    def last_failure(self) -> str:
        return self._last_failure().decode("utf-8", "replace")

    def set_console_output(self, enabled: bool) -> None:
        self._set_console_output(1 if enabled else 0)

    def version(self) -> str:
        return self._version().decode("ascii")


class Library:
    """The loaded libclassifier and its calls on paths, with the library's return codes, the
    last failure's message and the console switch."""

    def __init__(self, path: Optional[LibraryPath] = None) -> None:
        # The file loaded, as it was named to the system's loader.
        self.path = os.fsdecode(path) if path is not None else _default_library_path()
        self._native = _Native(ctypes.CDLL(self.path), _WIDE_PATHS)

    def init_session(self, prototxt: Optional[LibraryPath] = None,
                     caffemodel: Optional[LibraryPath] = None) -> int:
        """Loads a Caffe network into the session, by default the digit model installed with the
        package. Returns 0, or -1 (the reason is on stderr)."""
        if prototxt is None and caffemodel is None:
            prototxt, caffemodel = _installed_model_paths()
        elif prototxt is None or caffemodel is None:
            raise TypeError("init_session takes both model paths, "
                            "or neither for the digit model installed with the package")
        with _session:
            _session.owner = None
            return self._native.init_session(prototxt, caffemodel)

    def predict(self, image: LibraryPath) -> int:
        """Returns the class index of the image file, or -1 when it cannot be classified."""
        return self._native.predict(image)

    def predict_scores(self, image: LibraryPath) -> Tuple[int, List[float]]:
        """Returns (class index, the network's scores in class order) for the image file, or
        (-1, []) when no pass gave scores. The class is predict's answer; it is -1 with scores
        when none of them is a number."""
        answer, scores, _ = self._native.predict_scores(image)
        return answer, scores

    def last_failure(self) -> str:
        """The message of this thread's last failed call, as the library wrote it (or would have)
        on stderr; "" when that call succeeded."""
        return self._native.last_failure()

    def set_console_output(self, enabled: bool) -> None:
        """Turns the library's own lines on stdout and stderr, and OpenCV's log, on or off for
        the whole process."""
        self._native.set_console_output(enabled)


def _installed_model_paths() -> Tuple[str, str]:
    if not all(os.path.exists(path) for path in _installed_model):
        raise FileNotFoundError("no digit model in " + MODEL_FOLDER
                                + ": give the prototxt and caffemodel paths")
    return _installed_model


def load(path: Optional[LibraryPath] = None) -> Library:
    """Loads libclassifier from path, else from $CLASSIFIER_LIBRARY, else the one installed with
    the package, else as the system finds it."""
    return Library(path)


def top_k(scores: Sequence[float], k: int) -> List[Tuple[int, float]]:
    """The k best of predict_scores' scores as (class index, score) pairs, best first. Equal
    scores keep class order and scores that are not numbers come last, so the first pair is
    predict's answer whenever it is not -1."""
    if k < 0:
        raise ValueError("top_k needs k >= 0, not %d" % k)
    def rank(pair):
        score = pair[1]
        return (True, 0.0) if math.isnan(score) else (False, -score)

    return sorted(enumerate(scores), key=rank)[:k]


class _Session:
    """The process's session as the Classifiers see it: which one's network it holds, behind one
    lock so that a swap and the call that needs it stay together."""

    def __init__(self) -> None:
        self.lock = threading.RLock()
        self.owner: Optional[object] = None
        self.native: Optional[_Native] = None

    def __enter__(self) -> "_Session":
        self.lock.acquire()
        return self

    def __exit__(self, *failure: Any) -> None:
        self.lock.release()

    def library(self) -> _Native:
        """The library the Classifiers use, loaded at the first need, as load() finds it."""
        with self:
            if self.native is None:
                self.native = Library()._native
            return self.native


_session = _Session()


def _unlock_in_child() -> None:
    # A child made by fork holds only the forking thread: a lock another thread held at the
    # fork would never be released there.
    global _room_lock
    _room_lock = threading.Lock()
    _session.lock = threading.RLock()
    _quiet.lock = threading.Lock()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_unlock_in_child)


def __getattr__(name: str) -> str:
    # classifier.__version__ is the library's own version: this module is shipped with its
    # library alone, and its version is the library's. Asking for it loads the library.
    if name == "__version__":
        return _session.library().version()
    raise AttributeError("module %r has no attribute %r" % (__name__, name))


class Classifier:
    """Classifies images with one Caffe network; failures raise exceptions that carry the
    library's reason.

    The library holds one network per process, the session. Each Classifier has its own
    network: the one in the session is swapped on use, so a Classifier whose network is not the
    session's (another Classifier's, or one a Library loaded) imports its own again before it
    classifies. Two Classifiers used in turn therefore cost an import at each turn; one per
    network, used for a run, costs none. Calls may come from many threads; they run one at a
    time.

    Creating a Classifier turns the library's own console lines off for the whole process
    (setConsoleOutput(0)): its reasons come in the exceptions instead.

    A Classifier can be pickled (it is its two paths), so its methods can be mapped over by a
    multiprocessing.Pool: pool.map(Classifier().predict, paths). Each worker process imports
    the network once.
    """

    def __init__(self, prototxt: Optional[FilePath] = None,
                 caffemodel: Optional[FilePath] = None) -> None:
        """Imports the network: by default the digit model installed with the package, else the
        description prototxt and the weights caffemodel ("" for a network without weights).

        Raises FileNotFoundError when a file is missing, ModelError when the network does not
        load or does not run, TypeError when only one path is given."""
        if prototxt is None and caffemodel is None:
            prototxt, caffemodel = _installed_model_paths()
        elif prototxt is None or caffemodel is None:
            raise TypeError("Classifier takes both model paths, "
                            "or neither for the digit model installed with the package")
        self._paths = (_model_path(prototxt), _model_path(caffemodel))
        self._labels = _read_labels(os.path.join(os.path.dirname(self._paths[0]), "labels.txt"))
        with _session:
            self._native = _session.library()
            self._native.set_console_output(False)
            self._load()

    @property
    def prototxt(self) -> str:
        """The network description's path, made absolute."""
        return self._paths[0]

    @property
    def caffemodel(self) -> str:
        """The weights' path, made absolute ("" for a network without weights)."""
        return self._paths[1]

    @property
    def labels(self) -> Optional[Tuple[str, ...]]:
        """The lines of labels.txt beside the prototxt, one a class; None when there is none."""
        return self._labels

    def predict(self, image: Image, *, channels: str = "RGB") -> int:
        """The index of the image's class: the highest score, of equal ones the lowest.

        image: a path; the bytes of an image file (bytes, bytearray, memoryview); a numpy array
        of uint8 pixels, 2-D grey or 3-D with 1, 3 or 4 channels; or a PIL image.
        channels: the order of a numpy array's colours, "RGB" (numpy's and PIL's) or "BGR"
        (OpenCV's); a fourth channel is alpha, flattened over white where it is below 255.

        Raises FileNotFoundError (no such file), ImageError (the image cannot be read, or the
        pass failed on it), ModelError (no score is a number), TypeError (not an image of these
        kinds, or not 8-bit pixels), ValueError (a shape or size the library cannot take, a
        NUL in a path, no bytes)."""
        return self.predict_scores(image, channels=channels)[0]

    def predict_scores(self, image: Image, *,
                       channels: str = "RGB") -> Tuple[int, List[float]]:
        """(the class as predict gives it, the network's scores in class order); raises as
        predict does."""
        with _session:
            self._take_session()
            answer, scores, reason = _classify(self._native, image, channels)
        if answer >= 0:
            return answer, scores
        if scores:
            raise ModelError("the network gave no score that is a number for %s"
                             % _describe(image))
        if isinstance(image, (str, os.PathLike)) and not os.path.exists(image):
            raise FileNotFoundError(errno.ENOENT, reason or os.strerror(errno.ENOENT), image)
        raise ImageError("cannot classify %s: %s%s"
                         % (_describe(image), reason or "it is not an image the library reads",
                            _BYTES_NOTE if isinstance(image, bytes) else ""))

    def top(self, image: Image, k: int = 5, *,
            channels: str = "RGB") -> List[Tuple[Union[str, int], float]]:
        """The k best classes of the image as (label, score) pairs, best first, ordered as
        top_k orders them: labels from labels.txt (a class beyond its lines gets its index as
        text), or the class indices when the model has no labels.txt. Raises as predict does,
        and ValueError for a negative k."""
        if k < 0:
            raise ValueError("top needs k >= 0, not %d" % k)
        _, scores = self.predict_scores(image, channels=channels)
        return [(self._label(index), score) for index, score in top_k(scores, k)]

    def __reduce__(self) -> Tuple[Any, Tuple[str, str]]:
        return _classifier_of_process, self._paths

    def __repr__(self) -> str:
        return "Classifier(%r, %r)" % self._paths

    def _label(self, index: int) -> Union[str, int]:
        if self._labels is None:
            return index
        return self._labels[index] if index < len(self._labels) else str(index)

    def _take_session(self) -> None:
        if _session.owner is not self._token:
            self._load()

    def _load(self) -> None:
        # A new token on each import: the session holds this Classifier's network only after
        # it succeeds.
        self._token = object()
        _session.owner = None
        if self._native.init_session(*self._paths) == 0:
            _session.owner = self._token
            return
        reason = self._native.last_failure()
        for path in self._paths:
            if path and not os.path.exists(path):
                raise FileNotFoundError(errno.ENOENT, reason or os.strerror(errno.ENOENT), path)
        raise ModelError("cannot load the network of %r and %r: %s" % (self._paths + (reason,)))


# The Classifiers that unpickling made in this process, one per model: a Pool's worker gets a
# copy of the Classifier with each chunk of work, and imports its network only once.
_classifiers_of_process: dict = {}


def _classifier_of_process(prototxt: str, caffemodel: str) -> Classifier:
    with _session:
        key = (prototxt, caffemodel)
        if key not in _classifiers_of_process:
            _classifiers_of_process[key] = Classifier(prototxt, caffemodel)
        return _classifiers_of_process[key]


def _model_path(path: FilePath) -> str:
    if isinstance(path, bytes):
        raise TypeError("a model path is a str or os.PathLike, not bytes")
    path = os.fspath(path)
    # Made absolute now: a later swap back must import the same files whatever the folder.
    return os.path.abspath(path) if path else path


def _read_labels(path: str) -> Optional[Tuple[str, ...]]:
    try:
        with open(path, encoding="utf-8") as file:
            return tuple(line.rstrip("\r\n") for line in file)
    except FileNotFoundError:
        return None


def _describe(image: Image) -> str:
    if isinstance(image, (str, os.PathLike)):
        return repr(os.fspath(image))
    return "the %s" % type(image).__name__


def _classify(native: _Native, image: Image, channels: str) -> Tuple[int, List[float], str]:
    if channels not in ("RGB", "BGR"):
        raise ValueError('channels is "RGB" or "BGR", not %r' % (channels,))
    if isinstance(image, (str, os.PathLike)):
        return native.predict_scores(image)
    if isinstance(image, bytes):
        return _classify_bytes(native, image)
    if isinstance(image, (bytearray, memoryview)):
        return _classify_bytes(native, _readable(image))
    numpy = sys.modules.get("numpy")
    if numpy is not None and isinstance(image, numpy.ndarray):
        return _classify_array(native, numpy, image, channels)
    pil_image = sys.modules.get("PIL.Image")
    if pil_image is not None and isinstance(image, pil_image.Image):
        return _classify_pil(native, image)
    raise TypeError("cannot classify a %s: give a path, the bytes of an image file, a numpy "
                    "array of pixels or a PIL image" % type(image).__name__)


def _readable(buffer: Union[bytearray, memoryview]) -> Any:
    view = memoryview(buffer)
    if not view.c_contiguous:
        raise ValueError("the image's bytes are not contiguous in memory")
    view = view.cast("B")
    if view.readonly:
        return bytes(view)
    return (ctypes.c_char * len(view)).from_buffer(view)


def _classify_bytes(native: _Native, data: Any) -> Tuple[int, List[float], str]:
    size = len(data)
    if size == 0:
        raise ValueError("no bytes to classify: an image file is not empty")
    return native.predict_image_bytes(data, size)


def _classify_array(native: _Native, numpy: Any, pixels: Any,
                    channels: str) -> Tuple[int, List[float], str]:
    if pixels.dtype != numpy.uint8:
        raise TypeError("pixels are uint8, not %s: convert them with astype(numpy.uint8)"
                        % pixels.dtype)
    if pixels.ndim == 2:
        pixels = pixels[:, :, numpy.newaxis]
    if pixels.ndim != 3 or pixels.shape[2] not in (1, 3, 4):
        raise ValueError("pixels are height x width, or height x width x 1, 3 or 4 channels, "
                         "not of shape %s" % (pixels.shape,))
    height, width, depth = pixels.shape
    # Rows may lie apart (a crop of a larger array); pixels and their channels may not.
    row, pixel, channel = pixels.strides
    if channel != 1 or pixel != depth or row < width * depth:
        pixels = numpy.ascontiguousarray(pixels)
    # pixels, held here, keeps the memory alive during the call.
    return _classify_pixels(native, pixels.ctypes.data, width, height, pixels.strides[0],
                            _LAYOUTS[depth, channels])


def _classify_pil(native: _Native, picture: Any) -> Tuple[int, List[float], str]:
    # PIL converts its other modes; transparency stays as alpha, to be flattened over white.
    if picture.mode not in ("L", "RGB", "RGBA"):
        transparent = "transparency" in picture.info or picture.mode in ("LA", "PA", "La", "RGBa")
        picture = picture.convert("RGBA" if transparent else "RGB")
    depth = len(picture.mode)
    data = picture.tobytes()
    return _classify_pixels(native, data, picture.width, picture.height,
                            picture.width * depth, _LAYOUTS[depth, "RGB"])


def _classify_pixels(native: _Native, pointer: Any, width: int, height: int, stride: int,
                     layout: int) -> Tuple[int, List[float], str]:
    if width == 0 or height == 0:
        raise ValueError("no pixels to classify: the picture is %d x %d" % (width, height))
    if width > _INT32_MAX or height > _INT32_MAX:
        raise ValueError("the picture is %d x %d: a side may be at most %d pixels"
                         % (width, height, _INT32_MAX))
    return native.predict_pixels(pointer, width, height, stride, layout)


class _QuietStdout:
    """What quiet_stdout shares between threads: how many blocks are open, and the stdout to put
    back when the last one closes."""

    def __init__(self) -> None:
        self.lock = threading.Lock()
        self.open_blocks = 0
        self.saved: Optional[int] = None


_quiet = _QuietStdout()


@contextlib.contextmanager
def quiet_stdout() -> Iterator[None]:
    """Deprecated: a Classifier keeps the library's lines off the console, and
    Library.set_console_output(False) does it for a Library.

    Sends the process's standard output (file descriptor 1) to the null device while the block
    runs, so that the library's line after init_session is not seen. It is the whole process's
    stdout: what other threads write there meanwhile is dropped too. Blocks may overlap across
    threads: stdout is given back when the last open one closes."""
    warnings.warn("quiet_stdout() is deprecated: a Classifier keeps the library's lines off the "
                  "console, and Library.set_console_output(False) does", DeprecationWarning,
                  stacklevel=3)
    with _quiet.lock:
        if _quiet.open_blocks == 0:
            # What Python buffered before the block is written first, what it buffers inside is
            # not.
            _flush_python_stdout()
            _quiet.saved = os.dup(1)
            with open(os.devnull, "wb") as null:
                os.dup2(null.fileno(), 1)
        _quiet.open_blocks += 1
    try:
        yield
    finally:
        with _quiet.lock:
            _quiet.open_blocks -= 1
            if _quiet.open_blocks == 0:
                _flush_python_stdout()
                os.dup2(_quiet.saved, 1)
                os.close(_quiet.saved)
                _quiet.saved = None


def _flush_python_stdout() -> None:
    if sys.stdout is not None:
        sys.stdout.flush()


def export(module, prefix, inputScale=1.0 / 255.0):
    """Writes a torch network as the Caffe files PREFIX.prototxt and PREFIX.caffemodel, which
    init_session loads, and checks them through the library against torch. Needs PyTorch, which
    is imported only here; the layers taken, inputScale and the check are described in
    classifier.training.export.export. Raises classifier.training.export.ExportError."""
    from .training.export import export as exportModule
    return exportModule(module, prefix, inputScale)
