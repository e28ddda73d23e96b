#!/bin/sh
# Peak memory and time of whole densor runs at each level (2 Quarter, 1 Half,
# 0 Full) on a block oriented by trianor, one run after the other, each into a
# fresh output folder. With two build folders the runs alternate between them
# level by level, so that both see the same load on a shared machine.
# A line per run: the peak resident size measured by GNU time, the peak the
# run's summary prints ("memoria di picco"), the estimate and the free memory
# report.json holds, wall and CPU time, and the load average when it started.
#
# usage: bench/densor/memory.sh <oriented project folder> <build-dir> [<build-dir> ...]
#        LEVELS="2 1" THREADS=4 bench/densor/memory.sh ...
# The project folder holds a block with prepared stereo images, e.g. the 17
# photographs of ../shared/data/photos/seneca_repeat oriented by trianor:
#   build/bin/trianor --images ../shared/data/photos/seneca_repeat --out /tmp/seneca --threads 4
#   build-bench/bench/densor_colmap_project /tmp/seneca/colmap ../shared/data/photos/seneca_repeat /tmp/seneca-project
# Needs /usr/bin/time (GNU) and python3.
#
# A level that will not fit is refused at the plan, with the figures; to see
# it on a large machine, run densor with a smaller MemAvailable in its own
# mount namespace:
#   sed 's/^MemAvailable:.*/MemAvailable: 2048000 kB/' /proc/meminfo > /tmp/meminfo
#   unshare -rm sh -c 'mount --bind /tmp/meminfo /proc/meminfo && exec build/bin/densor <project> --level 1'
#   -> not enough memory: 2000 MB available; level 1 needs about 2565 MB,
#      level 2 needs about 1046 MB: run with --level 2 (or fewer --threads)
#
# Measured on the 15-core build host, shared (load 24-38, 12-19 GB free), the
# seneca block (17 images, 9,251 tie points):
#   level  threads  peak (time -v / summary)  estimate   wall    CPU
#   2       4        1,460 / 1,460 MB          1,046 MB    26 s     61 s
#   1       4        2,356 / 2,356 MB          2,565 MB    77 s    175 s
#   1       8        3,303 / 3,303 MB          3,358 MB    66 s    185 s
#   1      15        5,080 / 5,081 MB          5,824 MB    65 s    182 s
#   0       4        5,995 / 5,996 MB          8,641 MB   323 s    795 s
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
    printf 'level=%s build=%s exit=%s load=%s free=%6d MB peak_rss=%6d MB summary_peak=%s MB %s wall=%s cpu=%.0f s\n' \
      "$level" "$build" "$status" "$load" "$free" $((peak / 1024)) "${summary:-?}" "$figures" "$wall" \
      "$(awk "BEGIN { print $user + $sys }")"
    if [ "$status" -ne 0 ]; then
      grep -h "not enough memory" "$work/run.out" "$work/run.err" | sed 's/^/    /' || true
    fi
  done
done
