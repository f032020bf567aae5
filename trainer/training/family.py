"""The bundled digit model's family of networks: three 5x5/3x3/3x3 convolutions with batch norm,
each followed by 2x2 max pooling, then two inner products. Four widths make a member: the
channels of the three convolutions and the outputs of the first inner product."""

import torch.nn as nn

# The bundled digit model's widths.
DIGIT_WIDTHS = (12, 64, 112, 256)
BN_EPS = 1e-5

# (fewest training images, widths): the largest member whose row the images reach. Fewer images
# than a wide network needs only let it learn them by heart.
WIDTHS_BY_IMAGES = (
    (0, (8, 32, 64, 128)),
    (3000, (12, 48, 96, 192)),
    (20000, DIGIT_WIDTHS),
)


def familyNet(widths, classes, dropout=0.1):
    """The member of the given widths, with an output per class. Its input is levels / 255."""
    c1, c2, c3, n1 = widths

    def convBlock(inputs, outputs, kernel, pad):
        # 28 -> 24 -> 12, 12 -> 6, 6 -> 3: each pooling exact, so Caffe's rounding agrees.
        return [nn.Conv2d(inputs, outputs, kernel, padding=pad),
                nn.BatchNorm2d(outputs, eps=BN_EPS), nn.ReLU(), nn.MaxPool2d(2)]

    return nn.Sequential(
        *convBlock(1, c1, 5, 0), *convBlock(c1, c2, 3, 1), *convBlock(c2, c3, 3, 1),
        nn.Flatten(), nn.Linear(c3 * 3 * 3, n1), nn.BatchNorm1d(n1, eps=BN_EPS), nn.ReLU(),
        nn.Dropout(dropout), nn.Linear(n1, classes))


def chooseWidths(trainingImages, classes):
    """The member for this many training images, its last width at least four per class."""
    widths = [w for least, w in WIDTHS_BY_IMAGES if trainingImages >= least][-1]
    c1, c2, c3, n1 = widths
    return (c1, c2, c3, max(n1, 16 * -(-4 * classes // 16)))

