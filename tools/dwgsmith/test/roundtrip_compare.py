#!/usr/bin/python3
"""Compares two DXF files as ezdxf reads them: the drawing dwgsmith was given and
the one it wrote (through DWG or DXF). Entities are matched by handle in model
space, paper space and the block definitions (by position where the handle is
gone); for each pair the kind, layer and every number and point ezdxf reads are
compared at the given tolerance, with the vertices, control points, knots,
weights and fit points of the curves and the paths of hatches. Beside the
geometry it compares what issue-prone properties a reader sees: the header's
current dimension style, each dimension's text, each multileader's style, the
gradients of hatches.

usage: roundtrip_compare.py SOURCE.dxf WRITTEN.dxf [--tol 1e-9] [--json]
Prints one line per difference (kind, handle, what, source value, written value)
and a last line "differences=N entities=M"; exit code 0 when none differ."""
import argparse
import json
import math
import sys

import ezdxf
from ezdxf import recover
from ezdxf.math import Vec2, Vec3

# Attributes that are names, flags or bookkeeping rather than geometry; they are
# compared separately or not at all.
SKIP = {"handle", "owner", "layer", "paperspace", "reactors", "xdictionary", "color", "true_color",
        "transparency", "lineweight", "linetype", "ltscale", "invisible", "plotstyle_handle",
        "material_handle", "shadow_mode", "color_name", "unknown1", "unknown2", "unknown3"}


def load(path):
    try:
        return ezdxf.readfile(path)
    except Exception:
        doc, _ = recover.readfile(path)
        return doc


