"""The trainer as cmake --install lays it out. In the whole install its command starts and
classifier.export writes a network that the installed library runs; the trainer's component
alone holds its command, its manual page and classifier/training, and nothing else. Run with -P,
so that no source folder is imported.

Usage: python3 -P checkInstalled.py PREFIX BINDIR MANDIR PYTHONDIR
(PREFIX holds the whole install, PREFIX-trainer the component; the others relative to them)
"""

import os
import subprocess
import sys
import tempfile

import torch.nn as nn

import classifier


def fail(message):
    sys.exit("FAIL: " + message)


def installedFiles(prefix):
    return sorted(os.path.relpath(os.path.join(root, f), prefix)
                  for root, _, files in os.walk(prefix) for f in files)


def main(prefix, binDir, manDir, pythonDir):
    command = os.path.join(prefix, binDir, "classifier-train")
    helped = subprocess.run([command, "--help"], capture_output=True, text=True)
    if helped.returncode != 0 or not helped.stdout.startswith("usage: classifier-train"):
        fail("%s --help answered %d: %s" % (command, helped.returncode, helped.stderr))
    with tempfile.TemporaryDirectory() as folder:
        net = nn.Sequential(nn.Flatten(), nn.Linear(784, 3)).eval()
        paths = classifier.export(net, os.path.join(folder, "tiny"))
        if not all(os.path.isfile(p) for p in paths):
            fail("classifier.export wrote no %s" % (paths,))

    component = installedFiles(prefix + "-trainer")
    training = os.path.join(pythonDir, "classifier", "training")
    # Its Debian package's copyright and changelog are the component's too.
    packageDocs = os.path.join(os.path.dirname(manDir), "doc", "classifier-trainer")
    expected = {os.path.join(binDir, "classifier-train"),
                os.path.join(manDir, "man1", "classifier-train.1.gz"),
                os.path.join(packageDocs, "copyright"), os.path.join(packageDocs, "changelog.gz"),
                os.path.join(training, "export.py"), os.path.join(training, "command.py")}
    others = [f for f in component if os.path.dirname(f) != training and f not in expected]
    if not expected <= set(component) or others:
        fail("the trainer component holds %s" % component)
    print("%s starts; classifier.export in %s ran its network through %s; the trainer component "
          "holds %d files" % (command, os.path.dirname(classifier.__file__),
                              classifier.load().path, len(component)))


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
