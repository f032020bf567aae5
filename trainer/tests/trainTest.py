"""classifier-train on drawn shapes made here: what it reads, what it writes, and what it refuses.

Run by CTest with PYTHONPATH naming the package classifier (the binding with training/ inside),
CLASSIFIER_LIBRARY the library and CLASSIFIER_TRAIN the command; classify is on PATH.
"""

import os
import resource
import shutil
import signal
import subprocess
import tempfile
import unittest

import cv2
import numpy as np

import classifier
from classifier.training import classFolders, command, export, run

TRAIN = os.environ["CLASSIFIER_TRAIN"]
# A tiny network and few epochs: seconds, and enough to tell the shapes apart.
QUICK = ["--arch", "4,8,8,16", "--threads", "2"]
SHAPES = ("circle", "cross", "square")


def drawShape(shape, rng):
    """One black shape on white paper, of a random size, place and stroke."""
    side = int(rng.integers(40, 90))
    img = np.full((side, side, 3), 255, np.uint8)
    cx, cy = side // 2 + int(rng.integers(-4, 5)), side // 2 + int(rng.integers(-4, 5))
    r, t = int(side * rng.uniform(0.25, 0.4)), int(rng.integers(2, 6))
    if shape == "circle":
        cv2.circle(img, (cx, cy), r, (0, 0, 0), t)
    elif shape == "square":
        cv2.rectangle(img, (cx - r, cy - r), (cx + r, cy + r), (0, 0, 0), t)
    else:
        cv2.line(img, (cx - r, cy - r), (cx + r, cy + r), (0, 0, 0), t)
        cv2.line(img, (cx - r, cy + r), (cx + r, cy - r), (0, 0, 0), t)
    return img


def makeShapes(folder, perClass=30, classes=SHAPES, seed=0):
    """Class folders of drawn shapes, most as PNG, some as JPEG and BMP."""
    rng = np.random.default_rng(seed)
    for shape in classes:
        os.makedirs(os.path.join(folder, shape))
        for i in range(perClass):
            extension = (".png", ".jpg", ".bmp")[i % 3] if i % 5 == 0 else ".png"
            cv2.imwrite(os.path.join(folder, shape, "%03d%s" % (i, extension)),
                        drawShape(shape, rng))
    return folder


def openCvLevels(path):
    """The levels of an opaque image as OpenCV's own calls prepare it: imread as colour, resize
    bilinear to 28x28 unless it is, BGR to grey."""
    img = cv2.imread(path, cv2.IMREAD_COLOR)
    if img.shape[:2] != (28, 28):
        img = cv2.resize(img, (28, 28), interpolation=cv2.INTER_LINEAR)
    return cv2.cvtColor(img, cv2.COLOR_BGR2GRAY)


def trainCommand(*args, **kwargs):
    return subprocess.run([TRAIN, *args], capture_output=True, text=True, **kwargs)


def readBytes(path):
    with open(path, "rb") as f:
        return f.read()


def modelFiles(model):
    name = os.path.basename(model)
    return [os.path.join(model, f) for f in
            (name + ".prototxt", name + ".caffemodel", "labels.txt", "training.txt")]


