#!/usr/bin/python3
"""trianor beside COLMAP 3.8 (the Debian colmap package, CPU only) on a real
block of photographs with EXIF GPS, by default the 26 images of
../shared/data/photos/seneca_aerial: wall and CPU time, peak memory, images
oriented, mean reprojection error and the camera centres' distance from the
GPS positions (RMS in 3D, metres, after a similarity fit for both programs;
for trianor also as it placed them, since it adjusts on the GPS itself).

    beside_colmap.py <build dir> [--images DIR] [--threads T] [--runs N] [--colmap-runs M]

The runs alternate (trianor, COLMAP, trianor, ...) so that both see the same
load of a shared machine; each starts from an empty output folder. The last
lines give the medians and the ratio of trianor's wall and CPU time to
COLMAP's. COLMAP takes about 9 GB on that block: check the free memory first.

COLMAP: feature_extractor (SIMPLE_RADIAL, one camera), exhaustive_matcher and
mapper, all with T threads and no GPU, its other settings the defaults.

Measured on the 15-core build host, other work running (load 6-15), 4
threads, seneca_aerial, with the detector tiles shared among the feature
workers (the feature stage keeps the 4 cores busy to its end):
  trianor: median of 3 runs 41.5 s wall, 133 s CPU, 1,799 MB peak; 24 of 26
           oriented, 0.443 px, centres 1.22 m from the GPS (also after a
           similarity); the feature stage 21.6 s, matching 8.5 s, then about
           9 s at 1.1-1.3 cores (the adjustments: their solver runs on one
           thread)
  COLMAP:  211 s wall (172 s in a quieter hour), 768 s CPU, 8,886 MB peak;
           21 of 26 oriented, 0.496 px, centres 1.51 m from the GPS after a
           similarity
  trianor / COLMAP: wall 0.196, CPU 0.174, peak 0.202
Later (load 4-10), with the verification of a pair of chance matches stopped
once a pose on the 30 matches it needs would have been drawn (the same
verified pairs, matches and orientation files), three runs each, alternating:
  before:  median 32.6 s wall, 108.0 s CPU, 1,792 MB; matching 7.3 s
  after:   median 28.8 s wall, 93.9 s CPU, 1,797 MB; matching 4.1 s; both
           24 of 26 oriented, 0.443 px, centres 1.22 m from the GPS
  COLMAP:  153.9 s wall, 586.9 s CPU, 8,881 MB (one run, load 4); 21 of 26,
           0.493 px, 1.51 m after a similarity
  trianor / COLMAP: wall 0.212 -> 0.187, CPU 0.184 -> 0.160, peak 0.202
The feature stage (17.5 s, the library's SIFT on 4 cores to its last image)
and the matching keep the 4 cores busy; the last 7 s are the adjustments,
whose solver runs on one thread.
Later (load 4-9), with the distance kernel keeping sixteen sums in flight, the
recovery's descriptor search and the covariance's residual blocks on the run's
threads (the same orientation files, pair and feature caches), six runs each,
alternating, COLMAP once in the same hour:
  before:  median 27.9 s wall, 90.8 s CPU, 1,791 MB; matching 3.6-3.9 s
  after:   median 27.3 s wall, 89.3 s CPU, 1,795 MB; matching 3.1-3.4 s; both
           24 of 26 oriented, 0.443 px, centres 1.22 m from the GPS
  COLMAP:  150.7 s wall, 570.7 s CPU, 8,876 MB; 21 of 26, 0.497 px, 1.51 m
           after a similarity
  trianor / COLMAP: wall 0.185 -> 0.181, CPU 0.159 -> 0.156, peak 0.202
The feature stage (about 17 s) and the matching keep the 4 cores busy; the
adjustments (about 5.8 s) run at 1.2 cores, most of it inside the solver's
own single-threaded loops (its residual and Jacobian passes over the blocks,
the Schur elimination).
Later (load 4-17), with IMG_0481 placed on its pair with IMG_0480 and its
GNSS centre, the pose of their tie points' homography nearer the GNSS
baseline (the essential matrix had taken its twin), 3 runs, COLMAP twice,
alternating:
  before:  median 27.0 s wall, 87.3 s CPU, 1,798 MB; 24 of 26 oriented,
           0.443 px, centres 1.22 m from the GPS
  after:   median 27.3 s wall, 87.9 s CPU, 1,803 MB; 25 of 26 oriented,
           0.443 px, centres 1.20 m from the GPS (also after a similarity)
  COLMAP:  142.8 s before; 144.8 and 141.8 s after, 545 s CPU, 8,877 MB;
           21 of 26, 0.497 px, 1.50 m after a similarity
  trianor / COLMAP: wall 0.189 -> 0.190, CPU 0.161 -> 0.161, peak 0.203
The feature stage (16.7 s) runs at 4.0 cores from its first image, four
images at once within its 2 GB: of its CPU time 70 % is the library's
detector on the 3 x 3 tiles of each photograph and 28 % the descriptors of
the kept keypoints (another scale pyramid of each tile); 45 % of it is the
library's Gaussian blur. A tile's detector takes 2.13 s per photograph on one
thread, 2.53 s on 2 x 2 tiles and 2.59 s on the whole raster. The last 6 s
(the adjustments) still run at 1.2-1.5 cores.
With --images ../shared/data/photos/seneca_repeat (17 images), the same build,
3 runs and COLMAP once: trianor median 19.7 s wall, 58.1 s CPU, 1,790 MB, 17
of 17 oriented, 0.432 px, centres 1.42 m from the GPS; COLMAP 137.9 s, 353.7 s
CPU, 8,907 MB, and its mapper keeps no model (each it starts stays below its
ten images): trianor / COLMAP wall 0.143, CPU 0.164, peak 0.201.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

import numpy as np

from compare_colmap import centre_error, mean_reprojection_error, read_images_txt


def timed(args, log, check=True):
    """Runs args under GNU time: (wall s, CPU s, peak MB). With check False a
    failed run is timed as well (GNU time reports it)."""
    stats = log + ".time"
    with open(log, "a") as out:
        subprocess.run(["/usr/bin/time", "-v", "-o", stats] + args, stdout=out, stderr=subprocess.STDOUT, check=check)
    text = open(stats).read()
    user = float(re.search(r"User time \(seconds\): ([\d.]+)", text).group(1))
    system = float(re.search(r"System time \(seconds\): ([\d.]+)", text).group(1))
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1)) / 1024
    clock = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): ([\d:.]+)", text).group(1)
    wall = 0.0
    for part in clock.split(":"):
        wall = wall * 60 + float(part)
    return wall, user + system, peak


def gps_positions(images):
    """EXIF GPS of every JPEG (name without extension) in UTM metres."""
    names, geo = [], []
    for name in sorted(os.listdir(images)):
        if not name.lower().endswith((".jpg", ".jpeg")):
            continue
        info = subprocess.run(["gdalinfo", os.path.join(images, name)], capture_output=True, text=True).stdout
        values = dict(re.findall(r"EXIF_(GPS\w+)=(.*)", info))
        if "GPSLatitude" not in values or "GPSLongitude" not in values:
            continue

        def degrees(text, ref):
            d, m, s = [float(v) for v in re.findall(r"\(([-\d.]+)\)", text)]
            return (-1 if ref.strip() in ("S", "W") else 1) * (d + m / 60 + s / 3600)

        lat = degrees(values["GPSLatitude"], values.get("GPSLatitudeRef", "N"))
        lon = degrees(values["GPSLongitude"], values.get("GPSLongitudeRef", "E"))
        alt = float(re.search(r"([-\d.]+)", values.get("GPSAltitude", "(0)")).group(1))
        names.append(os.path.splitext(name)[0])
        geo.append((lon, lat, alt))
    if not geo:
        return {}
    zone = int((geo[0][0] + 180) // 6) + 1
    epsg = (32600 if geo[0][1] >= 0 else 32700) + zone
    lines = "".join("%.9f %.9f %.3f\n" % g for g in geo)
    out = subprocess.run(["gdaltransform", "-s_srs", "EPSG:4326", "-t_srs", "EPSG:%d" % epsg, "-output_xy"],
                         input=lines, capture_output=True, text=True, check=True).stdout.split("\n")
    utm = {}
    for name, g, line in zip(names, geo, out):
        x, y = [float(v) for v in line.split()[:2]]
        utm[name] = np.array([x, y, g[2]])
    return utm


def similarity_rms(centres, truth):
    """RMS 3D distance of centres from truth after the best similarity."""
    return centre_error(centres, truth)[0]


def direct_rms(centres, truth):
    names = sorted(set(centres) & set(truth))
    if not names:
        return float("nan")
    return float(np.sqrt(np.mean([((centres[n] - truth[n]) ** 2).sum() for n in names])))


def run_trianor(build, images, threads, work, gps):
    out = os.path.join(work, "trianor")
    shutil.rmtree(out, ignore_errors=True)
    log = out + ".log"
    wall, cpu, peak = timed([os.path.join(build, "bin", "trianor"), "--images", images, "--out", out,
                             "--threads", str(threads)], log)
    text = open(log).read()
    final = re.findall(r"^Compensazione finale.*?: (\d+) images.*?rms ([\d.]+) px", text, re.M)
    features = re.search(r"^features: .* in ([\d.]+) s$", text, re.M)
    centres = {}
    for line in open(os.path.join(out, "orientations_opk.txt")):
        v = line.split()
        if v and not line.startswith("#") and len(v) >= 4:
            centres[v[0]] = np.array([float(x) for x in v[1:4]])
    return {"wall": wall, "cpu": cpu, "peak": peak, "oriented": len(centres),
            "rms": float(final[-1][1]) if final else float("nan"),
            "gps": direct_rms(centres, gps), "gps_fit": similarity_rms(centres, gps),
            "features": float(features.group(1)) if features else float("nan")}


def run_colmap(images, threads, work, gps):
    out = os.path.join(work, "colmap")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(os.path.join(out, "sparse"))
    db, log = os.path.join(out, "database.db"), out + ".log"
    steps = [
        ["colmap", "feature_extractor", "--database_path", db, "--image_path", images,
         "--ImageReader.camera_model", "SIMPLE_RADIAL", "--ImageReader.single_camera", "1",
         "--SiftExtraction.use_gpu", "0", "--SiftExtraction.num_threads", str(threads)],
        ["colmap", "exhaustive_matcher", "--database_path", db, "--SiftMatching.use_gpu", "0",
         "--SiftMatching.num_threads", str(threads)],
        ["colmap", "mapper", "--database_path", db, "--image_path", images, "--output_path",
         os.path.join(out, "sparse"), "--Mapper.num_threads", str(threads)],
    ]
    wall = cpu = peak = 0.0
    for k, step in enumerate(steps):
        # The mapper ends with an error when it kept no model (every one it
        # started stayed below its minimum size, as on seneca_repeat): that
        # run oriented no image, and its time counts like any other.
        w, c, p = timed(step, log, check=k < len(steps) - 1)
        wall, cpu, peak = wall + w, cpu + c, max(peak, p)
    best, centres, error = read_largest_model(os.path.join(out, "sparse"), out)
    return {"wall": wall, "cpu": cpu, "peak": peak, "oriented": best, "rms": error,
            "gps": float("nan"), "gps_fit": similarity_rms(centres, gps), "features": float("nan")}


def read_largest_model(sparse, out):
    """Images, camera centres by name and mean reprojection error of COLMAP's largest model."""
    best, centres, error = 0, {}, float("nan")
    for model in sorted(os.listdir(sparse)):
        text = os.path.join(out, "text_" + model)
        os.makedirs(text, exist_ok=True)
        subprocess.run(["colmap", "model_converter", "--input_path", os.path.join(sparse, model), "--output_path",
                        text, "--output_type", "TXT"], capture_output=True, check=True)
        found = read_images_txt(os.path.join(text, "images.txt"))
        if len(found) > best:
            best, centres = len(found), found
            error = mean_reprojection_error(text)
    return best, centres, error


