"""A torch network written as Caffe files that the library loads: nn.Sequential of the layers
OpenCV's Caffe importer reads, batch norms folded into the layer before them, dropout left out
and a softmax named "prob" at the end."""

import os
import subprocess
import sys
import tempfile

import numpy as np
import torch
import torch.nn as nn

from . import caffeFormat
from .libraryCheck import compareScores

# Torch's own float32 of 1/255, so that the exported Power layer multiplies by exactly what the
# network was trained with.
DEFAULT_INPUT_SCALE = float(np.float32(1.0 / 255.0))
SIDE = 28


class ExportError(Exception):
    """A network that cannot be written as Caffe files, or files that do not answer as torch."""


def export(module, prefix, inputScale=DEFAULT_INPUT_SCALE):
    """Writes module as PREFIX.prototxt and PREFIX.caffemodel and checks them through the library.

    module:     an nn.Sequential (nested ones are taken in order) of Conv2d (groups, stride and
                zero padding; no dilation), Linear, ReLU, MaxPool2d, AvgPool2d, BatchNorm1d/2d
                right after a Conv2d or Linear (folded into it), Flatten, Dropout (left out) and at
                most one Softmax over the classes, as the last layer. Without that Softmax one is
                added: the file's "prob" always holds probabilities. Any other layer is refused.
    prefix:     the path of the two files without their extension; their folder must exist.
    inputScale: what the module's input is: the library's grey levels 0..255 times inputScale.
                The default, 1/255, is torchvision's ToTensor; 1 feeds the levels as they are.

    The files are then loaded by the library in a process of its own (the caller's session is
    left alone) and run on 34 probe images: blank, white and random levels. Each answer must be
    torch's and each score within 1e-4 of torch's. The module is left in eval mode. Returns
    (prototxt path, caffemodel path).
    Raises ExportError with one line naming the layer or the difference otherwise.
    """
    # The float32 that both torch and the Power layer multiply by.
    inputScale = float(np.float32(inputScale))
    paths = writeCaffe(module, prefix, inputScale)
    checkProbes(module, paths, inputScale)
    return paths


def writeCaffe(module, prefix, inputScale=DEFAULT_INPUT_SCALE):
    """The files of export, without the check. Returns (prototxt path, caffemodel path)."""
    layers = leafLayers(module)
    net, blobs = caffeNet(layers, os.path.basename(prefix), inputScale)
    paths = (prefix + ".prototxt", prefix + ".caffemodel")
    caffeFormat.writeNet(net, blobs, *paths)
    return paths


def leafLayers(module):
    if isinstance(module, nn.Sequential):
        return [leaf for child in module for leaf in leafLayers(child)]
    return [module]


class _Names:
    """Caffe layer names by kind: conv1, conv2, ..., relu1, ..."""

    def __init__(self):
        self.counts = {}

    def next(self, kind):
        self.counts[kind] = self.counts.get(kind, 0) + 1
        return "%s%d" % (kind, self.counts[kind])


