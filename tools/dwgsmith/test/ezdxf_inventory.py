#!/usr/bin/python3
"""Prints what ezdxf finds in a DXF as JSON: version, model-space counts by type and
by layer, and the audit's unfixed errors. Used by the dwgsmith tests as an
independent reader of the files dwgsmith writes."""
import json
import sys
from collections import Counter

import ezdxf
from ezdxf import recover


def main(path, mode):
    if mode == "recover":
        try:
            doc = ezdxf.readfile(path)
            auditor = doc.audit()
        except Exception:  # a damaged source: what ezdxf's recovery makes of it
            doc, auditor = recover.readfile(path)
    else:
        doc = ezdxf.readfile(path)
        auditor = doc.audit()
    msp = doc.modelspace()
    types = Counter(e.dxftype() for e in msp)
    layers = Counter(e.dxf.get("layer", "0") if e.dxf.is_supported("layer") else "?" for e in msp)
    print(json.dumps({
        "version": doc.dxfversion,
        "types": types,
        "layers": layers,
        "errors": [str(e.message) for e in auditor.errors],
    }, sort_keys=True))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "read")
