"""Classify image files with OpenCV's dnn, preparing them as the library does.

Kept step for step with the library's predict(): imread as colour, resize
to 28x28 (bilinear, stretching) unless already that size, BGR to grey,
blobFromImage without scaling, input "data", output "prob", argmax.
"""

import os
import tempfile

import cv2
import numpy as np


def load_net(prototxt, caffemodel):
    return cv2.dnn.readNetFromCaffe(prototxt, caffemodel)


def probabilities(net, path):
    img = cv2.imread(path, cv2.IMREAD_COLOR)
    if img is None:
        raise IOError("cannot read image %s" % path)
    if img.shape[:2] != (28, 28):
        img = cv2.resize(img, (28, 28), interpolation=cv2.INTER_LINEAR)
    img = cv2.cvtColor(img, cv2.COLOR_BGR2GRAY)
    net.setInput(cv2.dnn.blobFromImage(img), "data")
    return net.forward("prob").reshape(-1)


def predict(net, path):
    return int(np.argmax(probabilities(net, path)))


def heldout_accuracy(net, images, labels):
    """Round-trip each 28x28 digit through a PNG file, then classify it.

    Returns (accuracy, predictions, probabilities).
    """
    preds = np.empty(len(images), np.int64)
    probs = np.empty((len(images), 10), np.float32)
    with tempfile.TemporaryDirectory(prefix="digits-png-") as tmp:
        path = os.path.join(tmp, "digit.png")
        for i, img in enumerate(images):
            if not cv2.imwrite(path, img):
                raise IOError("cannot write %s" % path)
            probs[i] = probabilities(net, path)
            preds[i] = int(np.argmax(probs[i]))
    return float(np.mean(preds == labels)), preds, probs
