#!/bin/sh
# Peak memory and time of whole densor runs at each level (2 Quarter, 1 Half,
# 0 Full) on a block oriented by trianor, one run after the other, each into a
# fresh output folder. With two build folders the runs alternate between them
# level by level, so that both see the same load on a shared machine.
# A line per run: the peak resident size measured by GNU time, the peak the
# run's summary prints ("memoria di picco"), the estimate and the free memory
# report.json holds, wall and CPU time, system time and minor page faults, and
# the load average when it started.
#
# usage: bench/densor/memory.sh <oriented project folder> <build-dir> [<build-dir> ...]
#        LEVELS="2 1" THREADS=4 bench/densor/memory.sh ...
# The project folder holds a block with prepared stereo images, e.g. the 17
# photographs of ../shared/data/photos/seneca_repeat oriented by trianor:
#   build/bin/trianor --images ../shared/data/photos/seneca_repeat --out /tmp/seneca --threads 4
#   build-bench/bench/densor_colmap_project /tmp/seneca/colmap ../shared/data/photos/seneca_repeat /tmp/seneca-project
# Needs /usr/bin/time (GNU) and python3.
#
# A level that will not fit even one image at a time is refused before the
# reference surface and the orientation check; one that fits fewer images
# than threads runs that many at once and says so in its summary. To see
# either on a large machine, run densor with a smaller MemAvailable in its own
# mount namespace:
#   sed 's/^MemAvailable:.*/MemAvailable: 1800000 kB/' /proc/meminfo > /tmp/meminfo
#   unshare -rm sh -c 'mount --bind /tmp/meminfo /proc/meminfo && exec build/bin/densor <project> --level 1 --threads 15'
#   -> depth maps and fusion on 6 images at once instead of 15: 232 MB each, 1757 MB free
#      (peak 1,685 MB, estimate 1,740 MB)
# (with 400000 kB: "FAIL not enough memory: 391 MB available; level 1 needs
# about 582 MB, level 2 needs about 560 MB, ... (a smaller --area)").
#
# Measured on the 15-core build host, shared (load 7-28, 15-23 GB free), the
# seneca block (17 images, 9,251 tie points), each line one run, the two
# builds alternated:
#   level  threads  before: peak / estimate     now: peak / estimate   wall before / now   CPU before / now
#   2       4        1,429 / 1,046 MB            952 / 1,190 MB          19 / 21 s           51 / 52 s
#   1       4        2,560 / 2,565 MB          1,401 / 1,464 MB          59 / 83 s          152 / 221 s
#   1       4        2,349 / 2,565 MB          1,386 / 1,464 MB          70 / 79 s          194 / 209 s
#   1       8        3,399 / 3,358 MB          1,966 / 2,030 MB          54 / 61 s          199 / 224 s
#   1      15        4,862 / 5,824 MB          2,436 / 2,853 MB          51 / 69 s          214 / 240 s
#   0       4        6,560 / 8,641 MB          4,589 / 4,805 MB         329 / 287 s         876 / 801 s
# Then the fusion workers kept their buffers from image to image and the
# orientation check's pyramids came from the heaps (half the page faults at
# level 1, 4 threads: 7.2-7.5 M before, 3.8-3.9 M now; system time 30-33 s
# before, 15-16 s now). Three builds alternated, each line one run: the
# build before the memory work above ("first", 898d9b3e), the build after it
# ("before", 7f10f4fd), and now; peak RSS MB / wall / CPU:
#   level  threads  load     first                  before                 now
#   1       4        7-12    2,448 / 63 s / 170 s   1,461 / 67 s / 176 s   1,432 / 69 s / 174 s
#   1       4       11-13    2,283 / 64 s / 168 s   1,424 / 73 s / 191 s   1,457 / 66 s / 175 s
#   1       4        6-12    2,454 / 58 s / 155 s   1,393 / 67 s / 180 s   1,533 / 69 s / 178 s  (under perf stat)
#   1       8       11-16                           1,939 / 68 s / 213 s   1,937 / 53 s / 177 s
#   1      15       13-29    4,381 / 62 s / 176 s   2,358 / 54 s / 176 s   2,585 / 45 s / 162 s
#   1      15       17-25    4,696 / 40 s / 163 s   2,497 / 48 s / 192 s   2,638 / 45 s / 171 s
#   2       4       14-16    1,442 / 22 s /  58 s     914 / 27 s /  70 s   1,068 / 25 s /  62 s
#   2       4       12-14    1,449 / 19 s /  51 s     941 / 27 s /  66 s   1,077 / 26 s /  61 s
# Then the depth workers kept what they freed for their next pair as far as
# the estimate has room above the depth stage (at 4 threads the surface model
# is the peak: about 100 MB each; at 15 none, mapped as before). Page faults
# at level 1, 4 threads, one run each: first 2.83 M (system 14.8 s), before
# 3.80 M (16.7 s), now 3.22 M (15.2 s). Three builds alternated as above
# ("before" = main of the same day), each line one run:
#   level  threads  load     first                  before                 now
#   1       4       13-23    2,447 / 63 s / 163 s   1,520 / 66 s / 170 s   1,489 / 73 s / 182 s
#   1       4        9-17    2,429 / 72 s / 194 s   1,491 / 78 s / 202 s   1,482 / 76 s / 197 s
#   1       4       10-17    2,393 / 80 s / 210 s   1,509 / 80 s / 197 s   1,512 / 79 s / 205 s
#   1       8       24                                                     2,102 / 68 s / 195 s
#   1      15       12-16    4,491 / 50 s / 206 s   2,587 / 49 s / 195 s   2,638 / 62 s / 209 s
#   2       4       17-23    1,490 / 21 s /  58 s   1,070 / 25 s /  63 s   1,072 / 23 s /  57 s
# On the shared host the CPU time of one build moved by 30 s (15 %) from run
# to run: the 4-thread gap is within that noise, only faults and system time
# tell the builds apart.
# Then the surface model's repair steps took their whole-grid working rasters
# from one pool instead of new pages each, and the estimate counted the depth
# workers at 92 bytes an image pixel (they had been counted at the fusion's
# 72) and the surface model at 125 bytes a cell (110 before): before, the
# 4-thread runs peaked over their estimate in the output stage and the
# 8-thread ones in the depth stage. Main of the day ("before") and the branch
# alternated, each line one run; peak RSS MB (estimate) / wall / CPU / system
# time / minor page faults:
#   level  threads  load   before                                           now
#   1       4       14     1,487 (1,464) / 58 s / 148 s / 11.6 s / 3.34 M   1,395 (1,616) / 61 s / 146 s / 10.7 s / 2.98 M
#   1       4       16     1,470 (1,464) / 56 s / 141 s / 10.3 s / 3.17 M   1,471 (1,616) / 63 s / 146 s / 10.3 s / 2.83 M
#   1       4       14-16  1,519 (1,464) / 62 s / 153 s / 11.7 s / 3.33 M   1,411 (1,616) / 63 s / 162 s / 11.1 s / 2.94 M
#   1       8       14-15  2,101 (2,030) / 57 s / 183 s / 16.0 s / 3.73 M   2,049 (2,056) / 54 s / 179 s / 15.9 s / 3.94 M
#   1      15       15-18  2,591 (2,853) / 59 s / 197 s / 20.7 s / 5.06 M   2,628 (3,548) / 47 s / 179 s / 18.9 s / 4.77 M
# At 8 threads the depth workers had kept 43 MB each of what they freed, room
# the estimate no longer has: their faults rose as the output stage's fell.
# With the depth workers at 100 bytes a pixel (8 threads: estimate 2,204 MB;
# at 4 threads each depth worker keeps 85 MB instead of 111), six more runs
# of each at 4 threads, alternated in pairs at load 16-39:
#   before  peak 1,446-1,512 (estimate 1,464; 4 runs over it), CPU median 148 s
#           (145-167), system 10.9-12.9 s, faults 3.17-3.41 M; stages (medians)
#           depth 18.8 s, output 21.3 s
#   now     peak 1,469-1,562 (estimate 1,616), CPU median 156 s (153-182),
#           system 10.6-12.6 s, faults 2.88-3.01 M; depth 21.0 s, output 21.1 s
# The output stage, where the rasters are reused, takes the same time; the
# depth stage, whose code is the same, was slower in five pairs of six (by
# 0.1 to 15 s): its workers keep less between pairs now that the estimate
# counts them larger.
set -eu
project=$1
shift
levels=${LEVELS:-2 1 0}
threads=${THREADS:-4}
work=$(mktemp -d "${TMPDIR:-/tmp}/densor_memory.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "densor on $project, $threads threads"
for level in $levels; do
  for build in "$@"; do
    out="$work/out"
    rm -rf "$out"
    status=0
    free=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    /usr/bin/time -v -o "$work/time.txt" "$build/bin/densor" "$project" --out "$out" --level "$level" \
      --threads "$threads" --no-resume >"$work/run.out" 2>"$work/run.err" || status=$?
    peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
    user=$(sed -n 's/.*User time (seconds): //p' "$work/time.txt")
    sys=$(sed -n 's/.*System time (seconds): //p' "$work/time.txt")
    faults=$(sed -n 's/.*Minor (reclaiming a frame) page faults: //p' "$work/time.txt")
    summary=$(sed -n 's/^ *memoria di picco \([0-9]*\) MB.*/\1/p' "$work/run.out" | tail -n 1)
    report=$(find "$out" -name report.json 2>/dev/null | head -n 1)
    figures=$(python3 -c '
import json, sys
try:
    r = json.load(open(sys.argv[1]))
    m = r.get("memory", {})
    print("report_peak=%s MB estimate=%s MB available=%s MB" % (r.get("peakMemoryMB", "?"), m.get("estimatedMB", "?"), m.get("availableMB", "?")))
except Exception as e:
    print("no report (%s)" % e)
' "${report:-/nonexistent}")
    printf 'level=%s build=%s exit=%s load=%s free=%6d MB peak_rss=%6d MB summary_peak=%s MB %s wall=%s cpu=%.0f s sys=%s s faults=%s\n' \
      "$level" "$build" "$status" "$load" "$free" $((peak / 1024)) "${summary:-?}" "$figures" "$wall" \
      "$(awk "BEGIN { print $user + $sys }")" "$sys" "$faults"
    if [ "$status" -ne 0 ]; then
      grep -h "not enough memory" "$work/run.out" "$work/run.err" | sed 's/^/    /' || true
    fi
  done
done
