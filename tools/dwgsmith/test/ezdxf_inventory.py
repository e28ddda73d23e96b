#!/usr/bin/python3
"""Prints, for each DXF named on the command line, one JSON line with what ezdxf
finds in it: the version, whether the header names one, the model-space counts by
type and by layer, the layers' colours, the audit's unfixed errors, and for the curves, dimensions,
hatches, leaders, multilines, tolerances, lights, images, wipeouts, ACIS bodies and tables of model space and
the viewports of the paper spaces a short account of their geometry
by handle, and the OBJECTS section's records by type. The dwgsmith tests use ezdxf as
an independent reader of the files dwgsmith writes."""
import gc
import hashlib
import json
import re
import sys
from collections import Counter

import ezdxf


def sat_lines(sat):
    """The body's record lines: some writers end the text with its end-marker line,
    others leave it out, and a body without data is one empty line or none. (In
    binary files ezdxf takes the caret that a ciphered "A" becomes for an escape,
    so "End-of-ACIS-data" can read as "End-of-AIS-data".)"""
    return len([line for line in sat if line and not line.startswith("End-of-")])


def point(p):
    return [round(float(c), 6) for c in p]


def shape(e):
    """What a reader must have kept of one entity; None for the kinds not looked at."""
    t = e.dxftype()
    if t == "SPLINE":
        return [e.dxf.degree, [point(p) for p in e.control_points], [point(p) for p in e.fit_points],
                [round(k, 6) for k in e.knots]]
    if t in ("DIMENSION", "ARC_DIMENSION", "LARGE_RADIAL_DIMENSION"):
        # The style is left out: an R12 dimension that names none is given "Standard".
        return [e.dxf.get("dimtype", 0) & 15, point(e.dxf.get("defpoint", (0, 0, 0))), e.dxf.get("geometry", ""),
                point(e.dxf.get("text_midpoint", (0, 0, 0)))]
    if t == "HATCH":
        paths = []
        for path in e.paths:
            if hasattr(path, "vertices"):
                paths.append(["polyline", [point(v) for v in path.vertices]])
            else:
                paths.append(["edges", [type(edge).__name__ for edge in path.edges]])
        g = e.gradient
        gradient = [g.kind, g.name, g.color1, g.color2, g.aci1, g.aci2, round(g.rotation, 6)] if g else None
        return [e.dxf.pattern_name, e.dxf.solid_fill, paths, gradient]
    if t == "LEADER":
        return [point(v) for v in e.vertices]
    if t == "MLINE":
        return [point(v.location) for v in e.vertices]
    if t == "VIEWPORT":
        return [point(e.dxf.center), round(e.dxf.width, 6), round(e.dxf.height, 6), e.dxf.get("status", 0),
                e.dxf.get("id", 0), point(e.dxf.get("view_center_point", (0, 0))), round(e.dxf.get("view_height", 0), 6)]
    if t == "TOLERANCE":
        return [point(e.dxf.insert), e.dxf.get("content", ""), point(e.dxf.get("x_axis_direction", (1, 0, 0)))]
    if t == "LIGHT":
        return [e.dxf.get("name", ""), e.dxf.get("type", 0), point(e.dxf.get("location", (0, 0, 0))),
                point(e.dxf.get("target", (0, 0, 0))), round(e.dxf.get("intensity", 0), 6),
                round(e.dxf.get("hotspot_angle", 0), 6), round(e.dxf.get("falloff_angle", 0), 6)]
    if t in ("IMAGE", "WIPEOUT"):
        return [point(e.dxf.insert), point(e.dxf.u_pixel), point(e.dxf.v_pixel), point(e.dxf.image_size),
                [point(v) for v in e.boundary_path], e.dxf.get("flags", 0)]
    if t in ("3DSOLID", "REGION", "BODY"):
        return [sat_lines(e.sat), e.sat[:1]]
    if t == "MULTILEADER":
        c = e.context
        return [[[[point(v) for v in line.vertices] for line in leader.lines] for leader in c.leaders],
                c.mtext.default_content if c.mtext else None, point(c.base_point), round(c.scale, 6),
                c.block.block_record_handle if c.block else None]
    if t == "MESH":
        return [[point(v) for v in e.vertices], [list(f) for f in e.faces], [list(edge) for edge in e.edges]]
    if t == "ACAD_TABLE":
        # ezdxf keeps the table as tags: its block, frame, grid and each cell's text.
        ref = e.xtags.get_subclass("AcDbBlockReference")
        tab = e.xtags.get_subclass("AcDbTable")
        cells, grid = [], {91: None, 92: None, 141: [], 142: []}
        for tag in tab:
            if tag.code == 171:
                cells.append("")
            elif tag.code in (1, 2) and cells:
                cells[-1] += tag.value
            elif tag.code in (91, 92) and not cells:
                grid[tag.code] = tag.value
            elif tag.code in (141, 142):
                grid[tag.code].append(round(float(tag.value), 6))
        name = [tag.value for tag in ref if tag.code == 2]
        insert = [point(tag.value) for tag in ref if tag.code == 10]
        return [name, insert, grid[91], grid[92], grid[141], grid[142], cells]
    if t in ("PDFUNDERLAY", "DWFUNDERLAY", "DGNUNDERLAY"):
        return [point(e.dxf.insert), round(e.dxf.scale_x, 6), round(e.dxf.rotation, 6), e.dxf.flags,
                [point(v) for v in e.boundary_path]]
    if t in ("SURFACE", "PLANESURFACE", "NURBSURFACE", "EXTRUDEDSURFACE", "REVOLVEDSURFACE", "SWEPTSURFACE",
             "LOFTEDSURFACE"):
        # ezdxf 0.18 keeps the plane and NURBS surfaces as tags.
        return [sat_lines(e.sat), e.dxf.get("u_count", 0), e.dxf.get("v_count", 0)] if hasattr(e, "sat") else t
    if t == "SHAPE":
        return [e.dxf.get("name", ""), point(e.dxf.insert), round(e.dxf.size, 6), round(e.dxf.get("rotation", 0), 6)]
    if t == "ACAD_PROXY_ENTITY":
        return [len(e.proxy_graphic or b"")]
    return None