class Scratch(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="trainTest-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def path(self, *parts):
        return os.path.join(self.folder, *parts)


class LevelsTest(Scratch):
    def test_theTrainerReadsEachImageAsPredictPreparesIt(self):
        rng = np.random.default_rng(4)
        colour = lambda h, w: rng.integers(0, 256, (h, w, 3), np.uint8)
        cases = [  # name, image as written
            ("colour.png", colour(50, 90)),
            ("grey.png", rng.integers(0, 256, (64, 64), np.uint8)),
            ("photo.jpg", colour(120, 80)),
            ("bitmap.bmp", colour(33, 33)),
            ("exact.png", colour(28, 28)),
            ("narrow.png", colour(28, 27)),
            ("short.png", colour(27, 28)),
            ("onePixel.png", colour(1, 1)),
            ("deep.png", rng.integers(0, 65536, (40, 40, 3), np.uint16)),
        ]
        reader = classFolders.LevelReader(classifier.load(), self.folder)
        for name, img in cases:
            with self.subTest(name):
                cv2.imwrite(self.path(name), img)
                np.testing.assert_array_equal(reader.read(self.path(name)),
                                              openCvLevels(self.path(name)))

    def test_aTransparentCanvasReadsAsWhitePaper(self):
        # Black ink on a fully transparent canvas whose hidden colour is black too: read without
        # flattening, the whole image would be black.
        img = np.zeros((56, 56, 4), np.uint8)
        cv2.circle(img, (28, 28), 18, (0, 0, 0, 255), 4)
        cv2.imwrite(self.path("ink.png"), img)
        levels = classFolders.LevelReader(classifier.load(), self.folder).read(self.path("ink.png"))
        self.assertEqual(levels[0, 0], 255)
        self.assertLess(levels[14, 4:24].min(), 128)

    def test_anUnreadableFileGivesNoLevels(self):
        with open(self.path("notes.png"), "w") as f:
            f.write("not an image\n")
        reader = classFolders.LevelReader(classifier.load(), self.folder)
        self.assertIsNone(reader.read(self.path("notes.png")))


class TrainingTest(Scratch):
    def test_theWrittenFilesAnswerAsTorchThroughTheLibrary(self):
        images = makeShapes(self.path("shapes"))
        model = self.path("shapes-model")
        parser = command.options()
        args = parser.parse_args([images, model, "--epochs", "40", "--seed", "2", *QUICK])
        command.checkOptions(parser, args)
        net = run.run(args)
        with open(os.path.join(model, "labels.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "circle\ncross\nsquare\n")
        paths = sorted(os.path.join(images, c, f) for c in SHAPES
                       for f in os.listdir(os.path.join(images, c)))
        truth = np.array([SHAPES.index(os.path.basename(os.path.dirname(p))) for p in paths])
        expected = export.torchScores(net, np.stack([openCvLevels(p) for p in paths]),
                                      export.DEFAULT_INPUT_SCALE)
        lib = classifier.load()
        lib.set_console_output(False)
        self.assertEqual(lib.init_session(*modelFiles(model)[:2]), 0)
        scores = np.array([lib.predict_scores(p)[1] for p in paths], np.float32)
        np.testing.assert_array_equal(scores.argmax(1), expected.argmax(1))
        np.testing.assert_allclose(scores, expected, atol=1e-4, rtol=0)
        # The labels mean what the folders said: the shapes are learnt, not just exported.
        self.assertGreater(np.mean(scores.argmax(1) == truth), 0.8)
        with open(modelFiles(model)[3], encoding="utf-8") as f:
            summary = f.read()
        for expectedLine in ("classes 3, training images 81, validation images 9",
                             "network 4,8,8,16, epochs 40, seed 2", "  circle ", "  square ",
                             "library check: 9 validation images give torch's answers"):
            self.assertIn(expectedLine, summary)

    def test_theSameSeedWritesTheSameBytesAndTheReportComes(self):
        images = makeShapes(self.path("shapes"), perClass=12)
        runs = {}
        for name, seed, extra in (("first", "5", ["--report", self.path("report.html")]),
                                  ("again", "5", []), ("other", "6", [])):
            # Each MODEL of the same name, which the files hold.
            model = self.path(name, "model")
            os.makedirs(os.path.dirname(model))
            done = trainCommand(images, model, "--epochs", "2", "--seed", seed, *QUICK, *extra)
            self.assertEqual(done.returncode, 0, done.stderr)
            runs[name] = [readBytes(f) for f in modelFiles(model)]
        self.assertEqual(runs["first"], runs["again"])
        self.assertNotEqual(runs["first"][1], runs["other"][1])
        with open(self.path("report.html"), encoding="utf-8") as f:
            page = f.read()
        self.assertTrue(page.startswith("<!DOCTYPE html>"), page[:80])
        for label in SHAPES:
            self.assertIn(label, page)

    def test_anUnreadableImageIsNamedAndSkippedAndForceReplacesTheModel(self):
        images = makeShapes(self.path("shapes"), perClass=12)
        bad = os.path.join(images, "cross", "broken.png")
        with open(bad, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + b"\0" * 40)
        model = self.path("model")
        os.makedirs(model)
        with open(os.path.join(model, "old.txt"), "w") as f:
            f.write("an earlier model\n")
        done = trainCommand(images, model, "--epochs", "1", "--force", *QUICK)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("classifier-train: cannot read image %s, skipped" % bad, done.stderr)
        self.assertIn("training images 33, validation images 3", done.stdout)
        # Not a terminal: the progress is lines, with no bar drawn over itself.
        self.assertRegex(done.stderr, r"\nepoch 1/1: \d+ images/s, 0:00 left, validation ")
        self.assertNotIn("\r", done.stderr)
        self.assertEqual(sorted(os.listdir(model)), sorted(map(os.path.basename,
                                                              modelFiles(model))))
        self.assertEqual([e for e in os.listdir(self.folder) if e.startswith(".")], [])

    def test_ctrlCLeavesNoHalfWrittenModel(self):
        images = makeShapes(self.path("shapes"), perClass=12)
        cases = [  # name, what MODEL holds before, options
            ("new model", None, []),
            ("replacing one", "old labels\n", ["--force"]),
        ]
        for name, before, extra in cases:
            with self.subTest(name):
                model = self.path(name)
                if before is not None:
                    os.makedirs(model)
                    with open(os.path.join(model, "labels.txt"), "w") as f:
                        f.write(before)
                process = subprocess.Popen([TRAIN, images, model, "--epochs", "1000", *QUICK,
                                            *extra], stderr=subprocess.PIPE, text=True)
                for line in process.stderr:
                    if line.startswith("epoch 1/"):
                        break
                process.send_signal(signal.SIGINT)
                rest = process.stderr.read()
                process.stderr.close()
                self.assertEqual(process.wait(timeout=60), 130, rest)
                self.assertIn("classifier-train: stopped; no model written", rest)
                self.assertNotIn("Traceback", rest)
                if before is None:
                    self.assertFalse(os.path.exists(model))
                else:
                    self.assertEqual(os.listdir(model), ["labels.txt"])
                    with open(os.path.join(model, "labels.txt")) as f:
                        self.assertEqual(f.read(), before)
                self.assertEqual([e for e in os.listdir(self.folder) if e.startswith(".")], [])


def limitFileSize(limit):
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


class BadInputTest(Scratch):
    def test_badInputIsOneLineAndNoModel(self):
        def oneClass():
            makeShapes(self.path("in"), perClass=5, classes=("circle",))

        def emptyClass():
            makeShapes(self.path("in"), perClass=5, classes=("circle", "cross"))
            os.makedirs(self.path("in", "square"))

        def withName(name):
            def make():
                makeShapes(self.path("in"), perClass=5, classes=("circle", "cross"))
                shutil.copytree(os.fsencode(self.path("in", "cross")),
                                os.path.join(os.fsencode(self.path("in")), name))
            return make

        def fullModel():
            makeShapes(self.path("in"), perClass=5, classes=("circle", "cross"))
            os.makedirs(self.path("out"))
            with open(self.path("out", "keep.txt"), "w") as f:
                f.write("mine\n")

        def unreadableClass():
            makeShapes(self.path("in"), perClass=9, classes=("circle", "cross"))
            for i in range(2):
                with open(self.path("in", "cross", "bad%d.png" % i), "w") as f:
                    f.write("no picture\n")

        shapes = lambda: makeShapes(self.path("in"), perClass=5, classes=("circle", "cross"))
        python = ["/usr/bin/python3"]
        cases = [  # name, set-up, interpreter and its options, extra options, status, line
            ("one class", oneClass, python, [], 2,
             "holds 1 class folder: training needs two or more; no model written"),
            ("empty class folder", emptyClass, python, [], 2,
             "class folder 'square' holds no images; no model written"),
            ("a tab in a class name", withName(b"two\tparts"), python, [], 2,
             "class folder 'two\\tparts': a label holds no newline, tab or carriage return"),
            ("a newline in a class name", withName(b"two\nlines"), python, [], 2,
             "a label holds no newline, tab or carriage return; no model written"),
            ("a class name not UTF-8", withName(b"caf\xe9"), python, [], 2,
             "its name is not UTF-8, which labels.txt holds; no model written"),
            ("MODEL not empty", fullModel, python, [], 2,
             "out exists and is not empty: give --force to replace it; no model written"),
            ("more than a tenth of a class unreadable", unreadableClass, python, [], 2,
             "2 of the 11 images of class 'cross' cannot be read, more than a tenth: nothing "
             "trained"),
            ("no room for the files", shapes, python, ["LIMIT"], 1,
             "cannot write %s: File too large; no model written" % self.path("out")),
            # -S leaves out the system's site-packages, where Debian's torch is.
            ("no torch", shapes, python + ["-S"], [], 2,
             "install Debian's package python3-torch (apt install python3-torch)"),
        ]
        for name, setUp, interpreter, extra, status, line in cases:
            with self.subTest(name):
                shutil.rmtree(self.path("in"), True)
                shutil.rmtree(self.path("out"), True)
                setUp()
                before = sorted(os.listdir(self.folder))
                limit = "LIMIT" in extra
                done = subprocess.run(
                    interpreter + [TRAIN, self.path("in"), self.path("out"), "--epochs", "1",
                                   *QUICK], capture_output=True, text=True,
                    preexec_fn=limitFileSize(4096) if limit else None)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(line, done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                self.assertEqual(done.stderr.count("no model written"), 1, done.stderr)
                self.assertEqual(sorted(os.listdir(self.folder)), before)
                if name == "MODEL not empty":
                    self.assertEqual(os.listdir(self.path("out")), ["keep.txt"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
