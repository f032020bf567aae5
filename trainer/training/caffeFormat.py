"""Write a Caffe net as prototxt text and as a binary NetParameter.

Only the handful of Caffe message fields that the exporter uses are known here;
both outputs are produced from the same nested dicts so the text and the
binary can't drift apart. The binary is hand-encoded protobuf wire format,
which keeps the tool free of a schema compiler step.
"""

import struct

import numpy as np

# message -> field name -> (field number, kind, repeated)
# kind is a scalar type or the name of another message.
SCHEMA = {
    "NetParameter": {
        "name": (1, "string", False),
        "input": (3, "string", True),
        "input_shape": (8, "BlobShape", True),
        "layer": (100, "LayerParameter", True),
    },
    "LayerParameter": {
        "name": (1, "string", False),
        "type": (2, "string", False),
        "bottom": (3, "string", True),
        "top": (4, "string", True),
        "blobs": (7, "BlobProto", True),
        "convolution_param": (106, "ConvolutionParameter", False),
        "inner_product_param": (117, "InnerProductParameter", False),
        "pooling_param": (121, "PoolingParameter", False),
        "power_param": (122, "PowerParameter", False),
        "softmax_param": (125, "SoftmaxParameter", False),
    },
    "BlobShape": {
        "dim": (1, "int64", True),
    },
    "BlobProto": {
        "data": (5, "float", True),
        "shape": (7, "BlobShape", False),
    },
    "ConvolutionParameter": {
        "num_output": (1, "uint32", False),
        "bias_term": (2, "bool", False),
        "pad": (3, "uint32", True),
        "kernel_size": (4, "uint32", True),
        "group": (5, "uint32", False),
        "stride": (6, "uint32", True),
        "pad_h": (9, "uint32", False),
        "pad_w": (10, "uint32", False),
        "kernel_h": (11, "uint32", False),
        "kernel_w": (12, "uint32", False),
        "stride_h": (13, "uint32", False),
        "stride_w": (14, "uint32", False),
    },
    "InnerProductParameter": {
        "num_output": (1, "uint32", False),
        "bias_term": (2, "bool", False),
    },
    "PoolingParameter": {
        "pool": (1, "enum", False),
        "kernel_size": (2, "uint32", False),
        "stride": (3, "uint32", False),
        "pad": (4, "uint32", False),
        "kernel_h": (5, "uint32", False),
        "kernel_w": (6, "uint32", False),
        "stride_h": (7, "uint32", False),
        "stride_w": (8, "uint32", False),
        "pad_h": (9, "uint32", False),
        "pad_w": (10, "uint32", False),
    },
    "PowerParameter": {
        "power": (1, "float", False),
        "scale": (2, "float", False),
        "shift": (3, "float", False),
    },
    "SoftmaxParameter": {
        "axis": (2, "int32", False),
    },
}

POOL_METHODS = {"MAX": 0, "AVE": 1}


# ---- binary -------------------------------------------------------------

def _varint(n):
    if n < 0:
        n += 1 << 64  # negative ints go out as ten-byte two's complement
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def _key(number, wire):
    return _varint((number << 3) | wire)


def _scalar(kind, value):
    """(wire type, payload) for one scalar value."""
    if kind == "string":
        data = value.encode("utf-8")
        return 2, _varint(len(data)) + data
    if kind == "float":
        return 5, struct.pack("<f", value)
    if kind == "bool":
        return 0, _varint(1 if value else 0)
    if kind == "enum":
        return 0, _varint(POOL_METHODS[value] if isinstance(value, str) else value)
    if kind in ("uint32", "int32", "int64"):
        return 0, _varint(int(value))
    raise ValueError(kind)


def encode(message, fields):
    schema = SCHEMA[message]
    out = bytearray()
    for name, value in fields.items():
        number, kind, repeated = schema[name]
        values = list(value) if repeated else [value]
        if kind in SCHEMA:
            for v in values:
                body = encode(kind, v)
                out += _key(number, 2) + _varint(len(body)) + body
        elif repeated and kind == "float":
            # Weights are the bulk of the file: packed, as Caffe declares them.
            body = np.asarray(values, dtype="<f4").tobytes()
            out += _key(number, 2) + _varint(len(body)) + body
        elif repeated and kind in ("int64", "uint32", "int32"):
            body = b"".join(_varint(int(v)) for v in values)
            out += _key(number, 2) + _varint(len(body)) + body
        else:
            for v in values:
                wire, payload = _scalar(kind, v)
                out += _key(number, wire) + payload
    return bytes(out)


# ---- text ---------------------------------------------------------------

def _text_scalar(kind, value):
    if kind == "string":
        return '"%s"' % value.replace("\\", "\\\\").replace('"', '\\"')
    if kind == "float":
        # float32 is what the binary holds; print enough digits to round-trip it.
        return np.format_float_positional(np.float32(value), unique=True, trim="0")
    if kind == "bool":
        return "true" if value else "false"
    if kind == "enum":
        return value
    return str(int(value))


def toText(message, fields, indent=0):
    schema = SCHEMA[message]
    pad = "  " * indent
    lines = []
    for name, value in fields.items():
        _, kind, repeated = schema[name]
        values = list(value) if repeated else [value]
        for v in values:
            if kind in SCHEMA:
                lines.append("%s%s {" % (pad, name))
                lines.extend(toText(kind, v, indent + 1))
                lines.append("%s}" % pad)
            else:
                lines.append("%s%s: %s" % (pad, name, _text_scalar(kind, v)))
    return lines


# ---- the net ------------------------------------------------------------

def blob(array):
    array = np.asarray(array, dtype=np.float32)
    return {"shape": {"dim": list(array.shape)}, "data": array.ravel()}


def writeNet(net, blobs, prototxtPath, caffemodelPath):
    """net: NetParameter dict without blobs; blobs: layer name -> [arrays].

    The prototxt gets the structure only, the caffemodel the structure plus
    each layer's blobs (readers match the two by layer name).
    """
    text = "\n".join(toText("NetParameter", net)) + "\n"
    with open(prototxtPath, "w", encoding="utf-8") as f:
        f.write(text)

    full = dict(net)
    full["layer"] = []
    for layer in net["layer"]:
        layer = dict(layer)
        if layer["name"] in blobs:
            layer["blobs"] = [blob(a) for a in blobs[layer["name"]]]
        full["layer"].append(layer)
    with open(caffemodelPath, "wb") as f:
        f.write(encode("NetParameter", full))