def unescaped(name):
    """A name with its \\U+XXXX escapes as the characters: ezdxf 0.18 keeps them in
    the names of files older than 2007."""
    return re.sub(r"\\U\+([0-9A-Fa-f]{4})", lambda m: chr(int(m.group(1), 16)), name)


def file_version(path):
    with open(path, "rb") as f:
        m = re.search(rb"\$ACADVER\s*\n\s*1\s*\n\s*(AC\d+)", f.read(4096))
    return m.group(1).decode() if m else ""


def written_type(e):
    """The type a model-space entity has in a file written from R2000 on: a plain 2D
    polyline (at most closed and linetype-generated, not smoothed, of plain vertices)
    is a lightweight one there."""
    t = e.dxftype()
    if t == "POLYLINE" and e.get_mode() == "AcDb2dPolyline" and (e.dxf.get("flags", 0) & ~(1 | 128)) == 0 \
            and e.dxf.get("smooth_type", 0) == 0 and all(v.dxf.get("flags", 0) == 0 for v in e.vertices):
        return "LWPOLYLINE"
    return t


def shapes(doc):
    out = {}
    # The paper-space viewports are looked at beside the model space.
    viewports = [e for layout in doc.layouts if layout.is_any_paperspace for e in layout if e.dxftype() == "VIEWPORT"]
    for e in list(doc.modelspace()) + viewports:
        try:
            s = shape(e)
        except Exception as error:  # an entity ezdxf cannot describe: said so
            s = "%s: %s" % (type(error).__name__, error)
        if s is not None:
            out[e.dxf.handle] = s
    return out


def inventory(path):
    try:
        doc = ezdxf.readfile(path)
        # Before the audit mends anything; a name of undecodable bytes as the reader's
        # replacement characters.
        objects = Counter(o.dxftype().encode("utf-8", "surrogateescape").decode("utf-8", "replace")
                          for o in doc.objects)
        auditor = doc.audit()
        msp = doc.modelspace()
        return {
            "ok": True,
            "version": doc.dxfversion,
            "has_version": b"$ACADVER" in open(path, "rb").read(),
            # The version the text file names, which ezdxf raises from R13 and R14.
            "file_version": file_version(path),
            "types": Counter(e.dxftype() for e in msp),
            "types_from_r2000": Counter(written_type(e) for e in msp),
            "layers": Counter(e.dxf.get("layer", "0") if e.dxf.is_supported("layer") else "?" for e in msp),
            "layer_colors": {unescaped(layer.dxf.name): layer.dxf.get("color", 7) for layer in doc.layers},
            "errors": [str(e.message) for e in auditor.errors],
            "shapes": shapes(doc),
            "objects": objects,
        }
    except Exception as error:  # ezdxf cannot read it: said so, not raised
        return {"ok": False, "error": "%s: %s" % (type(error).__name__, error)}


# Each document is let go before the next is read, so the collector walks only
# one at a time, never the interpreter's own objects; files of the same bytes
# are described once.
gc.freeze()
gc.disable()
by_bytes = {}
for name in sys.argv[1:]:
    try:
        with open(name, "rb") as f:
            key = hashlib.sha256(f.read()).digest()
    except OSError:  # described by the reading below, which says why
        key = name
    if key not in by_bytes:
        by_bytes[key] = inventory(name)
        gc.collect()
    print(json.dumps(dict(by_bytes[key], file=name), sort_keys=True), flush=True)
