"""The written files through the library itself: its answers and scores against torch's."""

import sys

import numpy as np

import classifier

# Scores of the library and of torch may differ by this much on one image.
SCORE_TOLERANCE = 1e-4


def libraryScores(lib, modelPaths, images):
    """The library's scores on each image file with the model loaded into lib's session; raises
    RuntimeError naming what the library refused."""
    lib.set_console_output(False)
    if lib.init_session(*modelPaths) != 0:
        raise RuntimeError("the library cannot load %s: %s" % (modelPaths[0], lib.last_failure()))
    rows = []
    for image in images:
        answer, scores = lib.predict_scores(image)
        if not scores:
            raise RuntimeError("the library cannot classify %s" % image)
        rows.append(scores)
    return np.array(rows, np.float32)


def compareScores(images, scores, expected):
    """None when every answer is torch's and every score within SCORE_TOLERANCE of torch's, else
    one line on the first image that differs and how many do."""
    if scores.shape != expected.shape:
        return "the library gives %d scores an image, torch %d" % (scores.shape[1],
                                                                  expected.shape[1])
    difference = np.abs(scores - expected).max(1)
    wrong = (difference > SCORE_TOLERANCE) | (scores.argmax(1) != expected.argmax(1))
    if not wrong.any():
        return None
    first = int(np.flatnonzero(wrong)[0])
    return ("the library and torch differ on %d of %d images, first on %s: answer %d against "
            "%d, scores up to %.2e apart" % (wrong.sum(), len(images), images[first],
                                             scores[first].argmax(), expected[first].argmax(),
                                             difference[first]))


def maxDifference(scores, expected):
    return float(np.abs(scores - expected).max()) if len(scores) else 0.0


def main(argv):
    """PROTOTXT CAFFEMODEL SCORES_FILE IMAGE...: writes the library's scores as float32 rows."""
    prototxt, caffemodel, scoresFile, *images = argv
    try:
        scores = libraryScores(classifier.load(), (prototxt, caffemodel), images)
    except (OSError, RuntimeError) as error:
        print(error, file=sys.stderr)
        return 1
    scores.tofile(scoresFile)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