def number_like(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def close(a, b, tol):
    if number_like(a) and number_like(b):
        return abs(float(a) - float(b)) <= tol * max(1.0, abs(float(a)))
    if isinstance(a, (Vec2, Vec3, tuple, list)) and isinstance(b, (Vec2, Vec3, tuple, list)):
        a, b = list(a), list(b)
        return len(a) == len(b) and all(close(x, y, tol) for x, y in zip(a, b))
    return a == b


def flat(v):
    if isinstance(v, (Vec2, Vec3)):
        return [float(c) for c in v]
    if isinstance(v, (list, tuple)):
        return [flat(x) for x in v]
    return v


def geometry_lists(e):
    """The lists of points and numbers an entity holds beside its attributes."""
    t = e.dxftype()
    out = {}
    try:
        if t == "LWPOLYLINE":
            out["points"] = [list(p) for p in e.get_points("xyseb")]
        elif t == "POLYLINE":
            out["vertices"] = [list(v.dxf.location) + [v.dxf.get("bulge", 0.0)] for v in e.vertices]
        elif t == "SPLINE":
            out["control_points"] = [list(p) for p in e.control_points]
            out["knots"] = list(e.knots)
            out["weights"] = list(e.weights)
            out["fit_points"] = [list(p) for p in e.fit_points]
        elif t in ("MESH",):
            out["vertices"] = [list(p) for p in e.vertices]
        elif t == "HATCH" or t == "MPOLYGON":
            paths = []
            for p in e.paths:
                if hasattr(p, "vertices"):
                    paths.append(["polyline", [list(v) for v in p.vertices]])
                else:
                    edges = []
                    for edge in p.edges:
                        d = {k: flat(v) for k, v in vars(edge).items() if not k.startswith("_")}
                        edges.append([type(edge).__name__, d])
                    paths.append(["edges", edges])
            out["paths"] = paths
            out["seeds"] = [list(s) for s in e.seeds] if hasattr(e, "seeds") else []
        elif t == "LEADER":
            out["vertices"] = [list(v) for v in e.vertices]
        elif t == "MLINE":
            out["vertices"] = [list(v.location) for v in e.vertices]
    except Exception as ex:  # a broken entity is a difference of its own
        out["error"] = str(ex)
    return out


def compare_values(a, b, tol):
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(compare_values(x, y, tol) for x, y in zip(a, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(compare_values(a[k], b[k], tol) for k in a)
    return close(a, b, tol)


def entities_of(doc):
    """(place, entity) for every entity of every layout and block, in order."""
    for block in doc.blocks:
        place = block.name
        if block.block_record.is_any_layout:
            place = "*LAYOUT:" + block.name.upper()
        for e in block:
            yield place.upper(), e


def handle_of(e):
    return e.dxf.get("handle", None)


def compare(src_path, out_path, tol):
    src, out = load(src_path), load(out_path)
    diffs = []

    def diff(kind, handle, what, a, b):
        diffs.append({"kind": kind, "handle": handle, "what": what, "source": a, "written": b})

    by_handle = {}
    by_place = {}
    for place, e in entities_of(out):
        h = handle_of(e)
        if h:
            by_handle[h.upper()] = (place, e)
        by_place.setdefault(place, []).append(e)
    with open(src_path, "rb") as f:
        raw = f.read().upper()
    seen_at = {}
    count = 0
    for place, e in entities_of(src):
        # ezdxf makes the arrow blocks of older drawings itself; they are not the file's.
        if not place.startswith("*") and place.encode("utf-8", "replace") not in raw:
            continue
        count += 1
        t = e.dxftype()
        h = (handle_of(e) or "").upper()
        index = seen_at.get(place, 0)
        seen_at[place] = index + 1
        match = by_handle.get(h)
        if match is None or match[1].dxftype() != t:
            row = by_place.get(place, [])
            match = (place, row[index]) if index < len(row) else None
        if match is None:
            diff(t, h, "missing", place, None)
            continue
        o = match[1]
        if o.dxftype() != t:
            diff(t, h, "kind", t, o.dxftype())
            continue
        la, lb = e.dxfattribs().get("layer", "0"), o.dxfattribs().get("layer", "0")
        if la.upper() != lb.upper():
            diff(t, h, "layer", la, lb)
        ea, oa = e.dxfattribs(), o.dxfattribs()
        for k, v in ea.items():
            if k in SKIP or k.endswith("_handle"):
                continue
            if not (number_like(v) or isinstance(v, (Vec2, Vec3, str))):
                continue
            if k not in oa:
                default = e.dxf.get_default(k) if hasattr(e.dxf, "get_default") else None
                if default is not None and close(v, default, tol):
                    continue
                diff(t, h, k, flat(v), None)
            elif isinstance(v, str) and (k == "name" or k.endswith("style")) and isinstance(oa[k], str):
                # Table names are the same names whatever their case.
                if v.upper() != oa[k].upper():
                    diff(t, h, k, v, oa[k])
            elif t == "SPLINE" and k == "flags" and v != oa[k] and (v ^ oa[k]) & ~24 == 0:
                # Planar and linear follow from the points; a DWG record does not hold them.
                diff(t, h, "flags planar/linear", v, oa[k])
            elif not close(v, oa[k], tol):
                diff(t, h, k, flat(v), flat(oa[k]))
        eg, og = geometry_lists(e), geometry_lists(o)
        for k, v in eg.items():
            if not compare_values(v, og.get(k), tol):
                diff(t, h, k, v, og.get(k))
        if t == "MULTILEADER":
            def style_name(d, ent):
                sh = ent.dxf.get("style_handle")
                st = d.entitydb.get(sh) if sh else None
                return st.dxf.get("name") if st is not None else None
            a, b = style_name(src, e), style_name(out, o)
            if a != b:
                diff(t, h, "style", a, b)
        if t == "HATCH":
            ga, gb = e.gradient, o.gradient
            fa = None if ga is None else [ga.name, ga.kind, ga.color1, ga.color2, round(ga.rotation, 9)]
            fb = None if gb is None else [gb.name, gb.kind, gb.color1, gb.color2, round(gb.rotation, 9)]
            if fa != fb:
                diff(t, h, "gradient", str(fa), str(fb))
    # A file whose header names no current style gets ezdxf's own default.
    names_style = b"$DIMSTYLE" in raw
    a = src.header.get("$DIMSTYLE", "Standard")
    b = out.header.get("$DIMSTYLE", "Standard")
    if names_style and a.upper() != b.upper():
        diff("HEADER", "", "$DIMSTYLE", a, b)
    return diffs, count


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("source")
    ap.add_argument("written")
    ap.add_argument("--tol", type=float, default=1e-9)
    ap.add_argument("--json", action="store_true")
    args = ap.parse_args()
    diffs, count = compare(args.source, args.written, args.tol)
    for d in diffs:
        if args.json:
            print(json.dumps(d, default=str))
        else:
            print(f"{d['kind']} {d['handle']} {d['what']}: {str(d['source'])[:200]} -> {str(d['written'])[:200]}")
    print(f"differences={len(diffs)} entities={count}")
    return 0 if not diffs else 1


if __name__ == "__main__":
    sys.exit(main())
