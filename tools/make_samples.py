#!/usr/bin/python3
"""Add to samples/ MNIST test digits in the forms people bring.

    /usr/bin/python3 tools/make_samples.py T10K-IMAGES-IDX T10K-LABELS-IDX

(the configured build unpacks both into build/data/). For each class K it
takes the first test digit that the bundled model answers right in both
forms, and writes it twice, named K-FORM-N.EXT with N its index in t10k:
once in a black-on-white form of tools/digit_forms.py (the form turns with
the class: inverted, tight, wide, thick, thin, lowres, blurred) and once as
a photo-like colour JPEG. Each written file is then read back and classified
the way the library does; the exit status is non-zero if one is answered
wrongly.
"""

import os
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cv_check  # noqa: E402
import digit_forms  # noqa: E402
import digits_data  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ON_WHITE = ("inverted", "tight", "wide", "thick", "thin", "lowres", "blurred")


def answer(net, digit, form, index):
    img, ext = digit_forms.render(digit, form, index)
    prepared = cv_check.prepare(cv2.imdecode(digit_forms.encode(img, ext), cv2.IMREAD_COLOR))
    return int(np.argmax(cv_check.forward_batch(net, [prepared])[0]))


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__.split("\n\n")[1] + "\n")
        return 2
    images = digits_data.read_idx_images(argv[1])
    labels = digits_data.read_idx_labels(argv[2])
    net = cv_check.load_net(*cv_check.model_files(os.path.join(ROOT, "models")))
    out = os.path.join(ROOT, "samples")
    failures = 0
    for k in range(10):
        forms = (ON_WHITE[k % len(ON_WHITE)], "photo")
        skipped = []
        for i in np.flatnonzero(labels == k):
            if all(answer(net, images[i], form, i) == k for form in forms):
                break
            skipped.append(int(i))
        if skipped:
            print("class %d: skipped t10k %s, wrong in a form" % (k, skipped))
        for form in forms:
            img, ext = digit_forms.render(images[i], form, i)
            name = "%d-%s-%d%s" % (k, form, i, ext)
            digit_forms.encode(img, ext).tofile(os.path.join(out, name))
            prob = cv_check.probabilities(net, os.path.join(out, name))
            got = int(np.argmax(prob))
            failures += got != k
            print("%-22s -> %d (p=%.4f)%s" % (name, got, prob[got], "" if got == k else "  WRONG"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
