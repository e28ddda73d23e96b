#!/usr/bin/python3
"""Writes, through ezdxf, an R2018 text DXF of N model-space entities in the
proportions of a survey map: lines, light-weight polylines (kerbs, contours),
circles, arcs, points and their height texts, on 16 layers over about 10 km.
The file is made by another program than ours, with the handles, owners and
subclass markers a CAD program writes, so that dwgsmith reads what it meets.

usage: make_survey_dxf.py <output.dxf> [entities, default 1020000]
Needs Debian's python3-ezdxf (run with /usr/bin/python3).
"""
import random
import sys

import ezdxf


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1_020_000
    rnd = random.Random(51)
    doc = ezdxf.new("R2018")
    layers = ["S%02d" % i for i in range(16)]
    for i, name in enumerate(layers):
        doc.layers.add(name, color=i % 7 + 1)
    msp = doc.modelspace()
    for n in range(count):
        attribs = {"layer": layers[n % len(layers)]}
        x = rnd.uniform(0, 10000)
        y = rnd.uniform(0, 10000)
        kind = n % 20
        if kind < 8:
            msp.add_line((x, y, 0), (x + rnd.uniform(-20, 20), y + rnd.uniform(-20, 20), 0), dxfattribs=attribs)
        elif kind < 12:
            vertices = [(x + k * 3.0, y + rnd.uniform(-5, 5)) for k in range(rnd.randint(3, 12))]
            msp.add_lwpolyline(vertices, dxfattribs=attribs)
        elif kind < 15:
            msp.add_circle((x, y), rnd.uniform(0.5, 10), dxfattribs=attribs)
        elif kind < 17:
            msp.add_arc((x, y), rnd.uniform(0.5, 10), rnd.uniform(0, 360), rnd.uniform(0, 360), dxfattribs=attribs)
        elif kind < 18:
            msp.add_point((x, y, rnd.uniform(0, 100)), dxfattribs=attribs)
        else:
            attribs["height"] = 2.5
            msp.add_text("%.2f" % rnd.uniform(0, 100), dxfattribs=attribs).set_placement((x, y))
    doc.saveas(out)


if __name__ == "__main__":
    main()
