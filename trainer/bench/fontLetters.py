#!/usr/bin/python3
"""Writes the 26 capital letters, drawn in Debian's fonts, as class folders for classifier-train:
OUT/train/<letter>/ in the DejaVu and Liberation Sans and Serif faces, OUT/test/<letter>/ in
faces the training never sees (GNU FreeFont's FreeSans, FreeSerif and FreeMono, and Liberation
Mono), and OUT/test-truth.tsv for classify --truth. Each picture has its own canvas size, letter
size and place, slight turn, paper and ink levels and, now and then, noise.

    /usr/bin/python3 trainer/bench/fontLetters.py OUT
Needs python3-pil, fonts-dejavu-core, fonts-liberation and fonts-freefont-ttf.
"""

import glob
import os
import string
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

FONTS = "/usr/share/fonts/truetype"
TRAIN_FACES = ["dejavu/DejaVuSans*.ttf", "dejavu/DejaVuSerif*.ttf",
               "liberation/LiberationSans-*.ttf", "liberation/LiberationSansNarrow-*.ttf",
               "liberation/LiberationSerif-*.ttf"]
TEST_FACES = ["freefont/FreeSans*.ttf", "freefont/FreeSerif*.ttf", "freefont/FreeMono*.ttf",
              "liberation/LiberationMono-*.ttf"]
LETTERS = string.ascii_uppercase
PICTURES_PER_FACE = {"train": 24, "test": 12}


def faces(patterns):
    found = sorted(f for p in patterns for f in glob.glob(os.path.join(FONTS, p)))
    if not found:
        raise SystemExit("no fonts match %s: install the font packages named in the usage" %
                         patterns)
    return found


def picture(letter, face, rng):
    side = int(rng.integers(32, 96))
    paper, ink = int(rng.integers(170, 256)), int(rng.integers(0, 90))
    font = ImageFont.truetype(face, int(side * rng.uniform(0.55, 0.9)))
    glyph = Image.new("L", (side * 2, side * 2), 0)
    ImageDraw.Draw(glyph).text((side, side), letter, fill=255, font=font, anchor="mm")
    glyph = glyph.rotate(float(rng.uniform(-6, 6)), resample=Image.BILINEAR)
    box = glyph.getbbox()
    glyph = glyph.crop(box)
    canvas = Image.new("L", (side, side), 0)
    room = (max(side - glyph.width, 0), max(side - glyph.height, 0))
    canvas.paste(glyph, (int(rng.integers(0, room[0] + 1)) - max(glyph.width - side, 0) // 2,
                         int(rng.integers(0, room[1] + 1)) - max(glyph.height - side, 0) // 2))
    coverage = np.asarray(canvas, np.float32) / 255
    levels = paper + (ink - paper) * coverage
    if rng.random() < 0.3:
        levels += rng.normal(0, rng.uniform(2, 12), levels.shape)
    return Image.fromarray(np.clip(np.round(levels), 0, 255).astype(np.uint8))


def writeSet(out, part, patterns, rng):
    lines = []
    for letter in LETTERS:
        os.makedirs(os.path.join(out, part, letter), exist_ok=True)
    for face in faces(patterns):
        name = os.path.splitext(os.path.basename(face))[0]
        for letter in LETTERS:
            for index in range(PICTURES_PER_FACE[part]):
                path = os.path.join(out, part, letter, "%s-%02d.png" % (name, index))
                picture(letter, face, rng).save(path)
                lines.append("%s\t%d\n" % (path, LETTERS.index(letter)))
    return lines


def main(out):
    rng = np.random.default_rng(26)
    writeSet(out, "train", TRAIN_FACES, rng)
    with open(os.path.join(out, "test-truth.tsv"), "w") as f:
        f.writelines(writeSet(out, "test", TEST_FACES, rng))


if __name__ == "__main__":
    main(sys.argv[1])