def caffeNet(layers, name, inputScale):
    """(NetParameter dict, blobs by layer name) for the leaf layers, checked against torch's own
    shapes on one 1 x 28 x 28 input."""
    shapes = torchShapes(layers)
    names = _Names()
    caffeLayers, blobs = [], {}
    top = "data"
    if inputScale != 1:
        caffeLayers.append({"name": "scale", "type": "Power", "bottom": [top], "top": ["scaled"],
                            "power_param": {"power": 1.0, "scale": float(inputScale),
                                            "shift": 0.0}})
        top = "scaled"
    index = 0
    while index < len(layers):
        layer = layers[index]
        following = layers[index + 1] if index + 1 < len(layers) else None
        where = "layer %d (%s)" % (index, type(layer).__name__)
        if isinstance(layer, (nn.Conv2d, nn.Linear)):
            norm = following if isinstance(following, (nn.BatchNorm1d, nn.BatchNorm2d)) else None
            kind = "conv" if isinstance(layer, nn.Conv2d) else "ip"
            layerName = names.next(kind)
            spec = (convolution(layer, where) if kind == "conv"
                    else innerProduct(layer, shapes[index], where))
            caffeLayers.append(dict({"name": layerName, "bottom": [top], "top": [layerName]},
                                    **spec))
            blobs[layerName] = folded(layer, norm)
            top = layerName
            index += 2 if norm is not None else 1
            continue
        if isinstance(layer, nn.ReLU):
            caffeLayers.append({"name": names.next("relu"), "type": "ReLU", "bottom": [top],
                                "top": [top]})
        elif isinstance(layer, (nn.MaxPool2d, nn.AvgPool2d)):
            layerName = names.next("pool")
            caffeLayers.append({"name": layerName, "type": "Pooling", "bottom": [top],
                                "top": [layerName],
                                "pooling_param": pooling(layer, shapes[index], where)})
            top = layerName
        elif isinstance(layer, nn.Flatten):
            if layer.start_dim != 1 or layer.end_dim != -1:
                raise ExportError("%s: only Flatten() of everything but the batch axis" % where)
            layerName = names.next("flatten")
            caffeLayers.append({"name": layerName, "type": "Flatten", "bottom": [top],
                                "top": [layerName]})
            top = layerName
        elif isinstance(layer, nn.Softmax):
            if following is not None or layer.dim not in (1, -1) or len(shapes[index][1]) != 2:
                raise ExportError("%s: a Softmax must be the last layer, over the classes" % where)
        elif isinstance(layer, (nn.BatchNorm1d, nn.BatchNorm2d)):
            raise ExportError("%s: a batch norm must follow a Conv2d or Linear, into which it "
                              "is folded" % where)
        elif not isinstance(layer, nn.Dropout):
            raise ExportError("%s: not a layer that the exporter writes (Conv2d, Linear, ReLU, "
                              "MaxPool2d, AvgPool2d, BatchNorm, Flatten, Dropout, Softmax)" % where)
        index += 1
    caffeLayers.append({"name": "prob", "type": "Softmax", "bottom": [top], "top": ["prob"]})
    net = {"name": name, "input": ["data"], "input_shape": [{"dim": [1, 1, SIDE, SIDE]}],
           "layer": caffeLayers}
    return net, blobs


def torchShapes(layers):
    """(input shape, output shape) of each layer on one 1 x 28 x 28 image, in eval mode."""
    shapes = []
    x = torch.zeros(1, 1, SIDE, SIDE)
    with torch.no_grad():
        for index, layer in enumerate(layers):
            layer.eval()
            try:
                y = layer(x)
            except RuntimeError as error:
                raise ExportError("layer %d (%s) cannot take a %s input: %s"
                                  % (index, type(layer).__name__,
                                     "x".join(map(str, x.shape[1:])),
                                     str(error).splitlines()[0])) from None
            shapes.append((tuple(x.shape), tuple(y.shape)))
            x = y
    return shapes


def pair(value):
    return tuple(value) if isinstance(value, (tuple, list)) else (value, value)


def sizeFields(kernel, stride, pad):
    """Caffe's square fields where height and width agree, its _h and _w ones otherwise."""
    fields = {}
    for name, (h, w) in (("kernel", kernel), ("stride", stride), ("pad", pad)):
        if h == w:
            fields["kernel_size" if name == "kernel" else name] = h
        else:
            fields[name + "_h"], fields[name + "_w"] = h, w
    return fields


def convolution(conv, where):
    if conv.padding_mode != "zeros" or isinstance(conv.padding, str):
        raise ExportError("%s: only numeric zero padding" % where)
    if pair(conv.dilation) != (1, 1):
        raise ExportError("%s: dilation is not written" % where)
    fields = sizeFields(pair(conv.kernel_size), pair(conv.stride), pair(conv.padding))
    # Caffe repeats kernel_size, stride and pad in convolutions.
    for name in ("kernel_size", "stride", "pad"):
        if name in fields:
            fields[name] = [fields[name]]
    fields.update({"num_output": conv.out_channels, "group": conv.groups})
    return {"type": "Convolution", "convolution_param": fields}


def innerProduct(linear, shapes, where):
    if len(shapes[0]) != 2:
        raise ExportError("%s: takes a %d-axis input; a Flatten must come before it"
                          % (where, len(shapes[0])))
    return {"type": "InnerProduct", "inner_product_param": {"num_output": linear.out_features}}


