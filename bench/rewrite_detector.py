#!/usr/bin/env python3
"""Rewrites PP-OCRv4's text detection graph into one that OpenCV 4.6's DNN
module loads, for the benchmark that sets it beside the header finder.

OpenCV 4.6 reads Clip only in its opset-6 form, with its bounds as
attributes; the exported graph (opset 11) gives them as constant inputs. So
each Clip gets its constant bounds moved into attributes. The result is no
valid opset-11 graph for onnx's checker, but OpenCV reads the attributes
whatever the opset. Nothing else needs changing: the graph computes no shapes,
and its Resize nodes have constant scales, so any input size runs.

Usage: rewrite_detector.py IN.onnx OUT.onnx   (Debian 12's python3-onnx)
"""
import sys

import onnx
from onnx import helper, numpy_helper


def rewrite(model):
    graph = model.graph
    values = {init.name: numpy_helper.to_array(init) for init in graph.initializer}
    for node in graph.node:
        if node.op_type == "Constant":
            values[node.output[0]] = numpy_helper.to_array(node.attribute[0].t)
    rewritten = 0
    for node in graph.node:
        if node.op_type != "Clip" or len(node.input) == 1:
            continue
        bounds = list(node.input[1:]) + [""] * (3 - len(node.input))
        if any(name and name not in values for name in bounds):
            raise SystemExit("a Clip with bounds computed at run time: " + node.name)
        for attribute, name in zip(("min", "max"), bounds):
            if name:
                node.attribute.append(helper.make_attribute(attribute, float(values[name].reshape(-1)[0])))
        del node.input[1:]
        rewritten += 1
    if not rewritten:
        raise SystemExit("no Clip with bounds as inputs: not the expected model")
    # The bounds' Constant nodes are no longer used.
    used = {name for node in graph.node for name in node.input}
    kept = [n for n in graph.node if n.op_type != "Constant" or n.output[0] in used]
    del graph.node[:]
    graph.node.extend(kept)
    return model


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: rewrite_detector.py IN.onnx OUT.onnx")
    onnx.save(rewrite(onnx.load(sys.argv[1])), sys.argv[2])


if __name__ == "__main__":
    main()
