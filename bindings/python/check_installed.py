"""Classifies the sample digits with an installed package classifier, giving it no path: the
library and the digit model must be the ones installed with it, for Library and Classifier
alike. Run it with -P, so that the module beside this script is not the one imported.

Usage: python3 -P check_installed.py SAMPLES_FOLDER
A sample's name starts with its true digit; every sample must be classified right.
"""

import os
import sys

import classifier


def fail(message):
    sys.exit("FAIL: " + message)


def main(samples):
    package = os.path.dirname(classifier.__file__)
    # The installed digit model; the library's console lines off from here on.
    digits = classifier.Classifier()
    lib = classifier.load()
    if os.path.dirname(lib.path) != package:
        fail("load() took %s, not the library installed in %s" % (lib.path, package))
    if lib.init_session() != 0:
        fail("init_session() could not load the installed digit model")

    names = sorted(name for name in os.listdir(samples) if name[:1].isdigit())
    if not names:
        fail("no samples in " + samples)
    for name in names:
        path = os.path.join(samples, name)
        answer, scores = lib.predict_scores(path)
        best = classifier.top_k(scores, 3)
        if answer != int(name[0]) or lib.predict(path) != answer or best[0][0] != answer:
            fail("%s: predict_scores answered %d with top classes %s" % (name, answer, best))
        with open(path, "rb") as image:
            labelled = digits.top(image.read(), 1)
        if digits.predict(path) != answer or labelled[0][0] != name[0]:
            fail("%s: the Classifier answered %d, and %s from the file's bytes"
                 % (name, digits.predict(path), labelled))
    print("%s %s: %d samples classified right with %s and the model in %s, by Library and by "
          "Classifier; top 3 of %s: %s"
          % (classifier.__file__, classifier.__version__, len(names), lib.path,
             classifier.MODEL_FOLDER, names[-1], ", ".join("%d (%.3g)" % pair for pair in best)))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
