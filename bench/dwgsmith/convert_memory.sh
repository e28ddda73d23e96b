#!/bin/sh
# Peak memory and time of dwgsmith turning a large survey DXF (made by ezdxf) into
# DWG and back, with ezdxf reading and saving the same file in the same run as the
# peer. Each step runs RUNS times; the medians are printed.
#
# usage: bench/dwgsmith/convert_memory.sh <build-dir> [entities, default 1020000] [runs, default 3]
# Needs /usr/bin/time (GNU) and Debian's python3-ezdxf.
set -eu
build=$1
count=${2:-1020000}
runs=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/dwgsmith_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# measure <name> <command...>: RUNS runs, then the median peak resident size and
# the median wall and CPU (user + system) seconds.
measure() {
  name=$1
  shift
  : >"$work/samples"
  i=0
  while [ "$i" -lt "$runs" ]; do
    status=0
    /usr/bin/time -f '%M %e %U %S' -o "$work/time.txt" "$@" >"$work/run.out" 2>"$work/run.err" || status=$?
    if [ "$status" -ne 0 ]; then
      echo "  $name: exit $status" >&2
      tail -3 "$work/run.err" >&2
      return 1
    fi
    tail -1 "$work/time.txt" >>"$work/samples"
    i=$((i + 1))
  done
  median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
  peak=$(awk '{print $1}' "$work/samples" | median)
  wall=$(awk '{print $2}' "$work/samples" | median)
  cpu=$(awk '{print $3 + $4}' "$work/samples" | median)
  printf '  %-22s peak_rss=%6d MB  wall=%6.2f s  cpu=%6.2f s  (median of %d)\n' "$name" $((peak / 1024)) "$wall" "$cpu" "$runs"
  grep -o 'peak_mb=[0-9]*' "$work/run.out" | sed 's/^/    dwgsmith says /' || true
}

/usr/bin/python3 "$here/make_survey_dxf.py" "$work/survey.dxf" "$count"
bytes=$(stat -c %s "$work/survey.dxf")
echo "survey.dxf: $count entities, $((bytes / 1048576)) MB of R2018 text DXF (ezdxf)"
measure "dwgsmith dxf2dwg" "$build/bin/dwgsmith" dxf2dwg "$work/survey.dxf" "$work/survey.dwg"
echo "survey.dwg: $(($(stat -c %s "$work/survey.dwg") / 1048576)) MB"
measure "dwgsmith dwg2dxf" "$build/bin/dwgsmith" dwg2dxf "$work/survey.dwg" "$work/back.dxf"
measure "dwgsmith dxf2dxf" "$build/bin/dwgsmith" dxf2dxf "$work/survey.dxf" "$work/again.dxf"
measure "ezdxf read + save" /usr/bin/python3 -c \
  'import sys, ezdxf; ezdxf.readfile(sys.argv[1]).saveas(sys.argv[2])' "$work/survey.dxf" "$work/ez.dxf"
