"""Training a network on 28x28 grey levels: SGD with Nesterov momentum, a one-cycle learning
rate, augmentation made afresh for every batch, and a moving average of the weights, which is
what is scored and exported."""

import copy
import math
from dataclasses import dataclass

import numpy as np
import torch
import torch.nn.functional as F

from .export import DEFAULT_INPUT_SCALE

# The net is fed levels times the float32 of 1/255, which the exported Power layer multiplies by.
INPUT_SCALE = torch.tensor(np.float32(DEFAULT_INPUT_SCALE))


@dataclass
class Settings:
    epochs: int
    seed: int = 1
    batch: int = 128
    lr: float = 0.1
    weightDecay: float = 5e-4
    # Span of the moving average, in epochs.
    averageEpochs: float = 5


def toNet(levels):
    return levels * INPUT_SCALE


def crossEntropy(out, labels, levels):
    return F.cross_entropy(out, labels)


def follow(average, model, decay, step):
    """Moves the average weights and batch-norm statistics towards model's; the first steps
    weigh more, so that a short run is not mostly its start."""
    decay = min(decay, (1 + step) / (10 + step))
    with torch.no_grad():
        for a, m in zip(average.state_dict().values(), model.state_dict().values()):
            if a.dtype.is_floating_point:
                a.mul_(decay).add_(m, alpha=1 - decay)
            else:
                a.copy_(m)


def fit(model, images, labels, settings, augment, loss=crossEntropy, onStep=None, onEpoch=None):
    """Trains model on images (float tensor (n, 1, 28, 28), as augment takes them) and labels
    (int64 tensor) and returns the moving average of its weights, in eval mode.

    augment(batch, generator) -> the batch as levels 0..255; loss(out, labels, levels).
    onStep(epoch, step, stepsPerEpoch, batchSize) after every step, onEpoch(epoch, average)
    after every epoch; epochs count from 0.
    """
    gen = torch.Generator().manual_seed(settings.seed)
    average = copy.deepcopy(model)
    opt = torch.optim.SGD(model.parameters(), lr=settings.lr, momentum=0.9, nesterov=True,
                          weight_decay=settings.weightDecay)
    stepsPerEpoch = math.ceil(len(images) / settings.batch)
    decay = 1 - 1 / (settings.averageEpochs * stepsPerEpoch)
    schedule = torch.optim.lr_scheduler.OneCycleLR(
        opt, max_lr=settings.lr, total_steps=stepsPerEpoch * settings.epochs, pct_start=0.2)
    for epoch in range(settings.epochs):
        model.train()
        order = torch.randperm(len(images), generator=gen)
        for step in range(stepsPerEpoch):
            idx = order[step * settings.batch:(step + 1) * settings.batch]
            levels = augment(images[idx], gen)
            value = loss(model(toNet(levels)), labels[idx], levels)
            opt.zero_grad()
            value.backward()
            opt.step()
            schedule.step()
            follow(average, model, decay, epoch * stepsPerEpoch + step)
            if onStep:
                onStep(epoch, step, stepsPerEpoch, len(idx))
        if onEpoch:
            average.eval()
            onEpoch(epoch, average)
    average.eval()
    return average

