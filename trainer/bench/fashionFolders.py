#!/usr/bin/python3
"""Writes Debian's Fashion-MNIST (package dataset-fashion-mnist) as folders of PNG files, the
way a user brings images to classifier-train: OUT/train/<label>/<index>.png (60,000) and
OUT/test/<label>/<index>.png (10,000), and OUT/test-truth.tsv for classify --truth, whose classes are the trainer's: the labels' places
in sorted order.

    /usr/bin/python3 trainer/bench/fashionFolders.py OUT
"""

import gzip
import os
import struct
import sys

import cv2
import numpy as np

SOURCE = "/usr/share/datasets/fashion-mnist"
# The data set's own names; "T-shirt/top" cannot name a folder.
LABELS = ["T-shirt_top", "Trouser", "Pullover", "Dress", "Coat", "Sandal", "Shirt", "Sneaker",
          "Bag", "Ankle boot"]


def readIdx(name, magic, header):
    with gzip.open(os.path.join(SOURCE, name)) as f:
        data = f.read()
    fields = struct.unpack(">" + "I" * header, data[:4 * header])
    if fields[0] != magic:
        raise ValueError("%s: bad magic 0x%08x" % (name, fields[0]))
    return np.frombuffer(data, np.uint8, offset=4 * header), fields


def writeSet(out, part, prefix):
    images, (_, count, rows, cols) = readIdx(prefix + "-images-idx3-ubyte.gz", 0x803, 4)
    labels, _ = readIdx(prefix + "-labels-idx1-ubyte.gz", 0x801, 2)
    images = images.reshape(count, rows, cols)
    lines = []
    for name in LABELS:
        os.makedirs(os.path.join(out, part, name), exist_ok=True)
    for index, (image, label) in enumerate(zip(images, labels)):
        path = os.path.join(out, part, LABELS[label], "%05d.png" % index)
        if not cv2.imwrite(path, image):
            raise IOError("cannot write " + path)
        lines.append("%s\t%d\n" % (path, sorted(LABELS).index(LABELS[label])))
    return lines


def main(out):
    writeSet(out, "train", "train")
    with open(os.path.join(out, "test-truth.tsv"), "w") as f:
        f.writelines(writeSet(out, "test", "t10k"))


if __name__ == "__main__":
    main(sys.argv[1])
