"""Python binding of libclassifier, through ctypes: classify image files with a Caffe network.

    import classifier
    lib = classifier.load()            # or classifier.load("/path/to/libclassifier.so")
    with classifier.quiet_stdout():    # keeps the library's line "finish init dnn model" off stdout
        lib.init_session()             # the model installed with it, or (prototxt, caffemodel)
    lib.predict("samples/3-colour-601.jpg")                                 # 3, or -1
    answer, scores = lib.predict_scores("samples/3-colour-601.jpg")   # 3, [score of class 0, 1, ...]
    classifier.top_k(scores, 3)                        # [(3, its score), (the runner-up, ...), ...]

Paths may be str, bytes or os.PathLike; they reach the library as os.fsencode makes them, so a
name that is not valid in the file-system encoding still names its file. The library holds one
session per process, shared by every Library of the process; calls are made one at a time, so
threads may share it. Its diagnostics are lines on the process's stdout and stderr (see
include/classifier.h).

Installed (pip's wheel, cmake --install, the Debian package), this module is the package
classifier, and the library and the digit model are found beside it: the wheel carries its own
copies, the other installs link to the system's.
"""

import contextlib
import ctypes
import ctypes.util
import math
import os
import sys
import threading

__all__ = ["Library", "load", "quiet_stdout", "top_k", "export", "LIBRARY_VARIABLE", "MODEL_FOLDER"]

# Names the library file when load() is given none.
LIBRARY_VARIABLE = "CLASSIFIER_LIBRARY"

_package_folder = os.path.dirname(os.path.abspath(__file__))
_installed_library = os.path.join(_package_folder, "libclassifier.so.1")
# The digit model of an installed package: digits.prototxt, digits.caffemodel and labels.txt.
MODEL_FOLDER = os.path.join(_package_folder, "models")
_installed_model = (os.path.join(MODEL_FOLDER, "digits.prototxt"),
                  os.path.join(MODEL_FOLDER, "digits.caffemodel"))

# The library takes one lock per call itself; this one keeps a call of predictScores, the room it
# fills and its retry with more room together, as ctypes lets go of the interpreter lock.
_scores_room = threading.Lock()


def _renew_scores_room():
    global _scores_room
    _scores_room = threading.Lock()


# A child forked while another thread held the room would wait on it for ever: that thread is not
# copied into the child.
os.register_at_fork(after_in_child=_renew_scores_room)


def _default_library_path():
    if os.environ.get(LIBRARY_VARIABLE):
        return os.environ[LIBRARY_VARIABLE]
    if os.path.exists(_installed_library):
        return _installed_library
    path = ctypes.util.find_library("classifier")
    if not path:
        raise OSError("cannot find libclassifier: pass its path to load() or set "
                      + LIBRARY_VARIABLE)
    return path


def _c_path(path):
    encoded = os.fsencode(path)
    # ctypes would silently cut the path at the NUL and name another file.
    if b"\0" in encoded:
        raise ValueError("path contains a NUL byte: %r" % (path,))
    return encoded


class Library:
    """The loaded libclassifier and its three calls."""

    # Room for the scores of the first call; a network with more classes widens it.
    _initial_capacity = 16

    def __init__(self, path=None):
        # The file loaded, as it was named to the system's loader.
        self.path = os.fsdecode(path) if path is not None else _default_library_path()
        self._lib = ctypes.CDLL(self.path)
        self._lib.initSession.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self._lib.initSession.restype = ctypes.c_int32
        self._lib.predict.argtypes = [ctypes.c_char_p]
        self._lib.predict.restype = ctypes.c_int32
        self._lib.predictScores.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_float),
                                            ctypes.c_int32, ctypes.POINTER(ctypes.c_int32)]
        self._lib.predictScores.restype = ctypes.c_int32
        self._scores = (ctypes.c_float * self._initial_capacity)()

    def init_session(self, prototxt=None, caffemodel=None):
        """Loads a Caffe network into the session, by default the digit model installed with the
        package. Returns 0, or -1 (the reason is on stderr)."""
        if prototxt is None and caffemodel is None:
            prototxt, caffemodel = _installed_model_paths()
        elif prototxt is None or caffemodel is None:
            raise TypeError("init_session takes both model paths, "
                            "or neither for the digit model installed with the package")
        return self._lib.initSession(_c_path(prototxt), _c_path(caffemodel))

    def predict(self, image):
        """Returns the class index of the image file, or -1 when it cannot be classified."""
        return self._lib.predict(_c_path(image))

    def predict_scores(self, image):
        """Returns (class index, the network's scores in class order) for the image file, or
        (-1, []) when no pass gave scores. The class is predict's answer; it is -1 with scores
        when none of them is a number."""
        argument = _c_path(image)
        count = ctypes.c_int32(0)
        with _scores_room:
            answer = self._call_predict_scores(argument, count)
            if count.value > len(self._scores):
                # Once per network that has more classes than the room held so far.
                self._scores = (ctypes.c_float * count.value)()
                answer = self._call_predict_scores(argument, count)
            return answer, self._scores[:count.value]

    def _call_predict_scores(self, argument, count):
        return self._lib.predictScores(argument, self._scores, len(self._scores), ctypes.byref(count))


def _installed_model_paths():
    if not all(os.path.exists(path) for path in _installed_model):
        raise FileNotFoundError("no digit model in " + MODEL_FOLDER
                                + ": give init_session the prototxt and caffemodel paths")
    return _installed_model


def load(path=None):
    """Loads libclassifier from path, else from $CLASSIFIER_LIBRARY, else the one installed with
    the package, else as the system finds it."""
    return Library(path)


def top_k(scores, k):
    """The k best of predict_scores' scores as (class index, score) pairs, best first. Equal
    scores keep class order and scores that are not numbers come last, so the first pair is
    predict's answer whenever it is not -1."""
    if k < 0:
        raise ValueError("top_k needs k >= 0, not %d" % k)
    def rank(pair):
        score = pair[1]
        return (True, 0.0) if math.isnan(score) else (False, -score)

    return sorted(enumerate(scores), key=rank)[:k]


@contextlib.contextmanager
def quiet_stdout():
    """Sends the process's standard output (file descriptor 1) to the null device while the block
    runs, so that the library's line after init_session is not seen. It is the whole process's
    stdout: what other threads write there meanwhile is dropped too."""
    saved = os.dup(1)
    try:
        # What Python buffered before the block is written first, what it buffers inside is not.
        _flush_python_stdout()
        with open(os.devnull, "wb") as null:
            os.dup2(null.fileno(), 1)
        yield
    finally:
        _flush_python_stdout()
        os.dup2(saved, 1)
        os.close(saved)


def _flush_python_stdout():
    if sys.stdout is not None:
        sys.stdout.flush()


def export(module, prefix, inputScale=1.0 / 255.0):
    """Writes a torch network as the Caffe files PREFIX.prototxt and PREFIX.caffemodel, which
    init_session loads, and checks them through the library against torch. Needs PyTorch, which
    is imported only here; the layers taken, inputScale and the check are described in
    classifier.training.export.export. Raises classifier.training.export.ExportError."""
    from .training.export import export as exportModule
    return exportModule(module, prefix, inputScale)
