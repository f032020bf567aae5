"""A folder of class folders: the classes, their images, and each image read through the library
itself, so that training sees exactly the levels that predict feeds the network."""

import os
from dataclasses import dataclass, field

import numpy as np


SIDE = 28
# Without alpha, a network whose "prob" is its input hands back the prepared image as its scores.
LEVELS_NET = """name: "levels"
input: "data"
input_shape { dim: 1 dim: 1 dim: 28 dim: 28 }
layer { name: "prob" type: "Power" bottom: "data" top: "prob"
        power_param { power: 1 scale: 1 shift: 0 } }
"""
# More unreadable images than this share of a class stops the run.
UNREADABLE_SHARE = 0.1


class InputError(Exception):
    """Images that cannot be trained on, said in one line."""


@dataclass
class ImageSet:
    classes: list
    paths: list = field(default_factory=list)
    labels: list = field(default_factory=list)
    levels: np.ndarray = None


def visible(name):
    return not name.startswith(b".")


def classNames(folder):
    """The class folders' names, sorted by code point; refuses names that cannot be labels."""
    try:
        entries = sorted(os.fsencode(e.name) for e in os.scandir(folder)
                         if e.is_dir() and visible(os.fsencode(e.name)))
    except OSError as error:
        raise InputError("cannot read %s: %s" % (folder, error.strerror)) from None
    names = []
    for raw in entries:
        try:
            name = raw.decode("utf-8")
        except UnicodeDecodeError:
            raise InputError("class folder %r: its name is not UTF-8, which labels.txt holds"
                             % os.fsdecode(raw)) from None
        if any(c in name for c in "\n\t\r"):
            raise InputError("class folder %r: a label holds no newline, tab or carriage "
                             "return" % name)
        names.append(name)
    return names


def imageFiles(folder):
    """The visible files under a folder, recursively, sorted."""
    found = []
    for root, dirs, files in os.walk(os.fsencode(folder)):
        dirs[:] = sorted(d for d in dirs if visible(d))
        found.extend(os.path.join(root, f) for f in sorted(files) if visible(f))
    return [os.fsdecode(f) for f in found]


def listImages(folder, classes, requireAll):
    """An ImageSet of the files of each class folder under folder, levels not read yet."""
    found = ImageSet(classes)
    present = classNames(folder)
    unknown = sorted(set(present) - set(classes))
    if unknown:
        raise InputError("%s: class folder %r is not a class of the training images"
                         % (folder, unknown[0]))
    for label, name in enumerate(classes):
        files = imageFiles(os.path.join(folder, name)) if name in present else []
        if requireAll and not files:
            raise InputError("class folder %r holds no images" % name)
        found.paths.extend(files)
        found.labels.extend([label] * len(files))
    return found


class LevelReader:
    """The library's session, loaded with the levels network."""

    def __init__(self, lib, scratch):
        self.lib = lib
        prototxt = os.path.join(scratch, "levels.prototxt")
        with open(prototxt, "w") as f:
            f.write(LEVELS_NET)
        lib.set_console_output(False)
        if lib.init_session(prototxt, "") != 0:
            raise InputError("the library cannot load its levels network: " + lib.last_failure())

    def read(self, path):
        """The prepared 28x28 levels of one image, or None when the library cannot read it."""
        answer, scores = self.lib.predict_scores(path)
        if len(scores) != SIDE * SIDE:
            return None
        return np.array(scores, np.float32).round().astype(np.uint8).reshape(SIDE, SIDE)


def readLevels(images, reader, warn, onImage):
    """Reads every image; drops the unreadable ones, each named through warn, and refuses the
    set when more than a tenth of a class cannot be read."""
    kept, levels, unreadable = [], [], [0] * len(images.classes)
    totals = np.bincount(images.labels, minlength=len(images.classes))
    for index, path in enumerate(images.paths):
        image = reader.read(path)
        onImage(index + 1, len(images.paths))
        if image is None:
            warn("cannot read image %s, skipped" % path)
            unreadable[images.labels[index]] += 1
            continue
        kept.append(index)
        levels.append(image)
    for label, count in enumerate(unreadable):
        if count > UNREADABLE_SHARE * totals[label]:
            raise InputError("%d of the %d images of class %r cannot be read, more than a "
                             "tenth: nothing trained" % (count, totals[label],
                                                         images.classes[label]))
    out = ImageSet(images.classes, [images.paths[i] for i in kept],
                   [images.labels[i] for i in kept])
    out.levels = np.stack(levels) if levels else np.empty((0, SIDE, SIDE), np.uint8)
    return out


def validationMask(labels, classes, seed):
    """A seeded tenth of each class (at least one image of a class that has two or more)."""
    labels = np.asarray(labels)
    mask = np.zeros(len(labels), bool)
    rng = np.random.default_rng(seed)
    for label in range(classes):
        members = np.flatnonzero(labels == label)
        if len(members) >= 2:
            count = max(1, int(round(0.1 * len(members))))
            mask[rng.permutation(members)[:count]] = True
    return mask


def subset(images, mask):
    out = ImageSet(images.classes, [p for p, m in zip(images.paths, mask) if m],
                   [l for l, m in zip(images.labels, mask) if m])
    out.levels = images.levels[mask]
    return out
