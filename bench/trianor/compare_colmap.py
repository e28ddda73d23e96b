#!/usr/bin/python3
"""trianor against COLMAP (the Debian colmap package, CPU only) on one rendered
synthetic block with known poses: wall time, registered images, mean
reprojection error and camera-centre error against the truth after a
similarity fit.

    compare_colmap.py <build dir> <work dir> [--images N] [--threads T] [--calibrated]

With --calibrated trianor is given the camera as a calibration file (the focal
length and the principal point COLMAP starts from) instead of a starting focal
length: without ground control it then holds f and the principal point.
"""
import argparse
import json
import math
import os
import resource
import shutil
import subprocess
import sys
import time

import numpy as np


CPU_SECONDS = {}


def run(args, log, program=None):
    """Wall seconds of one program run; its CPU seconds (user + system) are
    added to CPU_SECONDS[program]."""
    start = time.monotonic()
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(log, "a") as out:
        subprocess.run(args, stdout=out, stderr=subprocess.STDOUT, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if program:
        CPU_SECONDS[program] = CPU_SECONDS.get(program, 0.0) + (after.ru_utime - before.ru_utime) + (
            after.ru_stime - before.ru_stime)
    return time.monotonic() - start


def read_images_txt(path):
    """Camera centres by image name from a COLMAP text model."""
    centres = {}
    with open(path) as f:
        lines = [l for l in f if not l.startswith("#")]
    for line in lines[0::2]:
        v = line.split()
        if len(v) < 10:
            continue
        qw, qx, qy, qz, tx, ty, tz = map(float, v[1:8])
        r = np.array([
            [1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy - qz * qw), 2 * (qx * qz + qy * qw)],
            [2 * (qx * qy + qz * qw), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz - qx * qw)],
            [2 * (qx * qz - qy * qw), 2 * (qy * qz + qx * qw), 1 - 2 * (qx * qx + qy * qy)]])
        centres[os.path.splitext(v[9])[0]] = -r.T @ np.array([tx, ty, tz])
    return centres


def mean_reprojection_error(sparse):
    """Mean of the per-point errors of points3D.txt (pixels)."""
    errors = []
    with open(os.path.join(sparse, "points3D.txt")) as f:
        for line in f:
            if not line.startswith("#"):
                v = line.split()
                if len(v) > 7:
                    errors.append(float(v[7]))
    return sum(errors) / len(errors) if errors else float("nan")


def trianor_lens(path):
    """f, cx, cy, k1, k2 of the first camera of trianor's calibration.txt."""
    values = {}
    with open(path) as f:
        for line in f:
            v = line.split()
            if len(v) >= 2 and v[0] in ("f", "cx", "cy", "k1", "k2") and v[0] not in values:
                values[v[0]] = float(v[1])
    return [values.get(k, float("nan")) for k in ("f", "cx", "cy", "k1", "k2")]


def colmap_lens(text):
    """fx, cx, cy, k1, k2 of the first OPENCV camera of a COLMAP text model."""
    with open(os.path.join(text, "cameras.txt")) as f:
        for line in f:
            v = line.split()
            if not line.startswith("#") and len(v) >= 10 and v[1] == "OPENCV":
                return [float(v[4]), float(v[6]), float(v[7]), float(v[8]), float(v[9])]
    return [float("nan")] * 5


