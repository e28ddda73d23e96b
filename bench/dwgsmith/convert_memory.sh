#!/bin/sh
# Peak memory and time of dwgsmith turning a large survey DXF (made by ezdxf) into
# DWG and back, with ezdxf reading and saving the same file in the same run as the
# peer. Each step runs RUNS times; the medians are printed.
#
# usage: bench/dwgsmith/convert_memory.sh <build-dir> [entities, default 1020000] [runs, default 3]
#   BASELINE=<dwgsmith binary>  also measures that binary (say, one built from main),
#                               its runs alternating with the build's in the same run
#   SURVEY_DXF=<file>           takes that DXF instead of making one
# Needs /usr/bin/time (GNU) and Debian's python3-ezdxf.
set -eu
build=$1
count=${2:-1020000}
runs=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/dwgsmith_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# sample <tag> <command...>: one run, its peak resident size and wall and CPU
# (user + system) seconds added to the tag's samples.
sample() {
  tag=$1
  shift
  status=0
  /usr/bin/time -f '%M %e %U %S' -o "$work/time.txt" "$@" >"$work/run.out" 2>"$work/run.err" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "  $tag: exit $status" >&2
    tail -3 "$work/run.err" >&2
    return 1
  fi
  tail -1 "$work/time.txt" >>"$work/samples.$tag"
  grep -o 'peak_mb=[0-9]*' "$work/run.out" >"$work/says.$tag" || true
}

# report <tag> <name>: the medians of the tag's samples.
report() {
  median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
  peak=$(awk '{print $1}' "$work/samples.$1" | median)
  wall=$(awk '{print $2}' "$work/samples.$1" | median)
  cpu=$(awk '{print $3 + $4}' "$work/samples.$1" | median)
  n=$(wc -l <"$work/samples.$1")
  printf '  %-30s peak_rss=%6d MB  wall=%6.2f s  cpu=%6.2f s  (median of %d)\n' "$2" $((peak / 1024)) "$wall" "$cpu" "$n"
  sed 's/^/    dwgsmith says /' "$work/says.$1"
}

# The binaries measured: the build's, and the baseline's when one is given.
set -- "$build/bin/dwgsmith"
names="build"
if [ -n "${BASELINE:-}" ]; then
  set -- "$@" "$BASELINE"
  names="build baseline"
fi

if [ -n "${SURVEY_DXF:-}" ]; then
  cp "$SURVEY_DXF" "$work/survey.dxf"
else
  /usr/bin/python3 "$here/make_survey_dxf.py" "$work/survey.dxf" "$count"
fi
bytes=$(stat -c %s "$work/survey.dxf")
echo "survey.dxf: $count entities, $((bytes / 1048576)) MB of R2018 text DXF (ezdxf)"
for step in dxf2dwg dwg2dxf dxf2dxf; do
  i=0
  while [ "$i" -lt "$runs" ]; do
    k=0
    for bin in "$@"; do
      k=$((k + 1))
      case $step in
        dxf2dwg) sample "$step.$k" "$bin" dxf2dwg "$work/survey.dxf" "$work/survey.$k.dwg" ;;
        dwg2dxf) sample "$step.$k" "$bin" dwg2dxf "$work/survey.$k.dwg" "$work/back.$k.dxf" ;;
        dxf2dxf) sample "$step.$k" "$bin" dxf2dxf "$work/survey.dxf" "$work/again.$k.dxf" ;;
      esac
    done
    i=$((i + 1))
  done
  k=0
  for name in $names; do
    k=$((k + 1))
    report "$step.$k" "dwgsmith $step ($name)"
  done
  if [ "$step" = dxf2dwg ]; then echo "survey.dwg: $(($(stat -c %s "$work/survey.1.dwg") / 1048576)) MB"; fi
done
i=0
while [ "$i" -lt "$runs" ]; do
  sample ezdxf /usr/bin/python3 -c \
    'import sys, ezdxf; ezdxf.readfile(sys.argv[1]).saveas(sys.argv[2])' "$work/survey.dxf" "$work/ez.dxf"
  i=$((i + 1))
done
report ezdxf "ezdxf read + save"
