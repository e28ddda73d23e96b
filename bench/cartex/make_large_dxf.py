#!/usr/bin/env python3
"""Writes a text DXF (R2000) of N entities for the converter's memory and time
measurement, on 16 layers spread over a square of about 10 km. The "mixed" kind
holds lines, light-weight polylines, circles, arcs, points and texts; "linework"
only lines and light-weight polylines.

usage: make_large_dxf.py <output.dxf> [entities, default 1000000] [mixed|linework]
"""
import random
import sys


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    linework = len(sys.argv) > 3 and sys.argv[3] == "linework"
    rnd = random.Random(11)
    layers = ["L%02d" % i for i in range(16)]
    with open(out, "w", newline="\r\n") as f:
        w = f.write
        w("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n9\n$DWGCODEPAGE\n3\nANSI_1252\n0\nENDSEC\n")
        w("0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n%d\n" % len(layers))
        for i, name in enumerate(layers):
            w("0\nLAYER\n2\n%s\n70\n0\n62\n%d\n6\nCONTINUOUS\n" % (name, i % 7 + 1))
        w("0\nENDTAB\n0\nENDSEC\n")
        w("0\nSECTION\n2\nBLOCKS\n0\nENDSEC\n")
        w("0\nSECTION\n2\nENTITIES\n")
        for n in range(count):
            layer = layers[n % len(layers)]
            x = rnd.uniform(0, 10000)
            y = rnd.uniform(0, 10000)
            kind = n % 20
            if linework:
                kind = kind % 12
            if kind < 8:
                w("0\nLINE\n8\n%s\n10\n%.3f\n20\n%.3f\n30\n0.0\n11\n%.3f\n21\n%.3f\n31\n0.0\n"
                  % (layer, x, y, x + rnd.uniform(-20, 20), y + rnd.uniform(-20, 20)))
            elif kind < 12:
                w("0\nLWPOLYLINE\n8\n%s\n90\n5\n70\n0\n" % layer)
                for k in range(5):
                    w("10\n%.3f\n20\n%.3f\n" % (x + k * 3.0, y + rnd.uniform(-5, 5)))
            elif kind < 15:
                w("0\nCIRCLE\n8\n%s\n10\n%.3f\n20\n%.3f\n30\n0.0\n40\n%.3f\n" % (layer, x, y, rnd.uniform(0.5, 10)))
            elif kind < 17:
                w("0\nARC\n8\n%s\n10\n%.3f\n20\n%.3f\n30\n0.0\n40\n%.3f\n50\n%.1f\n51\n%.1f\n"
                  % (layer, x, y, rnd.uniform(0.5, 10), rnd.uniform(0, 360), rnd.uniform(0, 360)))
            elif kind < 18:
                w("0\nPOINT\n8\n%s\n10\n%.3f\n20\n%.3f\n30\n%.3f\n" % (layer, x, y, rnd.uniform(0, 100)))
            else:
                w("0\nTEXT\n8\n%s\n10\n%.3f\n20\n%.3f\n30\n0.0\n40\n2.5\n1\nP%d\n" % (layer, x, y, n))
        w("0\nENDSEC\n0\nEOF\n")


if __name__ == "__main__":
    main()
