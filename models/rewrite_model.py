#!/usr/bin/env python3
"""Rewrites the PP-OCRv4 text-line recognition graph into one that OpenCV 4.6's
DNN module loads and runs.

OpenCV 4.6 fails on the graph as exported in two places:
  * its importer rejects a Shape node over a tensor with dynamic batch and
    width ("dynamic 'zero' shapes are not supported");
  * it maps a Mul or Add of a [1, T, C] tensor by a 1-D constant of C values
    to a Scale layer, which then fails an assertion in forward().

So the input is fixed to 1x3x48xWIDTH, every shape computation is worked out
ahead of time into constants, Constant nodes become initializers, and each
per-channel Mul and Add over a 3-D tensor gets its constant expanded to the
tensor's full shape, which OpenCV runs as an element-wise operation.

Usage: rewrite_model.py IN.onnx OUT.onnx [WIDTH]   (WIDTH: a multiple of 8, 320 by default)
Needs only Debian 12's python3-onnx (1.12, which has no folding of its own)
and python3-numpy.
"""
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper, shape_inference

HEIGHT = 48


def numpy_type(onnx_type):
    # onnx 1.13 moved this; Debian 12 has 1.12, Windows builds a newer one.
    if hasattr(helper, "tensor_dtype_to_np_dtype"):
        return helper.tensor_dtype_to_np_dtype(onnx_type)
    import onnx.mapping
    return onnx.mapping.TENSOR_TYPE_TO_NP_TYPE[onnx_type]


def attrs(node):
    return {a.name: helper.get_attribute_value(a) for a in node.attribute}


def static_shapes(model):
    inferred = shape_inference.infer_shapes(model)
    shapes = {}
    graph = inferred.graph
    for vi in list(graph.value_info) + list(graph.input) + list(graph.output):
        dims = vi.type.tensor_type.shape.dim
        if vi.type.tensor_type.HasField("shape") and all(d.HasField("dim_value") for d in dims):
            shapes[vi.name] = [d.dim_value for d in dims]
    return shapes


def fold(node, values, shapes):
    """The node's output computed from constant inputs, or None."""
    op, a = node.op_type, attrs(node)
    if op == "Shape":
        shape = shapes.get(node.input[0])
        if shape is None and node.input[0] in values:
            shape = list(values[node.input[0]].shape)
        return None if shape is None else np.array(shape, dtype=np.int64)
    if not all(name in values for name in node.input if name):
        return None
    x = [values[name] for name in node.input if name]
    if op == "Cast":
        return x[0].astype(numpy_type(a["to"]))
    if op == "Slice" and len(x) == 1:
        index = [slice(None)] * x[0].ndim
        axes = a.get("axes", list(range(len(a["starts"]))))
        for axis, start, end in zip(axes, a["starts"], a["ends"]):
            index[axis] = slice(start, end)
        return x[0][tuple(index)]
    if op == "Concat":
        return np.concatenate(x, axis=a["axis"])
    if op == "Gather":
        return np.take(x[0], x[1], axis=a.get("axis", 0))
    if op == "Squeeze":
        return np.squeeze(x[0], axis=tuple(a["axes"]))
    if op == "Unsqueeze":
        out = x[0]
        for axis in sorted(a["axes"]):
            out = np.expand_dims(out, axis)
        return out
    return None


def rewrite(model, width):
    graph = model.graph
    dims = graph.input[0].type.tensor_type.shape.dim
    for dim, value in zip(dims, (1, 3, HEIGHT, width)):
        dim.Clear()
        dim.dim_value = value

    # Constant nodes become values known ahead of time.
    values = {}
    nodes = []
    for node in graph.node:
        if node.op_type == "Constant":
            values[node.output[0]] = numpy_helper.to_array(attrs(node)["value"])
        else:
            nodes.append(node)
    for init in graph.initializer:
        values[init.name] = numpy_helper.to_array(init)

    def rebuild():
        del graph.node[:]
        graph.node.extend(nodes)
        del graph.initializer[:]
        used = {name for node in nodes for name in node.input}
        graph.initializer.extend(numpy_helper.from_array(v, k) for k, v in values.items() if k in used)
        del graph.value_info[:]

    # Work out shape computations until nothing more folds: each pass makes
    # more Reshape targets constant, and so more shapes known.
    while True:
        rebuild()
        shapes = static_shapes(model)
        kept, folded = [], 0
        for node in nodes:
            out = fold(node, values, shapes)
            if out is None:
                kept.append(node)
            else:
                values[node.output[0]] = np.asarray(out)
                folded += 1
        nodes = kept
        if not folded:
            break

    # Per-channel Mul and Add over [1, T, C]: a constant of the full shape.
    shapes = static_shapes(model)
    expanded = 0
    for node in nodes:
        if node.op_type not in ("Mul", "Add") or len(node.input) != 2:
            continue
        for i, name in enumerate(node.input):
            other = node.input[1 - i]
            if name in values and other not in values:
                const = values[name]
                shape = shapes.get(other)
                if const.ndim == 1 and const.size > 1 and shape and len(shape) == 3:
                    full = np.ascontiguousarray(np.broadcast_to(const, shape)).astype(const.dtype)
                    new_name = name + ".full." + node.name
                    values[new_name] = full
                    node.input[i] = new_name
                    expanded += 1
    rebuild()
    unfolded = [n.name for n in nodes
                if n.op_type in ("Shape", "Cast") or (n.op_type == "Reshape" and n.input[1] not in values)]
    if unfolded:
        raise SystemExit("shape computations left in the graph: " + ", ".join(unfolded))
    if not expanded:
        raise SystemExit("no per-channel Mul or Add found: not the expected model")
    onnx.checker.check_model(model)
    return model


def main():
    if len(sys.argv) not in (3, 4):
        raise SystemExit("usage: rewrite_model.py IN.onnx OUT.onnx [WIDTH]")
    width = int(sys.argv[3]) if len(sys.argv) == 4 else 320
    if width <= 0 or width % 8:
        raise SystemExit("the width must be a positive multiple of 8")
    model = rewrite(onnx.load(sys.argv[1]), width)
    onnx.save(model, sys.argv[2])


if __name__ == "__main__":
    main()
