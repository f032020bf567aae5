"""Classify images with OpenCV's dnn, preparing them as the library does.

Kept step for step with the library's predict(): imread as colour, resize
to 28x28 (bilinear, stretching) unless already that size, BGR to grey,
blobFromImage without scaling, input "data", output "prob", argmax.
"""

import os

import cv2
import numpy as np


def model_files(folder):
    """The prototxt and caffemodel paths of the model a folder holds."""
    return os.path.join(folder, "digits.prototxt"), os.path.join(folder, "digits.caffemodel")


def load_net(prototxt, caffemodel):
    return cv2.dnn.readNetFromCaffe(prototxt, caffemodel)


def prepare(img):
    """A decoded 3-channel image -> the 28x28 grey levels the net is fed."""
    if img.shape[:2] != (28, 28):
        img = cv2.resize(img, (28, 28), interpolation=cv2.INTER_LINEAR)
    return cv2.cvtColor(img, cv2.COLOR_BGR2GRAY)


def probabilities(net, path):
    img = cv2.imread(path, cv2.IMREAD_COLOR)
    if img is None:
        raise IOError("cannot read image %s" % path)
    net.setInput(cv2.dnn.blobFromImage(prepare(img)), "data")
    return net.forward("prob").reshape(-1)


def predict(net, path):
    return int(np.argmax(probabilities(net, path)))


def forward_batch(net, images):
    """Scores of prepared 28x28 grey images, one forward pass each as the library runs them."""
    out = np.empty((len(images), 10), np.float32)
    for i, img in enumerate(images):
        net.setInput(cv2.dnn.blobFromImage(img), "data")
        out[i] = net.forward("prob").reshape(-1)
    return out