def pooling(pool, shapes, where):
    kernel, stride, pad = pair(pool.kernel_size), pair(pool.stride or pool.kernel_size), \
        pair(pool.padding)
    if isinstance(pool, nn.MaxPool2d) and pair(pool.dilation) != (1, 1):
        raise ExportError("%s: dilation is not written" % where)
    if isinstance(pool, nn.AvgPool2d) and (pad != (0, 0) and not pool.count_include_pad
                                           or pool.divisor_override):
        raise ExportError("%s: Caffe averages over the padding too" % where)
    (_, _, inH, inW), outShape = shapes
    # Caffe rounds a pooling's output size up; torch, unless ceil_mode, down.
    caffeSize = tuple(-(-(size + 2 * p - k) // s) + 1
                      for size, k, s, p in zip((inH, inW), kernel, stride, pad))
    if caffeSize != tuple(outShape[2:]):
        raise ExportError("%s: gives %s where Caffe's rounding gives %s"
                          % (where, "x".join(map(str, outShape[2:])),
                             "x".join(map(str, caffeSize))))
    fields = sizeFields(kernel, stride, pad)
    fields["pool"] = "MAX" if isinstance(pool, nn.MaxPool2d) else "AVE"
    return fields


def folded(layer, norm):
    """Weights and bias of a Conv2d or Linear with the batch norm after it folded in."""
    weight = layer.weight.detach().double()
    bias = (layer.bias.detach().double() if layer.bias is not None
            else torch.zeros(weight.shape[0], dtype=torch.float64))
    if norm is not None:
        gain = norm.weight.detach().double() / torch.sqrt(norm.running_var.double() + norm.eps)
        weight = weight * gain.reshape((-1,) + (1,) * (weight.dim() - 1))
        bias = (bias - norm.running_mean.double()) * gain + norm.bias.detach().double()
    return [weight.float().numpy(), bias.float().numpy()]


def torchScores(module, levels, inputScale):
    """Softmax scores of torch on grey levels (n, 28, 28), as the exported "prob" gives them."""
    module.eval()
    out = []
    with torch.no_grad():
        for start in range(0, len(levels), 500):
            x = torch.from_numpy(levels[start:start + 500].astype(np.float32)).unsqueeze(1)
            y = module(x * torch.tensor(np.float32(inputScale)))
            if not isinstance(leafLayers(module)[-1], nn.Softmax):
                y = torch.softmax(y, 1)
            out.append(y)
    return torch.cat(out).numpy()


def probeLevels():
    rng = np.random.default_rng(28)
    plain = [np.zeros((SIDE, SIDE), np.uint8), np.full((SIDE, SIDE), 255, np.uint8)]
    return np.stack(plain + [rng.integers(0, 256, (SIDE, SIDE), np.uint8) for _ in range(32)])


def writePgm(path, levels):
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (levels.shape[1], levels.shape[0]) + levels.tobytes())


def checkProbes(module, paths, inputScale):
    levels = probeLevels()
    expected = torchScores(module, levels, inputScale)
    with tempfile.TemporaryDirectory(prefix="classifier-export-") as folder:
        images = []
        for index, image in enumerate(levels):
            images.append(os.path.join(folder, "probe%02d.pgm" % index))
            writePgm(images[-1], image)
        scores = libraryScoresInChild(paths, images, os.path.join(folder, "scores.f32"))
    problem = compareScores(["probe image %d" % index for index in range(len(images))], scores,
                            expected)
    if problem:
        raise ExportError(problem)


def libraryScoresInChild(paths, images, scoresFile):
    """The library's scores on the images, from a process of its own with its own session."""
    packageParent = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [packageParent, env.get("PYTHONPATH")]))
    run = subprocess.run([sys.executable, "-m", "classifier.training.libraryCheck", *paths,
                          scoresFile, *images], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        lines = run.stderr.strip().splitlines()
        raise ExportError("the library cannot run the written files: "
                          + (lines[-1] if lines else "status %d" % run.returncode))
    return np.fromfile(scoresFile, np.float32).reshape(len(images), -1)
