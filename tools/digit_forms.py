#!/usr/bin/python3
"""Write MNIST digits in the forms people bring, as image files to classify.

    /usr/bin/python3 tools/digit_forms.py IMAGES-IDX LABELS-IDX FOLDER [FORM ...]

Each digit i (28x28, white on black) becomes FOLDER/FORM/K-FORM-i.EXT for
every form asked (all by default), K being its true digit, so that
`classify FOLDER/FORM` scores it. Every form is a fixed function of the digit
and its index: the same files on every run.

  as-is     28x28 grey PNG, the digit as MNIST has it
  inverted  28x28 grey PNG, black ink on white
  tight     grey PNG cropped to the square around the ink, so the digit
            touches the frame on its longer side
  wide      56x56 grey PNG, black on white, the digit in a margin as wide
            as itself
  photo     112x112 colour JPEG (quality 70): coloured ink on coloured
            paper, light falling off across the page, camera blur and noise
  lowres    40x40 grey PNG, black on white, shrunk to 10x10 and scaled back
            up pixel for pixel
  blurred   28x28 grey PNG, black on white, Gaussian blur of sigma 1.5 px
  thick     28x28 grey PNG, black on white, strokes grown by 1 px a side
  thin      28x28 grey PNG, black on white, strokes shrunk by 0.5 px a side

All forms but as-is are black on white, as drawings, scans and photos are.
"""

import os
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import digits_data  # noqa: E402

FORMS = ("as-is", "inverted", "tight", "wide", "photo", "lowres", "blurred", "thick", "thin")
# BGR paper and ink colours for the photo form
PAPERS = ((215, 240, 250), (250, 235, 220), (225, 230, 230), (190, 235, 245), (230, 220, 245))
INKS = ((120, 40, 20), (30, 30, 30), (60, 60, 70), (40, 50, 110))
PHOTO_SIDE = 112


def _on_white(digit):
    return 255 - digit


def _tight(digit):
    rows = np.flatnonzero(digit.max(1))
    cols = np.flatnonzero(digit.max(0))
    if rows.size == 0:
        return digit
    top, bottom, left, right = rows[0], rows[-1] + 1, cols[0], cols[-1] + 1
    side = max(bottom - top, right - left)
    square = np.zeros((side, side), np.uint8)
    y, x = (side - (bottom - top)) // 2, (side - (right - left)) // 2
    square[y:y + bottom - top, x:x + right - left] = digit[top:bottom, left:right]
    return _on_white(square)


def _stroke(digit, radius, grow):
    """Grow or shrink the ink by radius/4 px, working at four times the size."""
    big = cv2.resize(digit, (112, 112), interpolation=cv2.INTER_CUBIC)
    kernel = cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (2 * radius + 1, 2 * radius + 1))
    big = cv2.dilate(big, kernel) if grow else cv2.erode(big, kernel)
    return _on_white(cv2.resize(big, (28, 28), interpolation=cv2.INTER_AREA))


def _photo(digit, index):
    rng = np.random.default_rng(index)
    paper = np.array(PAPERS[rng.integers(len(PAPERS))], np.float32)
    ink = np.array(INKS[rng.integers(len(INKS))], np.float32)
    coverage = cv2.resize(digit, (PHOTO_SIDE, PHOTO_SIDE),
                          interpolation=cv2.INTER_CUBIC).astype(np.float32) / 255.0
    img = paper * (1 - coverage[..., None]) + ink * coverage[..., None]
    # Light falls off linearly in a random direction, by 25 to 45 % across the page.
    angle = rng.uniform(0, 2 * np.pi)
    yy, xx = np.mgrid[0:PHOTO_SIDE, 0:PHOTO_SIDE].astype(np.float32) / (PHOTO_SIDE - 1) - 0.5
    ramp = (np.cos(angle) * xx + np.sin(angle) * yy) / np.sqrt(0.5) + 0.5
    img *= (1 - rng.uniform(0.25, 0.45) * ramp)[..., None]
    img = cv2.GaussianBlur(img, (0, 0), 1.2)
    img += rng.normal(0, 4, img.shape).astype(np.float32)
    return np.clip(np.round(img), 0, 255).astype(np.uint8)


# tests/accuracy/digitForms.cpp makes every form but photo in C++ for the
# accuracy test; digitFormsTest there fails unless both give the same pixels.
def render(digit, form, index):
    """Return (image, extension) for one 28x28 white-on-black digit."""
    if form == "as-is":
        return digit, ".png"
    if form == "inverted":
        return _on_white(digit), ".png"
    if form == "tight":
        return _tight(digit), ".png"
    if form == "wide":
        page = cv2.copyMakeBorder(digit, 14, 14, 14, 14, cv2.BORDER_CONSTANT, value=0)
        return _on_white(page), ".png"
    if form == "photo":
        return _photo(digit, index), ".jpg"
    if form == "lowres":
        small = cv2.resize(digit, (10, 10), interpolation=cv2.INTER_AREA)
        return _on_white(cv2.resize(small, (40, 40), interpolation=cv2.INTER_NEAREST)), ".png"
    if form == "blurred":
        return _on_white(cv2.GaussianBlur(digit, (0, 0), 1.5)), ".png"
    if form == "thick":
        return _stroke(digit, 4, grow=True), ".png"
    if form == "thin":
        return _stroke(digit, 2, grow=False), ".png"
    raise ValueError("unknown form %r" % form)


def encode(img, ext):
    params = [cv2.IMWRITE_JPEG_QUALITY, 70] if ext == ".jpg" else []
    ok, data = cv2.imencode(ext, img, params)
    if not ok:
        raise IOError("cannot encode a %s image" % ext)
    return data


def write_forms(images, labels, folder, forms=FORMS):
    for form in forms:
        out = os.path.join(folder, form)
        os.makedirs(out, exist_ok=True)
        for i, (digit, label) in enumerate(zip(images, labels)):
            img, ext = render(digit, form, i)
            encode(img, ext).tofile(os.path.join(out, "%d-%s-%d%s" % (label, form, i, ext)))


def main(argv):
    if len(argv) < 4:
        sys.stderr.write(__doc__.split("\n\n")[1] + "\n")
        return 2
    forms = argv[4:] or FORMS
    unknown = [f for f in forms if f not in FORMS]
    if unknown:
        sys.stderr.write("digit_forms: unknown form %s; the forms are %s\n"
                         % (unknown[0], " ".join(FORMS)))
        return 2
    images = digits_data.read_idx_images(argv[1])
    labels = digits_data.read_idx_labels(argv[2])
    write_forms(images, labels, argv[3], forms)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
