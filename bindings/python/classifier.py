"""Python binding of libclassifier, through ctypes: classify image files with a Caffe network.

    import classifier
    lib = classifier.load()            # or classifier.load("/path/to/libclassifier.so")
    lib.init_session("models/digits.prototxt", "models/digits.caffemodel")   # 0, or -1
    lib.predict("samples/3-colour-601.jpg")                                 # 3, or -1
    lib.predict_scores("samples/3-colour-601.jpg")     # (3, [score of class 0, 1, ...]), or (-1, [])

Paths may be str, bytes or os.PathLike; they reach the library as os.fsencode makes them, so a
name that is not valid in the file-system encoding still names its file. The library holds one
session per process, shared by every Library of the process; calls are made one at a time, so
threads may share it. Its diagnostics are lines on the process's stdout and stderr (see
include/classifier.h).
"""

import ctypes
import ctypes.util
import os
import threading

__all__ = ["Library", "load", "LIBRARY_VARIABLE"]

# Names the library file when load() is given none.
LIBRARY_VARIABLE = "CLASSIFIER_LIBRARY"

# ctypes lets go of the interpreter lock during a call, and the library's calls must not overlap.
_one_call_at_a_time = threading.Lock()


def _default_library_path():
    path = os.environ.get(LIBRARY_VARIABLE) or ctypes.util.find_library("classifier")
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
        self._lib = ctypes.CDLL(os.fsdecode(path) if path is not None else _default_library_path())
        self._lib.initSession.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self._lib.initSession.restype = ctypes.c_int32
        self._lib.predict.argtypes = [ctypes.c_char_p]
        self._lib.predict.restype = ctypes.c_int32
        self._lib.predictScores.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_float),
                                            ctypes.c_int32, ctypes.POINTER(ctypes.c_int32)]
        self._lib.predictScores.restype = ctypes.c_int32
        self._scores = (ctypes.c_float * self._initial_capacity)()

    def init_session(self, prototxt, caffemodel):
        """Loads a Caffe network into the session. Returns 0, or -1 (the reason is on stderr)."""
        arguments = _c_path(prototxt), _c_path(caffemodel)
        with _one_call_at_a_time:
            return self._lib.initSession(*arguments)

    def predict(self, image):
        """Returns the class index of the image file, or -1 when it cannot be classified."""
        argument = _c_path(image)
        with _one_call_at_a_time:
            return self._lib.predict(argument)

    def predict_scores(self, image):
        """Returns (class index, the network's scores in class order) for the image file, or
        (-1, []) when no pass gave scores. The class is predict's answer; it is -1 with scores
        when none of them is a number."""
        argument = _c_path(image)
        count = ctypes.c_int32(0)
        with _one_call_at_a_time:
            answer = self._call_predict_scores(argument, count)
            if count.value > len(self._scores):
                # Once per network that has more classes than the room held so far.
                self._scores = (ctypes.c_float * count.value)()
                answer = self._call_predict_scores(argument, count)
            return answer, self._scores[:count.value]

    def _call_predict_scores(self, argument, count):
        return self._lib.predictScores(argument, self._scores, len(self._scores), ctypes.byref(count))


def load(path=None):
    """Loads libclassifier from path, else from $CLASSIFIER_LIBRARY, else as the system finds it."""
    return Library(path)
