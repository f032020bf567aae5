"""One run of classifier-train: read, split, train, export, check through the library, write."""

import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
import torch

import classifier

from . import augmentation, classFolders, export, family, fitting, libraryCheck, modelFolder
from .classFolders import InputError
from .command import EPOCH_BOUNDS, IMAGES_PER_RUN
from .progress import Progress, TrainingClock, clock

# The most confused pairs that the summary names.
CONFUSED_PAIRS = 5


class Failure(Exception):
    """The run went wrong after its input was accepted; one line."""


def run(args, outcome=None):
    """Trains and writes MODEL as args say; returns the trained torch network. outcome.written
    (when given) turns true as MODEL takes its new files."""
    progress = Progress()
    modelFolder.checkDestination(args.model, args.force)
    classes = classFolders.classNames(args.images)
    if len(classes) < 2:
        raise InputError("%s holds %d class folder%s: training needs two or more"
                         % (args.images, len(classes), "" if len(classes) == 1 else "s"))
    listed = classFolders.listImages(args.images, classes, requireAll=True)
    listedValidation = (classFolders.listImages(args.validation, classes, requireAll=False)
                        if args.validation else None)
    try:
        lib = classifier.load()
    except OSError as error:
        raise InputError(str(error)) from None
    with tempfile.TemporaryDirectory(prefix="classifier-train-") as scratch:
        reader = classFolders.LevelReader(lib, scratch)
        train = readWithProgress(listed, reader, progress, "training")
        if listedValidation is not None:
            validation = readWithProgress(listedValidation, reader, progress, "validation")
        else:
            mask = classFolders.validationMask(train.labels, len(classes), args.seed)
            train, validation = classFolders.subset(train, ~mask), classFolders.subset(train, mask)
    if not validation.paths:
        raise InputError("no image is left to validate on: give each class two images or more, "
                         "or --validation")
    model, plan = trainModel(train, validation, args, progress)
    staging = None
    try:
        staging = modelFolder.Staging(args.model)
        name = os.path.basename(os.path.abspath(args.model))
        paths = writeModel(model, staging, name, classes)
        torchScores = export.torchScores(model, validation.levels, export.DEFAULT_INPUT_SCALE)
        checkLine = checkThroughLibrary(lib, paths, validation, torchScores)
        summary = summaryLines(plan, validation, torchScores, checkLine)
        writeText(staging.path("training.txt"), summary)
        try:
            staging.commit(args.force)
        finally:
            # A Ctrl-C held back during the renames comes out of commit once they are done.
            if outcome is not None:
                outcome.written = staging.committed
    except OSError as error:
        raise Failure("cannot write %s: %s; no model written"
                      % (args.model, error.strerror or error)) from None
    finally:
        if staging is not None:
            staging.abandon()
    progress.line("wrote %s" % args.model)
    sys.stdout.write("".join(line + "\n" for line in summary))
    sys.stdout.flush()
    if args.report:
        writeReport(args, name, validation)
    return model


def readWithProgress(listed, reader, progress, what):
    started = time.monotonic()

    def onImage(done, total):
        progress.bar(done, total, "reading the %s images: %d of %d" % (what, done, total))

    images = classFolders.readLevels(listed, reader, lambda text: progress.line(
        "classifier-train: " + text), onImage)
    progress.line("read %d %s images of %d classes in %.1f s"
                  % (len(images.paths), what, len(images.classes), time.monotonic() - started))
    return images


def defaultEpochs(trainingImages):
    low, high = EPOCH_BOUNDS
    return min(high, max(low, math.ceil(IMAGES_PER_RUN / max(trainingImages, 1))))


def trainModel(train, validation, args, progress):
    classes = len(train.classes)
    counts = np.bincount(train.labels, minlength=classes)
    if counts.min() == 0:
        raise InputError("class %r has no image left to train on"
                         % train.classes[int(counts.argmin())])
    widths = args.arch or family.chooseWidths(len(train.paths), classes)
    epochs = args.epochs or defaultEpochs(len(train.paths))
    plan = {"classes": train.classes, "training": len(train.paths),
            "validation": len(validation.paths), "widths": widths, "epochs": epochs,
            "seed": args.seed}
    progress.line("training on %d images of %d classes, validating on %d; network %s%s, "
                  "%d epoch%s, %d thread%s"
                  % (len(train.paths), classes, len(validation.paths), ",".join(map(str, widths)),
                     "" if args.arch else " (chosen for the images)", epochs,
                     "" if epochs == 1 else "s", args.threads, "" if args.threads == 1 else "s"))
    progress.line("augmentation: " + augmentation.DESCRIPTION)
    torch.set_num_threads(args.threads)
    torch.use_deterministic_algorithms(True)
    torch.manual_seed(args.seed)
    net = family.familyNet(widths, classes)
    images = torch.from_numpy(train.levels.astype(np.float32)).unsqueeze(1)
    labels = torch.from_numpy(np.asarray(train.labels, np.int64))
    settings = fitting.Settings(epochs=epochs, seed=args.seed,
                                averageEpochs=min(5.0, max(1.0, epochs / 4)))
    trainingClock = TrainingClock(epochs, math.ceil(len(train.paths) / settings.batch))
    state = {"accuracy": ""}

    def onStep(epoch, step, stepsPerEpoch, batchSize):
        done = epoch * stepsPerEpoch + step + 1
        rate = trainingClock.step(done, batchSize)
        state["rate"] = rate
        progress.bar(done, epochs * stepsPerEpoch, "epoch %d/%d, %s%s"
                     % (epoch + 1, epochs, rate, state["accuracy"]))

    def onEpoch(epoch, average):
        scores = export.torchScores(average, validation.levels, export.DEFAULT_INPUT_SCALE)
        accuracy = 100 * np.mean(scores.argmax(1) == np.asarray(validation.labels))
        state["accuracy"] = ", validation %.2f %%" % accuracy
        progress.line("epoch %d/%d: %s, validation %.2f %%"
                      % (epoch + 1, epochs, state["rate"], accuracy))

    started = time.monotonic()
    model = fitting.fit(net, images, labels, settings, augmentation.augment, onStep=onStep,
                        onEpoch=onEpoch)
    progress.line("trained in %s" % clock(time.monotonic() - started))
    return model, plan


