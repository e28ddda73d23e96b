#!/usr/bin/python3
"""Prints, for each DXF named on the command line, one JSON line with what ezdxf
finds in it: the version, whether the header names one, the model-space counts by
type and by layer, and the audit's unfixed errors. The dwgsmith tests use ezdxf as
an independent reader of the files dwgsmith writes."""
import json
import sys
from collections import Counter

import ezdxf


def inventory(path):
    try:
        doc = ezdxf.readfile(path)
        auditor = doc.audit()
        msp = doc.modelspace()
        return {
            "ok": True,
            "version": doc.dxfversion,
            "has_version": b"$ACADVER" in open(path, "rb").read(),
            "types": Counter(e.dxftype() for e in msp),
            "layers": Counter(e.dxf.get("layer", "0") if e.dxf.is_supported("layer") else "?" for e in msp),
            "errors": [str(e.message) for e in auditor.errors],
        }
    except Exception as error:  # ezdxf cannot read it: said so, not raised
        return {"ok": False, "error": "%s: %s" % (type(error).__name__, error)}


for name in sys.argv[1:]:
    print(json.dumps(dict(inventory(name), file=name), sort_keys=True), flush=True)
