"""The ctypes binding against the built library (CLASSIFIER_LIBRARY names it)."""

import importlib.util
import math
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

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


if __name__ == "__main__":
    unittest.main()
