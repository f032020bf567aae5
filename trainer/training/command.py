"""classifier-train [options] IMAGES MODEL: a network for the classes of IMAGES (one folder per
class), written to MODEL as Caffe files and labels that the library, classify and the wrappers
load as they are."""

import argparse
import os
import signal
import sys

PROGRAM = "classifier-train"
DEFAULT_THREADS = 4
# Training images seen in a run of the default length; a small set gets more epochs, within
# these bounds.
IMAGES_PER_RUN = 1_000_000
EPOCH_BOUNDS = (15, 60)


def options():
    p = argparse.ArgumentParser(
        prog=PROGRAM, description="Train a network on folders of labelled images and write it "
        "as Caffe files that the classifier library loads.")
    p.add_argument("images", metavar="IMAGES", help="one folder per class; its name is the label")
    p.add_argument("model", metavar="MODEL",
                   help="the folder to write: MODEL/<name>.prototxt, .caffemodel, labels.txt "
                   "and training.txt, <name> being MODEL's own name")
    p.add_argument("--validation", metavar="FOLDER",
                   help="class folders to validate on (default: a seeded tenth of each class)")
    p.add_argument("--arch", metavar="C1,C2,C3,IP1",
                   help="the network's widths (default: chosen for the classes and images)")
    p.add_argument("--epochs", type=int, metavar="N",
                   help="passes over the training images (default: %d to %d, by their number)"
                   % EPOCH_BOUNDS)
    p.add_argument("--seed", type=int, default=1, metavar="N",
                   help="the seed of the split, the augmentation and the weights (default 1)")
    p.add_argument("--threads", type=int, default=DEFAULT_THREADS, metavar="N",
                   help="threads of the training (default %d)" % DEFAULT_THREADS)
    p.add_argument("--report", metavar="FILE.html",
                   help="also write classify's HTML report of the validation images")
    p.add_argument("--force", action="store_true", help="replace MODEL if it is not empty")
    return p


def checkOptions(parser, args):
    if args.threads < 1:
        parser.error("--threads needs 1 or more, not %d" % args.threads)
    if args.epochs is not None and args.epochs < 1:
        parser.error("--epochs needs 1 or more, not %d" % args.epochs)
    if args.arch is not None:
        try:
            args.arch = parseWidths(args.arch)
        except ValueError as error:
            parser.error("--arch: %s" % error)


def parseWidths(text):
    """'C1,C2,C3,IP1' -> four positive ints; ValueError otherwise."""
    try:
        widths = tuple(int(v) for v in text.split(","))
    except ValueError:
        widths = ()
    if len(widths) != 4 or min(widths) < 1:
        raise ValueError("want four positive widths C1,C2,C3,IP1, not %r" % text)
    return widths


def holdThreads(threads):
    """OpenBLAS and OpenMP start a thread per core as numpy and torch load; held to --threads
    before either loads, a run takes the cores it asks for. OpenCV's own lines about unreadable
    images are left out: the trainer names each one itself."""
    for name in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS"):
        os.environ[name] = str(threads)
    os.environ.setdefault("OPENCV_LOG_LEVEL", "ERROR")


def torchMissing():
    """The line to say when torch or numpy cannot be imported, or None."""
    try:
        import torch  # noqa: F401
        import numpy  # noqa: F401
    except ImportError as error:
        if sys.prefix != sys.base_prefix:
            how = ("in this virtual environment run 'pip install torch', or make it with "
                   "--system-site-packages after 'apt install python3-torch'")
        else:
            how = "install Debian's package python3-torch (apt install python3-torch)"
        return "%s needs PyTorch (%s): %s; no model written" % (PROGRAM, error, how)
    return None


def stopOnTerm(signum, frame):
    raise KeyboardInterrupt


def main(argv=None):
    parser = options()
    args = parser.parse_args(argv)
    checkOptions(parser, args)
    holdThreads(args.threads)
    missing = torchMissing()
    if missing:
        print(missing, file=sys.stderr)
        return 2
    signal.signal(signal.SIGTERM, stopOnTerm)
    from .run import Failure, run
    from .classFolders import InputError
    outcome = argparse.Namespace(written=False)
    try:
        run(args, outcome)
    except InputError as error:
        say(str(error) + "; no model written")
        return 2
    except Failure as error:
        say(str(error))
        return 1
    except MemoryError:
        say("out of memory; no model written")
        return 1
    except KeyboardInterrupt:
        say("stopped; %s" % ("%s is written" % args.model if outcome.written
                             else "no model written"))
        return 130
    return 0


def say(text):
    sys.stderr.write("%s: %s\n" % (PROGRAM, text))
    sys.stderr.flush()
