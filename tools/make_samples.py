#!/usr/bin/python3
"""Make samples/ from held-out digits, in the shapes people tend to bring.

    /usr/bin/python3 tools/make_samples.py

Two held-out digits per class; each becomes one file in one of four forms:
  K-grey-N.png    28x28 8-bit grey PNG, the digit's own levels
  K-colour-N.jpg  140x140 colour JPEG, light digit on a dark coloured ground
  K-wide-N.bmp    40x28 24-bit BMP, the digit stretched sideways
  K-alpha-N.png   28x28 RGBA PNG, transparent where the digit is blank
where K is the true digit and N its index in the held-out set. Digits are
taken in held-out order, skipping any that the bundled model gets wrong in
any form (and any colour pair), so each sample is a fair test whichever form
it is put in. Each written file is then checked through the library's
preparation; the exit status is non-zero if any is misclassified.
"""

import os
import sys
import tempfile

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cv_check  # noqa: E402
import digits_data  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FORMS = ("grey", "colour", "wide", "alpha")
# BGR; ink and ground picked so the grey version is still light-on-dark,
# which is how the digits were written.
COLOURS = [((40, 10, 0), (80, 230, 255)),     # navy ground, yellow ink
           ((20, 60, 20), (230, 240, 200)),   # dark green, pale cyan
           ((50, 0, 60), (150, 220, 255)),    # plum, peach
           ((0, 0, 70), (255, 255, 255)),     # maroon, white
           ((45, 40, 35), (160, 255, 200))]   # slate, light green


def render(digit, form, index):
    """Return (image, extension) for one digit in one form."""
    if form == "grey":
        return digit, ".png"
    if form == "colour":
        ground, ink = (np.array(c, np.float32) for c in COLOURS[index % len(COLOURS)])
        big = cv2.resize(digit, (140, 140), interpolation=cv2.INTER_CUBIC)
        a = big.astype(np.float32)[..., None] / 255.0
        img = ground * (1 - a) + ink * a
        return np.clip(np.round(img), 0, 255).astype(np.uint8), ".jpg"
    if form == "wide":
        wide = cv2.resize(digit, (40, 28), interpolation=cv2.INTER_LINEAR)
        return cv2.cvtColor(wide, cv2.COLOR_GRAY2BGR), ".bmp"
    if form == "alpha":
        bgra = cv2.cvtColor(digit, cv2.COLOR_GRAY2BGRA)
        # Ink coverage as alpha, over black colour values: imread(IMREAD_COLOR)
        # drops alpha rather than compositing, so the library sees the digit's
        # own levels on black, while a viewer shows it on transparency.
        bgra[..., 3] = digit
        return bgra, ".png"
    raise ValueError(form)


def write(path, img):
    params = [cv2.IMWRITE_JPEG_QUALITY, 95] if path.endswith(".jpg") else []
    if not cv2.imwrite(path, img, params):
        raise IOError("cannot write %s" % path)


def main():
    data = os.path.join(ROOT, "data")
    images = digits_data.read_idx_images(
        os.path.join(data, "heldout-images-idx3-ubyte"))
    labels = digits_data.read_idx_labels(
        os.path.join(data, "heldout-labels-idx1-ubyte"))
    net = cv_check.load_net(os.path.join(ROOT, "models", "digits.prototxt"),
                            os.path.join(ROOT, "models", "digits.caffemodel"))

    def right_in_every_form(i):
        variants = [(f, 0) for f in FORMS if f != "colour"]
        variants += [("colour", c) for c in range(len(COLOURS))]
        with tempfile.TemporaryDirectory(prefix="digit-forms-") as tmp:
            for form, colour in variants:
                img, ext = render(images[i], form, colour)
                path = os.path.join(tmp, "%s-%d%s" % (form, colour, ext))
                write(path, img)
                if cv_check.predict(net, path) != labels[i]:
                    return False
        return True

    out = os.path.join(ROOT, "samples")
    os.makedirs(out, exist_ok=True)
    for name in os.listdir(out):
        if name.split(".")[-1] in ("png", "jpg", "bmp"):
            os.remove(os.path.join(out, name))

    picked, skipped = [], []
    for k in range(10):
        for i in np.flatnonzero(labels == k):
            if len([p for p in picked if labels[p] == k]) == 2:
                break
            (picked if right_in_every_form(i) else skipped).append(int(i))

    failures = 0
    colours_used = 0
    for n, i in enumerate(picked):
        # Spread the forms so each class shows two different ones.
        form = FORMS[(int(labels[i]) + 2 * (n % 2)) % len(FORMS)]
        img, ext = render(images[i], form, colours_used)
        colours_used += form == "colour"
        name = "%d-%s-%d%s" % (labels[i], form, i, ext)
        path = os.path.join(out, name)
        write(path, img)
        prob = cv_check.probabilities(net, path)
        got = int(np.argmax(prob))
        failures += got != labels[i]
        print("%-22s -> %d (p=%.4f)%s" % (name, got, prob[got],
                                          "" if got == labels[i] else "  WRONG"))
    print("skipped held-out digits (wrong in some form): %s"
          % (", ".join("#%d (%d)" % (i, labels[i]) for i in skipped) or "none"))
    print("%d/%d samples right" % (len(picked) - failures, len(picked)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