def centre_error(centres, truth):
    """RMS and largest distance to the truth after the best similarity (Umeyama)."""
    names = sorted(set(centres) & set(truth))
    if len(names) < 3:
        return float("nan"), float("nan")
    a = np.array([centres[n] for n in names]).T
    b = np.array([truth[n] for n in names]).T
    ma, mb = a.mean(1, keepdims=True), b.mean(1, keepdims=True)
    ca, cb = a - ma, b - mb
    u, s, vt = np.linalg.svd(cb @ ca.T / a.shape[1])
    d = np.diag([1, 1, np.sign(np.linalg.det(u @ vt))])
    rot = u @ d @ vt
    scale = np.trace(np.diag(s) @ d) / (ca ** 2).sum(0).mean()
    mapped = scale * rot @ ca + mb
    dist = np.sqrt(((mapped - b) ** 2).sum(0))
    return math.sqrt((dist ** 2).mean()), dist.max()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build")
    p.add_argument("work")
    p.add_argument("--images", type=int, default=30)
    p.add_argument("--threads", type=int, default=4)
    p.add_argument("--calibrated", action="store_true")
    a = p.parse_args()
    build, work = os.path.abspath(a.build), os.path.abspath(a.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    log = os.path.join(work, "log.txt")
    block = os.path.join(work, "block")
    run([os.path.join(build, "tests", "make_synthetic_project"), block, "--images", str(a.images),
         "--size", "800x600"], log)
    with open(os.path.join(block, "block.json")) as f:
        truth_block = json.load(f)
    truth = {im["label"]: np.array(im["center"]) for im in truth_block["images"]}
    cam = truth_block["cameras"][0]
    images = os.path.join(block, "images")
    rows = []

    out = os.path.join(work, "trianor")
    if a.calibrated:
        camera_file = os.path.join(work, "camera.bcc")
        with open(camera_file, "w") as f:
            f.write("camera name  %s\nw  %d\nh  %d\nps  %g\nc  %.6f\nppx  %g\nppy  %g\n" % (
                cam["name"], cam["widthPx"], cam["heightPx"], cam["pixelSizeMm"],
                cam["fxPx"] * cam["pixelSizeMm"], cam["widthPx"] / 2, cam["heightPx"] / 2))
        camera_args = ["--camera", camera_file]
    else:
        camera_args = ["--focal-px", str(cam["fxPx"])]
    seconds = run([os.path.join(build, "bin", "trianor"), "--images", images, "--out", out,
                   *camera_args, "--threads", str(a.threads)], log, "trianor")
    centres = read_images_txt(os.path.join(out, "colmap", "images.txt"))
    # trianor's points3D.txt carries no per-point error: the RMS of its last stage.
    with open(os.path.join(out, "summary.json")) as f:
        stages = json.load(f).get("stages", [])
    rms = stages[-1]["rms_px"] if stages else float("nan")
    # Iterations and convergence of each adjustment stage, for the table's foot.
    stage_text = ", ".join("%d%s" % (st["iterations"], "" if st["converged"] else " (not converged)")
                           for st in stages)
    rows.append(("trianor", seconds, len(centres), rms,
                 *centre_error(centres, truth)))
    # The lens beside the truth: on one free strip the focal length and the
    # radial terms trade against the strip's curvature.
    lenses = [("truth", [cam["fxPx"], cam["cxPx"], cam["cyPx"], cam["distortion"]["k1"], cam["distortion"]["k2"]]),
              ("trianor", trianor_lens(os.path.join(out, "calibration.txt")))]

    colmap = shutil.which("colmap")
    if colmap:
        db = os.path.join(work, "colmap.db")
        sparse = os.path.join(work, "colmap_sparse")
        os.makedirs(sparse)
        params = "%g,%g,%g,%g,0,0,0,0" % (cam["fxPx"], cam["fyPx"], cam["widthPx"] / 2, cam["heightPx"] / 2)
        seconds = run([colmap, "feature_extractor", "--database_path", db, "--image_path", images,
                       "--ImageReader.single_camera", "1", "--ImageReader.camera_model", "OPENCV",
                       "--ImageReader.camera_params", params, "--SiftExtraction.use_gpu", "0",
                       "--SiftExtraction.num_threads", str(a.threads)], log, "colmap")
        seconds += run([colmap, "exhaustive_matcher", "--database_path", db, "--SiftMatching.use_gpu", "0",
                        "--SiftMatching.num_threads", str(a.threads)], log, "colmap")
        seconds += run([colmap, "mapper", "--database_path", db, "--image_path", images, "--output_path", sparse,
                        "--Mapper.num_threads", str(a.threads)], log, "colmap")
        models = sorted(os.listdir(sparse))
        best = None
        for m in models:
            text = os.path.join(work, "colmap_txt_" + m)
            os.makedirs(text)
            run([colmap, "model_converter", "--input_path", os.path.join(sparse, m), "--output_path", text,
                 "--output_type", "TXT"], log)
            c = read_images_txt(os.path.join(text, "images.txt"))
            if best is None or len(c) > len(best[0]):
                best = (c, text)
        if best:
            rows.append(("colmap", seconds, len(best[0]), mean_reprojection_error(best[1]),
                         *centre_error(best[0], truth)))
            lenses.append(("colmap", colmap_lens(best[1])))
        else:
            rows.append(("colmap", seconds, 0, float("nan"), float("nan"), float("nan")))
    else:
        print("colmap not found: only trianor measured", file=sys.stderr)

    print("%d synthetic images, %d threads" % (a.images, a.threads))
    print("%-8s %9s %8s %10s %12s %14s %14s" % ("program", "wall [s]", "cpu [s]", "registered", "reproj [px]",
                                                  "centre rms [m]", "centre max [m]"))
    for r in rows:
        print("%-8s %9.1f %8.1f %10d %12.3f %14.4f %14.4f" % (r[0], r[1], CPU_SECONDS.get(r[0], float("nan")),
                                                             *r[2:]))
    print("trianor adjustment stages, iterations: " + (stage_text or "none"))
    print("%-8s %9s %9s %9s %10s %10s" % ("lens", "f [px]", "cx [px]", "cy [px]", "k1", "k2"))
    for name, v in lenses:
        print("%-8s %9.2f %9.2f %9.2f %10.5f %10.5f" % (name, *v))


if __name__ == "__main__":
    main()
