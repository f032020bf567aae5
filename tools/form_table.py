#!/usr/bin/python3
"""Accuracy of digit models on every form of tools/digit_forms.py, through classify.

    /usr/bin/python3 tools/form_table.py CLASSIFY IMAGES-IDX LABELS-IDX NAME=MODEL-DIR ...

Writes the digits in every form into a temporary folder, runs
`classify --model PROTOTXT CAFFEMODEL FOLDER/FORM` for each model (a folder
holding digits.prototxt and digits.caffemodel) and prints a Markdown table,
form x model, of the accuracy classify reports. The figures are what a user
of the library gets from the same files.
"""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cv_check  # noqa: E402
import digit_forms  # noqa: E402
import digits_data  # noqa: E402

ACCURACY = re.compile(r"^accuracy ([0-9.]+) % \((\d+) of (\d+) ", re.M)


def accuracy(classify, model_dir, folder):
    run = subprocess.run(
        [classify, "--jobs", "6", "--model", *cv_check.model_files(model_dir), folder],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    found = ACCURACY.search(run.stderr)
    if run.returncode != 0 or not found:
        raise RuntimeError("classify failed on %s (status %d): %s"
                           % (folder, run.returncode, run.stderr.strip()))
    return found.group(1), int(found.group(2)), int(found.group(3))


def main(argv):
    if len(argv) < 5 or not all("=" in a for a in argv[4:]):
        sys.stderr.write(__doc__.split("\n\n")[1] + "\n")
        return 2
    classify, images_path, labels_path = argv[1:4]
    models = [a.split("=", 1) for a in argv[4:]]
    images = digits_data.read_idx_images(images_path)
    labels = digits_data.read_idx_labels(labels_path)
    with tempfile.TemporaryDirectory(prefix="digit-forms-") as tmp:
        digit_forms.write_forms(images, labels, tmp)
        print("| form | " + " | ".join(name for name, _ in models) + " |")
        print("| --- |" + " --- |" * len(models))
        for form in digit_forms.FORMS:
            cells = []
            for _, model_dir in models:
                percent, right, total = accuracy(classify, model_dir, os.path.join(tmp, form))
                cells.append("%s %% (%d wrong)" % (percent, total - right))
            print("| %s | %s |" % (form, " | ".join(cells)), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
