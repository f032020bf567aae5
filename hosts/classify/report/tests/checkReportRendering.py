"""Makes a report over the samples with some truths made wrong and a minimum score, from a run
with relative paths, has headless Chromium take a screenshot of the whole page, and checks that
it rendered: the size asked for, the page's ground, the shaded matrix cells, the score histograms
and the thumbnails.

    /usr/bin/python3 checkReportRendering.py CLASSIFY SAMPLES_DIR SCREENSHOT.png
"""

import os
import shutil
import subprocess
import sys
import tempfile

import cv2
import numpy

import reportFixture

width, height = 1200, 2560


def screenshot(page, picture, workDir):
    command = [shutil.which("chromium") or "chromium", "--headless", "--disable-gpu", "--disable-quic",
               "--no-first-run", "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--hide-scrollbars", f"--user-data-dir={tempfile.mkdtemp(dir=workDir)}",
               f"--screenshot={picture}", f"--window-size={width},{height}"]
    # Chromium's sandbox refuses to start as root.
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    run = subprocess.run([*command, "file://" + page], capture_output=True, text=True,
                         stdin=subprocess.DEVNULL, timeout=180)
    if run.returncode != 0 or not os.path.exists(picture):
        raise AssertionError(f"chromium exited {run.returncode} without a screenshot:\n{run.stderr[-3000:]}")


def pixelsWhere(image, condition):
    blue, green, red = (image[:, :, channel].astype(int) for channel in range(3))
    return int(numpy.count_nonzero(condition(blue, green, red)))


def tallestRun(mask):
    """The most pixels in a row down any one column of the mask."""
    tallest = numpy.zeros(mask.shape[1], int)
    run = numpy.zeros(mask.shape[1], int)
    for row in mask:
        run = numpy.where(row, run + 1, 0)
        tallest = numpy.maximum(tallest, run)
    return int(tallest.max())


def checkRendered(picture):
    image = cv2.imread(picture, cv2.IMREAD_COLOR)
    assert image is not None, f"{picture} is no image"
    assert image.shape == (height, width, 3), f"screenshot is {image.shape}"
    figures = {
        "page ground": pixelsWhere(image, lambda b, g, r: (b == 248) & (g == 245) & (r == 243)),
        "white panels": pixelsWhere(image, lambda b, g, r: (b == 255) & (g == 255) & (r == 255)),
        "dark text": pixelsWhere(image, lambda b, g, r: (r < 80) & (g < 80) & (b < 80) & ((r > 0) | (g > 0) | (b > 0))),
        "blue right answers": pixelsWhere(image, lambda b, g, r: (b > 180) & (r < 80)),
        "red wrong answers": pixelsWhere(image, lambda b, g, r: (r > 180) & (g < 90) & (b < 100)),
        "black thumbnail ground": pixelsWhere(image, lambda b, g, r: (r == 0) & (g == 0) & (b == 0)),
    }
    print(", ".join(f"{name}: {count} px" for name, count in figures.items()))
    # A 44 x 34 px cell is about 1500 px; a thumbnail's black ground is thousands.
    for name, count in figures.items():
        assert count > 1000, f"too few pixels of {name}: {count}"
    # The tallest bar of each histogram is 120 px of the plain colour; no matrix cell is that tall.
    for name, (b, g, r) in {"right answers' bars": (218, 105, 9), "wrong answers' bars": (46, 34, 207)}.items():
        tallest = tallestRun((image[:, :, 0] == b) & (image[:, :, 1] == g) & (image[:, :, 2] == r))
        print(f"{name}: {tallest} px tall")
        assert tallest >= 100, f"no histogram of {name}: at most {tallest} px tall"


def main(classify, samples, keptPicture):
    with tempfile.TemporaryDirectory() as workDir:
        # Run from workDir, so the page shows the short relative paths a user would type.
        reportFixture.copySamples(samples, os.path.join(workDir, "samples"))
        shutil.copytree(os.path.join(samples, "..", "models"), os.path.join(workDir, "models"))
        model = ["--model", "models/digits.prototxt", "models/digits.caffemodel"]
        run = reportFixture.ReportRun(classify, "samples", workDir, reportFixture.oneOfEachFormat,
                                      [*model, "--min-score", "0.999"], cwd=workDir)
        picture = os.path.join(workDir, "report.png")
        screenshot(run.reportFile, picture, workDir)
        checkRendered(picture)
        shutil.copy(picture, keptPicture)
    print(f"report rendering: all checks passed; screenshot in {keptPicture}")


if __name__ == "__main__":
    main(*sys.argv[1:])