def line(program, k, r, total):
    return ("%-7s run %d: wall %6.1f s, CPU %6.1f s, peak %6.0f MB, %2d of %d oriented, %.3f px, "
            "centres from GPS %s m (after a similarity %.2f m)%s" % (
                program, k, r["wall"], r["cpu"], r["peak"], r["oriented"], total, r["rms"],
                "%.2f" % r["gps"] if r["gps"] == r["gps"] else "-", r["gps_fit"],
                ", features %.1f s" % r["features"] if r["features"] == r["features"] else ""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--images", default=os.path.join(here, "..", "..", "..", "shared", "data", "photos",
                                                         "seneca_aerial"))
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--colmap-runs", type=int, default=1)
    a = parser.parse_args()
    images = os.path.abspath(a.images)
    gps = gps_positions(images)
    total = len([n for n in os.listdir(images) if n.lower().endswith((".jpg", ".jpeg"))])
    work = tempfile.mkdtemp(prefix="trianor_beside_colmap_")
    results = {"trianor": [], "COLMAP": []}
    try:
        for k in range(max(a.runs, a.colmap_runs)):
            if k < a.runs:
                r = run_trianor(os.path.abspath(a.build), images, a.threads, work, gps)
                results["trianor"].append(r)
                print(line("trianor", k + 1, r, total), flush=True)
            if k < a.colmap_runs:
                r = run_colmap(images, a.threads, work, gps)
                results["COLMAP"].append(r)
                print(line("COLMAP", k + 1, r, total), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    medians = {}
    for program, runs in results.items():
        if runs:
            medians[program] = {key: statistics.median(r[key] for r in runs) for key in ("wall", "cpu", "peak")}
            print("%-7s median of %d: wall %.1f s, CPU %.1f s, peak %.0f MB" % (
                program, len(runs), medians[program]["wall"], medians[program]["cpu"], medians[program]["peak"]))
    if len(medians) == 2:
        print("trianor / COLMAP: wall %.3f, CPU %.3f, peak %.3f" % tuple(
            medians["trianor"][key] / medians["COLMAP"][key] for key in ("wall", "cpu", "peak")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
