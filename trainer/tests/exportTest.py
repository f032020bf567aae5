"""classifier.export: hand-made torch networks with every layer it writes, checked here through
the library against torch, and the layers it refuses.

Run by CTest with PYTHONPATH naming the package classifier and CLASSIFIER_LIBRARY the library.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np
import torch
import torch.nn as nn

import classifier
from classifier.training import libraryCheck
from classifier.training.export import ExportError, writePgm


def settled(module, seed):
    """The module with weights and batch-norm statistics of its own, in eval mode: folding a
    norm whose mean is 0 and variance 1 would hide a wrong fold."""
    torch.manual_seed(seed)
    for layer in module.modules():
        if isinstance(layer, (nn.BatchNorm1d, nn.BatchNorm2d)):
            layer.running_mean.uniform_(-0.5, 0.5)
            layer.running_var.uniform_(0.5, 2.0)
            layer.weight.data.uniform_(0.5, 1.5)
            layer.bias.data.uniform_(-0.3, 0.3)
    return module.eval()


def everyLayer(endsWithSoftmax):
    """Conv2d with bias, without, grouped, strided and non-square; both norms; both poolings,
    one of them padded; Flatten, Dropout and Linear, in a nested Sequential."""
    layers = [
        nn.Sequential(nn.Conv2d(1, 6, 3, padding=1), nn.BatchNorm2d(6), nn.ReLU()),
        nn.Conv2d(6, 6, 3, padding=1, groups=3, bias=False), nn.BatchNorm2d(6), nn.ReLU(),
        nn.MaxPool2d(2),                                   # 28 -> 14
        nn.Conv2d(6, 8, (3, 1), stride=(1, 1), padding=(1, 0)), nn.ReLU(),
        nn.AvgPool2d(2),                                   # 14 -> 7
        nn.Conv2d(8, 8, 3, stride=2, padding=1), nn.ReLU(),  # 7 -> 4
        nn.MaxPool2d(3, stride=1, padding=1),              # 4 -> 4
        nn.Flatten(), nn.Dropout(0.5), nn.Linear(8 * 4 * 4, 20), nn.BatchNorm1d(20), nn.ReLU(),
        nn.Linear(20, 5)]
    if endsWithSoftmax:
        layers.append(nn.Softmax(dim=1))
    return settled(nn.Sequential(*layers), 7)


def torchProbabilities(module, levels, inputScale):
    with torch.no_grad():
        out = module(torch.from_numpy(levels.astype(np.float32)).unsqueeze(1)
                     * torch.tensor(np.float32(inputScale)))
    return out.numpy() if isinstance(list(module.modules())[-1], nn.Softmax) \
        else torch.softmax(out, 1).numpy()


class ExportTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="exportTest-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def test_everyLayerAnswersThroughTheLibraryAsInTorch(self):
        rng = np.random.default_rng(11)
        levels = rng.integers(0, 256, (12, 28, 28), np.uint8)
        images = []
        for index, image in enumerate(levels):
            images.append(os.path.join(self.folder, "image%d.pgm" % index))
            writePgm(images[-1], image)
        cases = [  # name, module, input scale
            ("ending in Softmax, levels / 255", everyLayer(True), 1 / 255),
            ("logits, levels as they are", everyLayer(False), 1.0),
        ]
        lib = classifier.load()
        for name, module, inputScale in cases:
            with self.subTest(name):
                prefix = os.path.join(self.folder, "net")
                paths = classifier.export(module, prefix, inputScale)
                self.assertEqual(paths, (prefix + ".prototxt", prefix + ".caffemodel"))
                with open(paths[0]) as f:
                    prototxt = f.read()
                self.assertNotIn("Dropout", prototxt)
                self.assertEqual(prototxt.count('type: "Softmax"'), 1)
                scores = libraryCheck.libraryScores(lib, paths, images)
                expected = torchProbabilities(module, levels, inputScale)
                np.testing.assert_array_equal(scores.argmax(1), expected.argmax(1))
                np.testing.assert_allclose(scores, expected, atol=1e-5, rtol=0)
                np.testing.assert_allclose(scores.sum(1), 1, atol=1e-5)

    def test_aLayerItCannotWriteIsRefusedInOneLineNamingIt(self):
        class OwnForward(nn.Module):
            def forward(self, x):
                return x.flatten(1)

        conv = lambda: nn.Conv2d(1, 2, 3)
        cases = [  # name, layers, the line
            ("Tanh", [conv(), nn.Tanh(), nn.Flatten(), nn.Linear(2 * 26 * 26, 3)],
             "layer 1 (Tanh): not a layer that the exporter writes"),
            ("own forward", [OwnForward(), nn.Linear(784, 3)],
             "layer 0 (OwnForward): not a layer that the exporter writes"),
            ("a norm after a ReLU", [conv(), nn.ReLU(), nn.BatchNorm2d(2)],
             "layer 2 (BatchNorm2d): a batch norm must follow a Conv2d or Linear"),
            ("Softmax before the end", [nn.Flatten(), nn.Softmax(1), nn.Linear(784, 3)],
             "layer 1 (Softmax): a Softmax must be the last layer"),
            ("Linear without Flatten", [conv(), nn.Linear(26, 3)],
             "layer 1 (Linear): takes a 4-axis input; a Flatten must come before it"),
            ("dilation", [nn.Conv2d(1, 2, 3, dilation=2)],
             "layer 0 (Conv2d): dilation is not written"),
            ("rounding down", [nn.MaxPool2d(3, stride=2)],
             "layer 0 (MaxPool2d): gives 13x13 where Caffe's rounding gives 14x14"),
            ("a shape that does not fit", [nn.Flatten(), nn.Linear(100, 3)],
             "layer 1 (Linear) cannot take a 784 input"),
        ]
        for name, layers, line in cases:
            with self.subTest(name):
                prefix = os.path.join(self.folder, name.replace(" ", "-"))
                with self.assertRaises(ExportError) as raised:
                    classifier.export(nn.Sequential(*layers), prefix)
                message = str(raised.exception)
                self.assertIn(line, message)
                self.assertNotIn("\n", message)
                self.assertFalse(os.path.exists(prefix + ".prototxt"))

    def test_theCheckTellsScoresApartBeyondTheTolerance(self):
        expected = np.array([[0.7, 0.2, 0.1], [0.5, 0.3, 0.2]], np.float32)
        cases = [  # name, change to the library's scores, the line or None
            ("equal", lambda s: s, None),
            ("within 1e-4", lambda s: s + np.float32(5e-5), None),
            ("2e-4 apart", lambda s: s + np.array([0, 2e-4, 0], np.float32),
             "scores up to 2.00e-04"),
            ("another answer", lambda s: s[:, ::-1].copy(), "differ on 2 of 2 images, first on a: "
             "answer 2 against 0"),
            ("fewer classes", lambda s: s[:, :2], "the library gives 2 scores an image, torch 3"),
        ]
        for name, change, line in cases:
            with self.subTest(name):
                problem = libraryCheck.compareScores(["a", "b"], change(expected.copy()), expected)
                if line is None:
                    self.assertIsNone(problem)
                else:
                    self.assertIn(line, problem)

    def test_importingTheBindingLeavesTorchOut(self):
        done = subprocess.run([sys.executable, "-c", "import sys, classifier; "
                               "print(callable(classifier.export), 'torch' in sys.modules)"],
                              capture_output=True, text=True)
        self.assertEqual(done.stdout, "True False\n", done.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
