#!/usr/bin/python3
"""trianor against COLMAP (the Debian colmap package, CPU only) on one rendered
synthetic block with known poses: wall time, registered images, mean
reprojection error and camera-centre error against the truth after a
similarity fit.

    compare_colmap.py <build dir> <work dir> [--images N] [--threads T] [--seed S] [--calibrated]

With --calibrated trianor is given the camera as a calibration file (the focal
length and the principal point COLMAP starts from) instead of a starting focal
length: without ground control it then holds f and the principal point.

Below the tables each program's tie observations are measured against the true
cameras: every track is triangulated with the rendered poses and lens, and the
residuals are summarised (RMS, median, mean, mean radial part) over the whole
image and by keypoint scale. A position convention or a systematic detector
error shows there as a mean or a radial pattern; noise alone only as RMS. The
tracks' lengths and the observations they miss (the true point falls in an
image where its track has none) show how completely each program ties the
strip's images together.
"""
import argparse
import json
import math
import os
import resource
import shutil
import sqlite3
import struct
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


def read_observations(text):
    """(point id, image name, keypoint index, x, y) of every observation of a
    COLMAP text model that belongs to a point."""
    out = []
    with open(os.path.join(text, "images.txt")) as f:
        lines = [l for l in f if not l.startswith("#")]
    for head, points in zip(lines[0::2], lines[1::2]):
        v = head.split()
        if len(v) < 10:
            continue
        name = os.path.splitext(v[9])[0]
        w = points.split()
        for k in range(0, len(w) - 2, 3):
            if int(w[k + 2]) >= 0:
                out.append((int(w[k + 2]), name, k // 3, float(w[k]), float(w[k + 1])))
    return out


class TrueCameras:
    """The rendered block's poses and lens (pixels, corner origin; rotation
    camera to world, camera x right, y up, looking along -z)."""

    def __init__(self, block):
        cam = block["cameras"][0]
        d = cam["distortion"]
        self.f, self.cx, self.cy = cam["fxPx"], cam["cxPx"], cam["cyPx"]
        self.k = (d["k1"], d["k2"], d["p1"], d["p2"])
        origin = np.array(block["images"][0]["center"])
        self.pose = {im["label"]: (np.array(im["center"]) - origin, np.array(im["rotation"]))
                     for im in block["images"]}

    def distort(self, x, y):
        k1, k2, p1, p2 = self.k
        r2 = x * x + y * y
        h = 1 + r2 * (k1 + r2 * k2)
        return (x * h + 2 * p1 * x * y + p2 * (r2 + 2 * x * x), y * h + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y)

    def project(self, X, C, R):
        q = np.einsum("nji,nj->ni", R, X - C)
        xd, yd = self.distort(q[:, 0] / -q[:, 2], -q[:, 1] / -q[:, 2])
        return np.stack([self.cx + self.f * xd, self.cy + self.f * yd], 1)

    def rays(self, uv, R):
        xd, yd = (uv[:, 0] - self.cx) / self.f, (uv[:, 1] - self.cy) / self.f
        x, y = xd.copy(), yd.copy()
        for _ in range(30):
            dx, dy = self.distort(x, y)
            x, y = x + xd - dx, y + yd - dy
        d = np.einsum("nij,nj->ni", R, np.stack([x, -y, -np.ones_like(x)], 1))
        return d / np.linalg.norm(d, axis=1, keepdims=True)


def truth_residuals(truth, observations):
    """Residuals (observed - projected, pixels) of the observations against
    tracks triangulated with the true cameras, the observed pixels, the track
    index of each observation and the tracks' points."""
    pid = np.array([o[0] for o in observations])
    uv = np.array([(o[3], o[4]) for o in observations])
    C = np.array([truth.pose[o[1]][0] for o in observations])
    R = np.array([truth.pose[o[1]][1] for o in observations])
    _, track = np.unique(pid, return_inverse=True)
    n = track.max() + 1
    eye = np.eye(3)[None]
    d = truth.rays(uv, R)
    P = eye - d[:, :, None] * d[:, None, :]
    A, b = np.zeros((n, 3, 3)), np.zeros((n, 3))
    np.add.at(A, track, P)
    np.add.at(b, track, np.einsum("nij,nj->ni", P, C))
    X = np.linalg.solve(A + 1e-9 * eye, b)
    for _ in range(6):
        p0 = truth.project(X[track], C, R)
        J = np.zeros((len(uv), 2, 3))
        for a in range(3):
            step = np.zeros(3)
            step[a] = 1e-4
            J[:, :, a] = (truth.project(X[track] + step, C, R) - p0) / 1e-4
        N, g = np.zeros((n, 3, 3)), np.zeros((n, 3))
        np.add.at(N, track, np.einsum("nki,nkj->nij", J, J))
        np.add.at(g, track, np.einsum("nki,nk->ni", J, uv - p0))
        X = X + np.linalg.solve(N + 1e-9 * eye, g)
    return uv - truth.project(X[track], C, R), uv, track, X


def missed_observations(truth, observations, track, X, width, height):
    """Observations a complete track would have: a point of two or more
    observations that falls (8 px inside) in an image where it has none. Also
    how many of those have another track's observation within 0.5 px, the
    same ground point carried by two tracks."""
    seen = {}
    cells = {}
    for k, o in enumerate(observations):
        seen.setdefault(track[k], set()).add(o[1])
        cells.setdefault(o[1], {}).setdefault((int(o[3]), int(o[4])), []).append((o[3], o[4]))
    missed = split = 0
    for name, (C, R) in truth.pose.items():
        p = truth.project(X, np.repeat(C[None], len(X), 0), np.repeat(R[None], len(X), 0))
        inside = (p[:, 0] > 8) & (p[:, 0] < width - 8) & (p[:, 1] > 8) & (p[:, 1] < height - 8)
        grid = cells.get(name, {})
        for t in np.nonzero(inside)[0]:
            if len(seen[t]) < 2 or name in seen[t]:
                continue
            missed += 1
            u, v = p[t]
            if any(math.hypot(a - u, b - v) < 0.5 for du in (-1, 0, 1) for dv in (-1, 0, 1)
                   for a, b in grid.get((int(u) + du, int(v) + dv), [])):
                split += 1
    return missed, split


def trianor_sizes(features, observations):
    """Keypoint sizes of trianor's observations from its feature cache."""
    cache = {}
    for name in os.listdir(features):
        if name.endswith(".sift"):
            with open(os.path.join(features, name), "rb") as f:
                raw = f.read()
            count = struct.unpack_from("<I", raw, 36)[0]
            if len(raw) >= 40 + 12 * count:
                kp = np.frombuffer(raw, dtype="<f4", count=3 * count, offset=40).reshape(count, 3)
                cache[name[:-5]] = {(round(float(x) * 1000), round(float(y) * 1000)): float(s) for x, y, s in kp}
    # The text model writes the positions to a thousandth of a pixel.
    sizes = []
    for o in observations:
        kp = cache.get(o[1], {})
        sizes.append(kp.get((round(o[3] * 1000), round(o[4] * 1000)), float("nan")))
    return np.array(sizes)


def colmap_sizes(db, observations):
    """Keypoint scales (square root of the affine shape's determinant) of
    COLMAP's observations from its database."""
    con = sqlite3.connect(db)
    names = {i: os.path.splitext(n)[0] for i, n in con.execute("select image_id, name from images")}
    shapes = {}
    for image, rows, cols, data in con.execute("select image_id, rows, cols, data from keypoints"):
        shapes[names[image]] = np.frombuffer(data, dtype=np.float32).reshape(rows, cols)
    con.close()
    sizes = []
    for o in observations:
        kp = shapes[o[1]][o[2]]
        sizes.append(math.sqrt(abs(kp[2] * kp[5] - kp[3] * kp[4])) if len(kp) == 6 else float(kp[2]))
    return np.array(sizes)


def print_truth_residuals(program, truth, observations, sizes, width, height):
    r, uv, track, X = truth_residuals(truth, observations)
    tracks = len(X)
    e = np.hypot(r[:, 0], r[:, 1])
    radial = uv - np.array([truth.cx, truth.cy])
    radius = np.hypot(radial[:, 0], radial[:, 1])
    along = (r * radial).sum(1) / np.maximum(radius, 1e-9)
    print("%s against the true cameras: %d observations on %d tracks, rms %.4f px, median %.4f px, "
          "mean (%+.4f, %+.4f) px" % (program, len(e), tracks, math.sqrt((e ** 2).mean()), np.median(e),
                                      r[:, 0].mean(), r[:, 1].mean()))
    lengths = np.bincount(np.bincount(track))
    missed, split = missed_observations(truth, observations, track, X, width, height)
    print("  tracks by length %s; %d observations missed where the true point falls in an image, %d of them "
          "with another track's observation within 0.5 px" % (
              ", ".join("%d: %d" % (n, c) for n, c in enumerate(lengths) if c), missed, split))
    print("  by distance from the principal point [px]: n, mean radial residual, rms")
    for lo in range(0, 500, 100):
        m = (radius >= lo) & (radius < lo + 100)
        if m.sum() > 20:
            print("    %3d-%3d %7d %+.4f %.4f" % (lo, lo + 100, m.sum(), along[m].mean(), math.sqrt((e[m] ** 2).mean())))
    known = np.isfinite(sizes)
    if known.sum() < 20:
        return
    print("  by keypoint scale (fifths of %d with a known scale): n, mean (dx, dy), median, rms" % known.sum())
    edges = np.quantile(sizes[known], np.linspace(0, 1, 6))
    for lo, hi in zip(edges[:-1], edges[1:]):
        m = known & (sizes >= lo) & (sizes <= hi)
        print("    %7.2f-%7.2f %7d (%+.4f, %+.4f) %.4f %.4f" % (lo, hi, m.sum(), r[m, 0].mean(), r[m, 1].mean(),
                                                            np.median(e[m]), math.sqrt((e[m] ** 2).mean())))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build")
    p.add_argument("work")
    p.add_argument("--images", type=int, default=30)
    p.add_argument("--threads", type=int, default=4)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--calibrated", action="store_true")
    a = p.parse_args()
    build, work = os.path.abspath(a.build), os.path.abspath(a.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    log = os.path.join(work, "log.txt")
    block = os.path.join(work, "block")
    run([os.path.join(build, "tests", "make_synthetic_project"), block, "--images", str(a.images),
         "--size", "800x600", "--seed", str(a.seed)], log)
    with open(os.path.join(block, "block.json")) as f:
        truth_block = json.load(f)
    truth = {im["label"]: np.array(im["center"]) for im in truth_block["images"]}
    cam = truth_block["cameras"][0]
    images = os.path.join(block, "images")
    rows = []
    diagnostics = []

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
    observations = read_observations(os.path.join(out, "colmap"))
    diagnostics.append(("trianor", observations,
                        trianor_sizes(os.path.join(out, "cache", "features"), observations)))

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
            observations = read_observations(best[1])
            diagnostics.append(("colmap", observations, colmap_sizes(db, observations)))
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
    truth_cameras = TrueCameras(truth_block)
    for program, observations, sizes in diagnostics:
        if observations:
            print_truth_residuals(program, truth_cameras, observations, sizes, cam["widthPx"], cam["heightPx"])


if __name__ == "__main__":
    main()
