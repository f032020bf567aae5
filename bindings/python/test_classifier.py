"""The ctypes binding against the built library (CLASSIFIER_LIBRARY names it)."""

import ctypes
import importlib.util
import io
import math
import multiprocessing
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import warnings
from unittest import mock

import numpy
from PIL import Image

import classifier

SOURCE = pathlib.Path(__file__).resolve().parents[2]

# Needs no weights: each score is the brightest level of one 14 x 14 quadrant, so the bright
# quadrant k (0 top left, 1 top right, 2 bottom left, 3 bottom right) gives class k.
QUADRANT_NET = """input: "data"
input_shape { dim: 1 dim: 1 dim: 28 dim: 28 }
layer { name: "prob" type: "Pooling" bottom: "data" top: "prob"
  pooling_param { pool: MAX kernel_size: 14 stride: 14 } }
"""


def quadrant_pgm(quadrant):
    pixels = bytearray(28 * 28)
    for row in range(14):
        for col in range(14):
            pixels[(quadrant // 2 * 14 + row) * 28 + quadrant % 2 * 14 + col] = 255
    return b"P5 28 28 255\n" + bytes(pixels)


def quadrant_colours(colours, channels=3):
    """A 28 x 28 array whose quadrant k (as QUADRANT_NET counts them) holds colours[k]."""
    pixels = numpy.zeros((28, 28, channels), numpy.uint8)
    for quadrant, colour in enumerate(colours):
        pixels[quadrant // 2 * 14:quadrant // 2 * 14 + 14,
               quadrant % 2 * 14:quadrant % 2 * 14 + 14] = colour
    return pixels


def png_bytes(pixels):
    stream = io.BytesIO()
    Image.fromarray(pixels).save(stream, "PNG")
    return stream.getvalue()


# A PNG whose header claims 40,000 x 40,000 pixels, over OpenCV's limit of 2^30: its reader
# raises, and the library's message says so.
HUGE_PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200009c4000009c400800000000746751d90000000c4944415478"
    "9c6360201200000029000194e8ee090000000049454e44ae426082")


class BindingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = classifier.load()
        cls.scratch = tempfile.TemporaryDirectory()
        cls.dir = pathlib.Path(cls.scratch.name)
        cls.net = cls.dir / "quadrants.prototxt"
        cls.net.write_text(QUADRANT_NET)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def setUp(self):
        self.assertEqual(self.lib.init_session(self.net, ""), 0)

    def image(self, name, quadrant):
        path = os.path.join(os.fsencode(self.dir), os.fsencode(name))
        with open(path, "wb") as file:
            file.write(quadrant_pgm(quadrant))
        return path

    def test_predict_takes_every_kind_of_path(self):
        undecodable = os.fsdecode(self.image(b"\xff-not-utf8.pgm", 3))
        cases = [
            ("str", os.fsdecode(self.image("plain.pgm", 1)), 1),
            ("bytes", self.image("bytes.pgm", 2), 2),
            ("PathLike", pathlib.Path(os.fsdecode(self.image("path.pgm", 0))), 0),
            ("non-ASCII str", os.fsdecode(self.image("zählen-ü.pgm", 3)), 3),
            ("str with an undecodable byte", undecodable, 3),
        ]
        for kind, path, expected in cases:
            with self.subTest(kind):
                self.assertEqual(self.lib.predict(path), expected)

    def test_predict_answers_minus_one_for_a_file_it_cannot_read(self):
        self.assertEqual(self.lib.predict(self.dir / "missing.pgm"), -1)

    def test_a_path_with_a_nul_byte_is_refused_before_the_call(self):
        self.image("a.pgm", 1)
        with self.assertRaises(ValueError):
            self.lib.predict(str(self.dir / "a.pgm") + "\0.txt")

    def test_predict_scores_gives_the_answer_and_every_score_in_class_order(self):
        cases = [
            ("a bright quadrant", self.image("q2.pgm", 2), (2, [0.0, 0.0, 255.0, 0.0])),
            ("a missing file", self.dir / "missing.pgm", (-1, [])),
        ]
        for kind, path, expected in cases:
            with self.subTest(kind):
                self.assertEqual(self.lib.predict_scores(path), expected)

    def test_predict_scores_makes_room_for_a_network_of_many_classes(self):
        # Max pooling over 4 x 4 cells: 49 classes, more than the room of the first call.
        many = self.dir / "cells.prototxt"
        many.write_text(QUADRANT_NET.replace("kernel_size: 14 stride: 14", "kernel_size: 4 stride: 4"))
        self.assertEqual(self.lib.init_session(many, ""), 0)
        answer, scores = self.lib.predict_scores(self.image("q3.pgm", 3))
        # Quadrant 3 (pixels 14..27 both ways) reaches the cells of rows and columns 3..6: cell
        # 3 spans pixels 12..15, and max pooling takes its brightest. The first is (3, 3).
        self.assertEqual(len(scores), 49)
        self.assertEqual(answer, 3 * 7 + 3)
        self.assertEqual(scores.count(255.0), 16)
        self.assertEqual(answer, self.lib.predict(self.image("q3.pgm", 3)))

    def test_init_session_answers_minus_one_for_a_missing_model(self):
        self.assertEqual(self.lib.init_session(self.dir / "missing.prototxt", ""), -1)

    def test_the_library_path_comes_from_the_argument_or_the_variable(self):
        path = os.environ[classifier.LIBRARY_VARIABLE]
        self.assertEqual(classifier.load(pathlib.Path(path)).predict(self.image("b.pgm", 2)), 2)
        with mock.patch.dict(os.environ, {classifier.LIBRARY_VARIABLE: str(self.dir / "none.so")}):
            with self.assertRaises(OSError):
                classifier.load()


class TopKTest(unittest.TestCase):
    def test_the_best_classes_come_first(self):
        nan = math.nan
        cases = [
            ("the k highest", [0.1, 0.7, 0.2, 0.0], 2, [1, 2]),
            ("equal scores in class order", [0.5, 0.9, 0.9, 0.1], 3, [1, 2, 0]),
            ("numbers before what is not a number", [nan, 0.2, nan, -math.inf], 4, [1, 3, 0, 2]),
            ("k beyond the classes", [0.3, 0.6], 5, [1, 0]),
            ("k of 0", [0.3, 0.6], 0, []),
        ]
        for kind, scores, k, classes in cases:
            with self.subTest(kind):
                best = classifier.top_k(scores, k)
                self.assertEqual([index for index, _ in best], classes)
                for index, score in best:
                    self.assertIs(score, scores[index])

    def test_a_negative_k_is_refused(self):
        with self.assertRaises(ValueError):
            classifier.top_k([0.3, 0.6], -1)


class QuietStdoutTest(unittest.TestCase):
    # In a child process: the test reads its file descriptor 1 as a pipe.
    CHILD = """
import contextlib
import sys
sys.path.insert(0, sys.argv[1])
import classifier
lib = classifier.load()
print("before")
with QUIET:
    lib.init_session(sys.argv[2], "")
    print("inside")
try:
    with QUIET:
        raise RuntimeError
except RuntimeError:
    pass
print("after")
"""

    def test_the_init_line_is_kept_off_stdout_only_inside_the_block(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        net = pathlib.Path(scratch.name, "quadrants.prototxt")
        net.write_text(QUADRANT_NET)
        cases = [
            ("quiet", "classifier.quiet_stdout()", "before\nafter\n"),
            # The library's line goes straight out, Python's lines when the process ends.
            ("not quiet", "contextlib.nullcontext()",
             "finish init dnn model\nbefore\ninside\nafter\n"),
        ]
        # Python's stdout buffered, as it is on a pipe: what it holds must not go astray.
        environment = {name: value for name, value in os.environ.items()
                       if name != "PYTHONUNBUFFERED"}
        for kind, quiet, expected in cases:
            with self.subTest(kind):
                child = subprocess.run([sys.executable, "-c", self.CHILD.replace("QUIET", quiet),
                                        os.path.dirname(classifier.__file__), net],
                                       capture_output=True, text=True, check=True, env=environment)
                self.assertEqual(child.stdout, expected)


class InstalledPackageTest(unittest.TestCase):
    """The package as the wheel and the installs lay it out: the library and the digit model
    beside the module."""

    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        package = pathlib.Path(scratch.name, "classifier")
        (package / "models").mkdir(parents=True)
        shutil.copy(classifier.__file__, package / "__init__.py")
        library = os.path.abspath(os.environ[classifier.LIBRARY_VARIABLE])
        os.symlink(library, package / "libclassifier.so.1")
        for name in "digits.prototxt", "digits.caffemodel":
            os.symlink(SOURCE / "models" / name, package / "models" / name)
        spec = importlib.util.spec_from_file_location("installed_classifier",
                                                      package / "__init__.py")
        self.installed = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(self.installed)
        self.package = package

    def test_load_takes_the_variable_else_the_library_beside_the_module(self):
        variable = os.environ[classifier.LIBRARY_VARIABLE]
        cases = [
            ("variable set", {classifier.LIBRARY_VARIABLE: variable}, variable),
            ("variable empty", {classifier.LIBRARY_VARIABLE: ""},
             str(self.package / "libclassifier.so.1")),
        ]
        for kind, environment, expected in cases:
            with self.subTest(kind), mock.patch.dict(os.environ, environment):
                self.assertEqual(self.installed.load().path, expected)

    def test_init_session_with_no_paths_loads_the_digit_model_beside_the_module(self):
        lib = self.installed.load()
        self.assertEqual(lib.init_session(), 0)
        self.assertEqual(lib.predict(SOURCE / "samples" / "7-colour-1401.jpg"), 7)

    def test_init_session_with_no_paths_and_no_model_beside_the_module_says_so(self):
        for name in "digits.prototxt", "digits.caffemodel":
            with self.subTest(missing=name):
                os.rename(self.package / "models" / name, self.package / name)
                with self.assertRaisesRegex(FileNotFoundError, "no digit model in"):
                    self.installed.load().init_session()
                os.rename(self.package / name, self.package / "models" / name)

    def test_init_session_with_one_path_is_refused(self):
        with self.assertRaises(TypeError):
            self.installed.load().init_session(SOURCE / "models" / "digits.prototxt")


class ClassifierTest(unittest.TestCase):
    """The Classifier class, mostly on QUADRANT_NET, whose scores are the grey levels that the
    library makes of each quadrant's colour."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.dir = pathlib.Path(cls.scratch.name)
        cls.net = cls.dir / "quadrants.prototxt"
        cls.net.write_text(QUADRANT_NET)
        cls.cells = cls.dir / "cells.prototxt"
        cls.cells.write_text(QUADRANT_NET.replace("kernel_size: 14 stride: 14",
                                                  "kernel_size: 4 stride: 4"))
        cls.quadrants = classifier.Classifier(cls.net, "")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def file(self, name, data):
        path = self.dir / name
        path.write_bytes(data)
        return path

    def test_top_k_ranks_as_the_library_chooses(self):
        # The quadrant network's scores are the quadrants' grey levels, so ties are made at will;
        # the library's answer must be top_k's first, as both rank ties in class order.
        cases = [
            ("one highest", [10, 200, 90, 50]),
            ("a tie for the highest", [10, 200, 200, 50]),
            ("all equal", [90, 90, 90, 90]),
            ("a tie after the first", [0, 255, 0, 255]),
        ]
        for kind, levels in cases:
            with self.subTest(kind):
                pixels = quadrant_colours(levels, channels=1)[:, :, 0]
                answer, scores = self.quadrants.predict_scores(pixels)
                self.assertEqual(scores, [float(level) for level in levels])
                self.assertEqual(classifier.top_k(scores, 1)[0][0], answer)

    def test_every_kind_of_image_gives_the_answer_and_scores_of_its_file(self):
        # Red reads brighter than blue only in RGB order: read as BGR, class 1 would win.
        rgb = quadrant_colours([(255, 0, 0), (0, 0, 255)])
        colour = self.quadrants.predict_scores(self.file("colour.png", png_bytes(rgb)))
        self.assertEqual(colour[0], 0)
        self.assertGreater(colour[1][1], 0)
        grey = quadrant_colours([0, 90, 200], channels=1)[:, :, 0]
        grey_file = self.quadrants.predict_scores(self.file("grey.png", png_bytes(grey)))
        self.assertEqual(grey_file[0], 2)
        # Transparent black in quadrant 3 is flattened over white: the brightest.
        rgba = numpy.dstack([rgb, numpy.full((28, 28), 255, numpy.uint8)])
        rgba[14:, 14:, 3] = 0
        transparent = self.quadrants.predict_scores(self.file("alpha.png", png_bytes(rgba)))
        self.assertEqual(transparent[0], 3)
        larger = numpy.zeros((40, 50, 3), numpy.uint8)
        larger[5:33, 7:35] = rgb
        png = png_bytes(rgb)
        cases = [
            ("a str path", str(self.dir / "colour.png"), "RGB", colour),
            ("an os.PathLike", self.dir / "colour.png", "RGB", colour),
            ("bytes", png, "RGB", colour),
            ("a bytearray", bytearray(png), "RGB", colour),
            ("a memoryview of a part", memoryview(b"xx" + png)[2:], "RGB", colour),
            ("a numpy RGB array", rgb, "RGB", colour),
            ("a numpy BGR array said to be so", numpy.ascontiguousarray(rgb[:, :, ::-1]), "BGR", colour),
            ("a numpy view with its channels reversed", rgb[:, :, ::-1], "BGR", colour),
            ("a numpy crop of a larger array", larger[5:33, 7:35], "RGB", colour),
            ("a numpy opaque RGBA array", numpy.dstack([rgb, numpy.full((28, 28), 255, numpy.uint8)]),
             "RGB", colour),
            ("a numpy RGBA array with alpha", rgba, "RGB", transparent),
            ("a numpy BGRA array with alpha", numpy.ascontiguousarray(rgba[:, :, [2, 1, 0, 3]]),
             "BGR", transparent),
            ("a numpy 2-D grey array", grey, "RGB", grey_file),
            ("a numpy array of one channel", grey[:, :, numpy.newaxis], "RGB", grey_file),
            ("a PIL RGB image", Image.fromarray(rgb), "RGB", colour),
            ("a PIL palette image", Image.fromarray(rgb).convert("P"), "RGB", colour),
            ("a PIL RGBA image", Image.fromarray(rgba), "RGB", transparent),
            ("a PIL grey image", Image.fromarray(grey), "RGB", grey_file),
        ]
        for kind, image, channels, expected in cases:
            with self.subTest(kind):
                before = image.copy() if isinstance(image, numpy.ndarray) else None
                self.assertEqual(self.quadrants.predict_scores(image, channels=channels), expected)
                self.assertEqual(self.quadrants.predict(image, channels=channels), expected[0])
                if before is not None:
                    numpy.testing.assert_array_equal(image, before, "the caller's pixels changed")

    def test_an_image_that_fails_raises_with_the_library_s_reason(self):
        text = self.file("text.png", b"not an image\n")
        huge = self.file("huge.png", HUGE_PNG)
        good = self.file("q2.pgm", quadrant_pgm(2))
        cases = [
            ("a missing file", self.dir / "missing.png", FileNotFoundError, "missing.png"),
            ("a file that is no image", text, classifier.ImageError, "text.png"),
            ("an image over the pixel limit", huge, classifier.ImageError, "CV_IO_MAX_IMAGE_PIXELS"),
            ("its bytes", HUGE_PNG, classifier.ImageError, "CV_IO_MAX_IMAGE_PIXELS"),
            ("bytes that are no image", b"not an image", classifier.ImageError, "never its path"),
            ("bytes naming a file", os.fsencode(good), classifier.ImageError, "never its path"),
            ("no bytes", b"", ValueError, "no bytes"),
            ("a number", 3, TypeError, "cannot classify a int"),
            ("a list of rows", [[0] * 28] * 28, TypeError, "cannot classify a list"),
            ("pixels that are not 8-bit", numpy.zeros((28, 28)), TypeError, "uint8"),
            ("two channels", numpy.zeros((28, 28, 2), numpy.uint8), ValueError, "shape"),
            ("no pixels", numpy.zeros((0, 28), numpy.uint8), ValueError, "no pixels"),
            ("a NUL in the path", str(good) + "\0.txt", ValueError, "NUL"),
        ]
        for kind, image, error, message in cases:
            with self.subTest(kind):
                with self.assertRaisesRegex(error, message):
                    self.quadrants.predict(image)
        with self.assertRaisesRegex(ValueError, "channels"):
            self.quadrants.predict(good, channels="HSV")
        with self.assertRaises(FileNotFoundError) as missing:
            self.quadrants.predict(self.dir / "missing.png")
        self.assertEqual(missing.exception.filename, self.dir / "missing.png")

    def test_a_network_that_does_not_load_raises_with_the_library_s_reason(self):
        broken = self.file("broken.prototxt", b"layer { this is not a network")
        cases = [
            ("a missing description", (self.dir / "missing.prototxt", ""), FileNotFoundError,
             "missing.prototxt"),
            ("missing weights", (self.net, self.dir / "missing.caffemodel"), FileNotFoundError,
             "missing.caffemodel"),
            ("a malformed description", (broken, ""), classifier.ModelError, "Failed to parse"),
            ("one path alone", (self.net, None), TypeError, "both"),
            ("a bytes path", (os.fsencode(self.net), ""), TypeError, "bytes"),
        ]
        for kind, paths, error, message in cases:
            with self.subTest(kind):
                with self.assertRaisesRegex(error, message):
                    classifier.Classifier(*paths)
        self.assertEqual(self.quadrants.predict(quadrant_pgm(2)), 2)

    def test_two_classifiers_never_share_the_session(self):
        cells = classifier.Classifier(self.cells, "")
        # Quadrant 3 lights the cells of rows and columns 3..6 of 7: the first is class 24.
        image = quadrant_pgm(3)
        for turn in range(2):
            with self.subTest(turn=turn):
                self.assertEqual(self.quadrants.predict(image), 3)
                self.assertEqual(cells.predict(image), 24)
        # A Library's import in between is not taken for either's network.
        self.assertEqual(classifier.load().init_session(self.cells, ""), 0)
        self.assertEqual(self.quadrants.predict(image), 3)

    def test_classifiers_used_from_threads_at_once_get_their_own_answers(self):
        cells = classifier.Classifier(self.cells, "")
        image = quadrant_pgm(3)
        answers = {self.quadrants: [], cells: []}

        def classify(model):
            for _ in range(20):
                answers[model].append(model.predict(image))

        threads = [threading.Thread(target=classify, args=(model,)) for model in answers]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(answers, {self.quadrants: [3] * 20, cells: [24] * 20})

    def test_top_names_the_classes_from_labels_txt_beside_the_model(self):
        labelled = self.dir / "labelled"
        labelled.mkdir(exist_ok=True)
        shutil.copy(self.net, labelled / "quadrants.prototxt")
        # Three labels for four classes.
        (labelled / "labels.txt").write_text("zero\none\ntwo\n")
        image = quadrant_colours([0, 60, 0, 200], channels=1)[:, :, 0]
        cases = [
            ("no labels.txt", self.quadrants, None, [(3, 200.0), (1, 60.0), (0, 0.0)]),
            ("labels.txt with fewer lines than classes",
             classifier.Classifier(labelled / "quadrants.prototxt", ""), ("zero", "one", "two"),
             [("3", 200.0), ("one", 60.0), ("zero", 0.0)]),
        ]
        for kind, model, labels, expected in cases:
            with self.subTest(kind):
                self.assertEqual(model.labels, labels)
                self.assertEqual(model.top(image, 3), expected)
        with self.assertRaisesRegex(ValueError, "k >= 0"):
            self.quadrants.top(image, -1)

    def test_the_digit_model_names_its_answers(self):
        digits = classifier.Classifier(SOURCE / "models" / "digits.prototxt",
                                       SOURCE / "models" / "digits.caffemodel")
        for name in "3-colour-601.jpg", "8-wide-1601.bmp", "0-grey-0.png":
            with self.subTest(name):
                best = digits.top(SOURCE / "samples" / name, 2)
                self.assertEqual(best[0][0], name[0])
                self.assertGreater(best[0][1], best[1][1])

    def test_a_pool_maps_a_classifier_s_method(self):
        paths = [self.file("q%d.pgm" % quadrant, quadrant_pgm(quadrant)) for quadrant in range(4)]
        for method in "spawn", "fork":
            with self.subTest(method), multiprocessing.get_context(method).Pool(2) as pool:
                self.assertEqual(pool.map(self.quadrants.predict, paths * 3, chunksize=1),
                                 [0, 1, 2, 3] * 3)

    def test_unpickling_in_one_process_gives_one_classifier_per_model(self):
        import pickle
        pickled = pickle.dumps(self.quadrants)
        first, second = pickle.loads(pickled), pickle.loads(pickled)
        self.assertIs(first, second)
        self.assertEqual((first.prototxt, first.caffemodel), (str(self.net), ""))
        self.assertEqual(first.predict(quadrant_pgm(1)), 1)

    def test_a_child_forked_while_another_thread_holds_the_session_classifies(self):
        held, release = threading.Event(), threading.Event()

        def hold_the_session():
            # As a thread in the middle of a prediction holds it.
            with classifier._session:
                held.set()
                release.wait()

        thread = threading.Thread(target=hold_the_session)
        thread.start()
        held.wait()
        try:
            with multiprocessing.get_context("fork").Pool(1) as pool:
                answer = pool.apply_async(self.quadrants.predict, (quadrant_pgm(2),)).get(timeout=30)
        finally:
            release.set()
            thread.join()
        self.assertEqual(answer, 2)

    def test_the_version_is_the_library_s_as_its_header_says(self):
        header = (SOURCE / "include" / "classifier.h").read_text()
        parts = [re.search(r"#define CLASSIFIER_VERSION_%s (\d+)" % part, header).group(1)
                 for part in ("MAJOR", "MINOR", "PATCH")]
        self.assertEqual(classifier.__version__, ".".join(parts))


class ConsoleTest(unittest.TestCase):
    """The process's stdout and stderr, read from a child."""

    CONSOLE_CHILD = """
import sys
sys.path.insert(0, sys.argv[1])
import classifier
net, huge = sys.argv[2], sys.argv[3]
lib = classifier.load()
lib.init_session(net, "")
lib.predict(huge)
model = classifier.Classifier(net, "")
lib.init_session(net, "")
lib.predict(huge)
try:
    model.predict(huge)
except classifier.ImageError:
    print("ImageError", flush=True)
"""

    # Two threads' blocks overlap: the first opens, the second opens, the first closes, the
    # second closes.
    OVERLAP_CHILD = """
import sys, threading, warnings
sys.path.insert(0, sys.argv[1])
import classifier
warnings.simplefilter("ignore", DeprecationWarning)
first_in, second_in, first_out = threading.Event(), threading.Event(), threading.Event()
def first():
    with classifier.quiet_stdout():
        first_in.set()
        second_in.wait()
    first_out.set()
def second():
    first_in.wait()
    with classifier.quiet_stdout():
        second_in.set()
        first_out.wait()
threads = [threading.Thread(target=block) for block in (first, second)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print("after")
"""

    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.dir = pathlib.Path(scratch.name)
        (self.dir / "quadrants.prototxt").write_text(QUADRANT_NET)
        (self.dir / "huge.png").write_bytes(HUGE_PNG)

    def child(self, code):
        return subprocess.run([sys.executable, "-c", code, os.path.dirname(classifier.__file__),
                               self.dir / "quadrants.prototxt", self.dir / "huge.png"],
                              capture_output=True, text=True, check=True, timeout=60)

    def test_a_classifier_turns_the_library_s_lines_off(self):
        child = self.child(self.CONSOLE_CHILD)
        self.assertEqual(child.stdout, "finish init dnn model\nImageError\n")
        self.assertEqual(len(child.stderr.splitlines()), 1, child.stderr)
        self.assertRegex(child.stderr, "^predict: .*CV_IO_MAX_IMAGE_PIXELS")

    def test_overlapping_quiet_blocks_of_two_threads_give_stdout_back(self):
        self.assertEqual(self.child(self.OVERLAP_CHILD).stdout, "after\n")

    LIBRARY_CHILD = """
import sys
sys.path.insert(0, sys.argv[1])
import classifier
net, huge = sys.argv[2], sys.argv[3]
lib = classifier.load()
lib.set_console_output(False)
lib.init_session(net, "")
print("after init: %r" % lib.last_failure())
lib.predict(huge)
print("CV_IO_MAX_IMAGE_PIXELS" in lib.last_failure(), flush=True)
lib.set_console_output(True)
lib.predict(huge)
"""

    def test_a_library_switches_the_console_and_gives_the_last_failure(self):
        child = self.child(self.LIBRARY_CHILD)
        self.assertEqual(child.stdout, "after init: ''\nTrue\n")
        self.assertEqual(len(child.stderr.splitlines()), 1, child.stderr)
        self.assertRegex(child.stderr, "^predict: .*CV_IO_MAX_IMAGE_PIXELS")

    def test_quiet_stdout_is_deprecated(self):
        with self.assertWarns(DeprecationWarning):
            with classifier.quiet_stdout():
                pass


class WidePathsTest(unittest.TestCase):
    """The branch Windows takes, with a stand-in library whose wide calls record what ctypes
    hands them: every kind of path must arrive as its whole Unicode name."""

    def setUp(self):
        self.received = []
        text, number = ctypes.c_wchar_p, ctypes.c_int32
        scores = [ctypes.POINTER(ctypes.c_float), number, ctypes.POINTER(number)]

        def calls(result, *argtypes):
            return ctypes.CFUNCTYPE(result, *argtypes)

        def predict_scores(path, room, capacity, count):
            self.received.append(path)
            count[0] = 2
            if capacity >= 2:
                room[0], room[1] = 0.25, 0.75
            return 1

        self.stand_in = type("StandIn", (), {})()
        self.stand_in.initSessionW = calls(number, text, text)(
            lambda prototxt, caffemodel: self.received.extend([prototxt, caffemodel]) or 0)
        self.stand_in.predictW = calls(number, text)(lambda path: self.received.append(path) or 7)
        self.stand_in.predictScoresW = calls(number, text, *scores)(predict_scores)
        self.stand_in.predictImageBytes = calls(number, ctypes.c_void_p, ctypes.c_size_t,
                                                *scores)(lambda *_: -1)
        self.stand_in.predictPixels = calls(number, ctypes.c_void_p, number, number,
                                            ctypes.c_size_t, number, *scores)(lambda *_: -1)
        # An address, not bytes: a callback that returned bytes would leak them.
        self.empty = ctypes.create_string_buffer(1)
        self.stand_in.lastFailure = calls(ctypes.c_void_p)(lambda: ctypes.addressof(self.empty))
        self.stand_in.setConsoleOutput = calls(None, number)(lambda enabled: None)
        self.stand_in.classifierVersion = self.stand_in.lastFailure
        self.native = classifier._Native(self.stand_in, wide_paths=True)

    def test_every_kind_of_path_reaches_the_wide_calls_whole(self):
        cases = [
            ("str", "C:\\digits\\3-数字.png", "C:\\digits\\3-数字.png"),
            ("os.PathLike", pathlib.PureWindowsPath("C:/digits/3-café.png"), "C:\\digits\\3-café.png"),
            ("bytes, as UTF-8", "3-café.png".encode("utf-8"), "3-café.png"),
        ]
        for kind, path, name in cases:
            with self.subTest(kind):
                del self.received[:]
                self.assertEqual(self.native.init_session(path, path), 0)
                self.assertEqual(self.native.predict(path), 7)
                self.assertEqual(self.native.predict_scores(path), (1, [0.25, 0.75], ""))
                self.assertEqual(self.received, [name] * 4)

    def test_a_nul_in_a_wide_path_is_refused_before_the_call(self):
        with self.assertRaisesRegex(ValueError, "NUL"):
            self.native.predict("3-数字.png\0.txt")
        self.assertEqual(self.received, [])


if __name__ == "__main__":
    unittest.main()
