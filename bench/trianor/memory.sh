#!/bin/sh
# Peak memory and time of whole trianor runs on the 17 photographs of
# ../shared/data/photos/seneca_repeat (3600 x 2700 px), one run after the other
# at each thread count, every run from empty caches in a fresh output folder.
# A line per run: the peak resident size measured by GNU time and the one the
# run wrote into summary.json, wall and CPU time, the feature stage's seconds,
# the images oriented, the tie points and the final rms in pixels, and the
# machine's free memory (MemAvailable) when the run started: the feature stage
# takes fewer images at once when it is short.
#
# usage: bench/trianor/memory.sh <build-dir> [thread counts, default "1 4 15"]
# Needs /usr/bin/time (GNU) and python3. Runs are never started together: each
# may hold its feature stage's whole budget.
#
# Measured on the 15-core build host, the machine quiet (22-23 GB free):
#   15 threads, the stage bound only by the free memory: 7 images at once,
#      peak 15,480 MB, features 18.1 s, wall 34 s, 152 s CPU
#   15 threads within the 2 GB budget: one image at a time with the detector
#      on the threads, peak 2,350 MB, features 45.1 s, wall 63 s, 167 s CPU
# The same 17 images, 9,248 tie points and rms 0.434 px in both, and
# byte-identical feature cache files.
# The detector on two overlapping tiles of each photograph (2304 and 2320 x
# 2700 pixels) within the same budget, the machine shared (load 20-25), runs
# of the whole-raster detector alternating with them:
#   threads  peak whole / tiles     features whole / tiles
#    4       2,310 / 1,579 MB       42.7 / 61.5 s
#   15       2,383 / 1,641 MB       37.9 / 57.6 s
# 169,992 of the 170,000 keypoints within 0.5 px of the whole raster's,
# 9,251 tie points, rms 0.434 px, 17 images oriented.
# The detector on 3 x 3 tiles with 128-pixel margins (a quarter of the budget
# each) and the matrix pool's buffers mapped on their own, 3 threads, the
# machine shared (load 7-9), against the two-tile build just before:
#   two tiles: 1 image at once, peak 1,568 MB, features 30.3 s, wall 42 s,
#              71 s CPU, 9,251 tie points, rms 0.434 px
#   3 x 3:     3 images at once, peak 1,377 MB, features 18.0 s, wall 30 s,
#              76 s CPU, 9,141 tie points, rms 0.432 px
# 17 images oriented in both.
set -eu
build=$1
threads=${2:-1 4 15}
here=$(cd "$(dirname "$0")" && pwd)
images=$(cd "$here/../../../shared/data/photos/seneca_repeat" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/trianor_memory.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "trianor on $images"
for n in $threads; do
  out="$work/out_$n"
  status=0
  free=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
  /usr/bin/time -v -o "$work/time.txt" "$build/bin/trianor" --images "$images" --out "$out" --threads "$n" \
    >"$work/run.out" 2>"$work/run.err" || status=$?
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
  user=$(sed -n 's/.*User time (seconds): //p' "$work/time.txt")
  sys=$(sed -n 's/.*System time (seconds): //p' "$work/time.txt")
  features=$(sed -n 's/^features: .* in \([0-9.]*\) s$/\1/p' "$work/run.out")
  figures=$(python3 -c '
import json, sys
try:
    s = json.load(open(sys.argv[1]))
    print("oriented=%s/%s points=%s rms_px=%.3f summary_peak=%s MB" % (s["oriented"], s["images"], s["points"], s["rms_px"], s.get("peak_memory_mb", "?")))
except Exception as e:
    print("no summary (%s)" % e)
' "$out/summary.json")
  printf 'threads=%-2s exit=%s free=%6d MB peak_rss=%6d MB wall=%s cpu=%.0f s features=%s s %s\n' "$n" "$status" \
    "$free" $((peak / 1024)) "$wall" "$(awk "BEGIN { print $user + $sys }")" "${features:-?}" "$figures"
  grep -h "images at once" "$work/run.out" | grep -v '^PROGRESS' | sed 's/^/    /' || true
  rm -rf "$out"
done
