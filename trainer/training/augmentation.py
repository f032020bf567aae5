"""What a training image may look like besides itself, for photos and drawn symbols alike: moved
by up to 2 px, scaled by up to 8 % (each axis a little on its own), turned by up to 8 degrees,
and now and then softened by a light blur. Nothing is mirrored (a mirrored letter is another
letter) and nothing is inverted (a photo's negative is not the same thing)."""

import math

import torch
import torch.nn.functional as F

DESCRIPTION = ("shifts up to 2 px, scale 0.92..1.08, rotation up to 8 degrees, light blur on a "
               "fifth; no mirroring, no inversion: these suit photos and drawn symbols alike")
UNTOUCHED_SHARE = 0.25
BLUR_SHARE = 0.2


def uniform(n, low, high, gen):
    return low + (high - low) * torch.rand(n, generator=gen)


def affine(levels, gen, pick):
    """Each picked image moved, scaled and turned about its centre; the border pixels extend
    into the room it leaves, so a photo's background goes on."""
    n, side = len(levels), levels.shape[-1]
    angle = uniform(n, -1, 1, gen) * math.radians(8)
    scale = uniform(n, 0.92, 1.08, gen)
    stretch = torch.exp(uniform(n, -0.04, 0.04, gen))
    shift = uniform(2 * n, -2, 2, gen).reshape(2, n) * (2 / side)
    cos, sin = torch.cos(angle), torch.sin(angle)
    # Output coordinates -> input coordinates: the inverse of scaling, then turning.
    theta = torch.zeros(n, 2, 3)
    theta[:, 0, 0], theta[:, 0, 1] = cos / (scale * stretch), sin / (scale * stretch)
    theta[:, 1, 0], theta[:, 1, 1] = -sin * stretch / scale, cos * stretch / scale
    theta[:, 0, 2], theta[:, 1, 2] = shift[0], shift[1]
    identity = torch.tensor([[1.0, 0, 0], [0, 1.0, 0]])
    theta = torch.where(pick[:, None, None], theta, identity)
    grid = F.affine_grid(theta, levels.shape, align_corners=False)
    return F.grid_sample(levels, grid, mode="bilinear", padding_mode="border", align_corners=False)


def gaussianBlur(images, sigma, radius, padding):
    """Each image (n, 1, h, w) blurred with its own sigma, over a kernel of the given radius; the
    border is extended as F.pad's mode padding says ("constant" for zeros)."""
    r = torch.arange(-radius, radius + 1, dtype=torch.float32)
    k1 = torch.exp(-r[None] ** 2 / (2 * sigma[:, None] ** 2))
    k1 = k1 / k1.sum(1, keepdim=True)
    kernel = (k1[:, :, None] * k1[:, None, :])[:, None]
    padded = F.pad(images.transpose(0, 1), (radius,) * 4, mode=padding)
    return F.conv2d(padded, kernel, groups=len(images)).transpose(0, 1)


def blur(levels, gen, pick):
    """A Gaussian blur of sigma 0.3..0.9 px on the picked images; the border goes on outward."""
    blurred = gaussianBlur(levels, uniform(len(levels), 0.3, 0.9, gen), 2, "replicate")
    return torch.where(pick[:, None, None, None], blurred, levels)


def augment(levels, gen):
    """levels: float (n, 1, 28, 28) in 0..255 -> the same shape, levels rounded as a file's."""
    n = len(levels)
    touched = torch.rand(n, generator=gen) >= UNTOUCHED_SHARE
    out = affine(levels, gen, touched)
    out = blur(out, gen, touched & (torch.rand(n, generator=gen) < BLUR_SHARE))
    return torch.clamp(torch.round(out), 0, 255)