def writeText(path, lines):
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(line + "\n" for line in lines))


def writeModel(model, staging, name, classes):
    paths = export.writeCaffe(model, staging.path(name), export.DEFAULT_INPUT_SCALE)
    writeText(staging.path("labels.txt"), classes)
    return paths


def checkThroughLibrary(lib, paths, validation, torchScores):
    """Every validation image through the library with the written files: torch's answer on
    each, and its scores within the tolerance."""
    try:
        scores = libraryCheck.libraryScores(lib, paths, validation.paths)
    except RuntimeError as error:
        raise Failure("%s; no model written" % error) from None
    problem = libraryCheck.compareScores(validation.paths, scores, torchScores)
    if problem:
        raise Failure(problem + "; no model written")
    return ("library check: %d validation images give torch's answers, scores within %.1e"
            % (len(validation.paths), libraryCheck.maxDifference(scores, torchScores)))


def summaryLines(plan, validation, scores, checkLine):
    classes = plan["classes"]
    truth = np.asarray(validation.labels)
    answers = scores.argmax(1)
    confusion = np.zeros((len(classes), len(classes)), np.int64)
    np.add.at(confusion, (truth, answers), 1)
    right = int(np.trace(confusion))
    lines = ["classes %d, training images %d, validation images %d"
             % (len(classes), plan["training"], plan["validation"]),
             "network %s, epochs %d, seed %d" % (",".join(map(str, plan["widths"])),
                                                 plan["epochs"], plan["seed"]),
             "augmentation: " + augmentation.DESCRIPTION,
             "validation accuracy %.2f %% (%d of %d)" % (100 * right / len(truth), right,
                                                         len(truth)),
             "per class: accuracy, images"]
    width = max(len(name) for name in classes)
    for label, name in enumerate(classes):
        total = int(confusion[label].sum())
        figure = "%6.2f %%" % (100 * confusion[label, label] / total) if total else "     -  "
        lines.append("  %-*s  %s  %d" % (width, name, figure, total))
    off = confusion.copy()
    np.fill_diagonal(off, 0)
    pairs = sorted(((int(off[t, a]), t, a) for t in range(len(classes))
                    for a in range(len(classes)) if off[t, a]), key=lambda p: (-p[0], p[1], p[2]))
    lines.append("most confused: true -> answered, images")
    lines.extend("  %s -> %s  %d" % (classes[t], classes[a], n)
                 for n, t, a in pairs[:CONFUSED_PAIRS])
    if not pairs:
        lines.append("  none")
    lines.append(checkLine)
    return lines


def escapedPath(path):
    """A path as classify's truth file takes it: backslash-escaped when it holds \\, tab or
    newline, as sha256sum writes such names."""
    if not any(c in path for c in "\\\t\n"):
        return path
    return "\\" + path.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def writeReport(args, name, validation):
    """classify's report of the validation images with their true classes."""
    program = shutil.which("classify")
    if program is None:
        raise Failure("--report needs the classify command on PATH; the model is written")
    prototxt, caffemodel = (os.path.join(args.model, name + ext)
                            for ext in (".prototxt", ".caffemodel"))
    with tempfile.TemporaryDirectory(prefix="classifier-train-") as scratch:
        truth = os.path.join(scratch, "truth.tsv")
        writeText(truth, ["%s\t%d" % (escapedPath(p), l)
                          for p, l in zip(validation.paths, validation.labels)])
        command = [program, "--model", prototxt, caffemodel, "--labels",
                   os.path.join(args.model, "labels.txt"), "--truth", truth, "--report",
                   args.report, "-0", "-"]
        listing = b"".join(os.fsencode(p) + b"\0" for p in validation.paths)
        result = subprocess.run(command, input=listing, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
    if result.returncode == 2 or not os.path.isfile(args.report):
        lines = result.stderr.decode("utf-8", "replace").strip().splitlines()
        raise Failure("classify wrote no report: %s; the model is written"
                      % (lines[-1] if lines else "status %d" % result.returncode))
    Progress().line("wrote the report %s" % args.report)
