"""The ctypes binding against the built library (CLASSIFIER_LIBRARY names it)."""

import os
import pathlib
import tempfile
import unittest
from unittest import mock

import classifier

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


if __name__ == "__main__":
    unittest.main()
