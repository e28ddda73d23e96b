#!/bin/sh
# Peak memory and time of cartex on a generated DXF of many entities, with GDAL's
# ogr2ogr converting the same file to GeoPackage in the same run as the peer. Each
# program runs RUNS times (alternating with the older cartex when one is given);
# the medians of the peak resident size, the wall time and the CPU time (user +
# system) are printed.
#
# usage: bench/cartex/dxf_memory.sh <build-dir> [entities, default 1000000] [runs, default 1] [older cartex]
# Needs /usr/bin/time (GNU), python3 and ogr2ogr.
set -eu
build=$1
count=${2:-1000000}
runs=${3:-1}
older=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/cartex_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# sample <name> <command...>: one run, its peak (KiB), wall and CPU seconds appended
# to the name's samples; the exit code and the summary line of a failed run shown.
sample() {
  name=$1
  shift
  status=0
  /usr/bin/time -f '%M %e %U %S' -o "$work/time.txt" "$@" >"$work/run.out" 2>"$work/run.err" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "  $name: exit $status" >&2
    tail -2 "$work/run.err" >&2
  fi
  tail -1 "$work/time.txt" | awk '{ printf "%d %s %.2f\n", $1, $2, $3 + $4 }' >>"$work/$name.samples"
}

# report <name>: the medians of the name's samples.
report() {
  sort -n -k1,1 "$work/$1.samples" | awk '{ print $1 }' >"$work/peak"
  sort -n -k2,2 "$work/$1.samples" | awk '{ print $2 }' >"$work/wall"
  sort -n -k3,3 "$work/$1.samples" | awk '{ print $3 }' >"$work/cpu"
  n=$(wc -l <"$work/peak")
  mid=$(((n + 1) / 2))
  printf '  %-16s runs=%d peak_rss=%6d MiB  wall=%7.2f s  cpu=%7.2f s\n' "$1" "$n" \
    $(($(sed -n "${mid}p" "$work/peak") / 1024)) "$(sed -n "${mid}p" "$work/wall")" "$(sed -n "${mid}p" "$work/cpu")"
  rm -f "$work/$1.samples"
}

for mix in linework mixed; do
  python3 "$here/make_large_dxf.py" "$work/$mix.dxf" "$count" "$mix"
  bytes=$(stat -c %s "$work/$mix.dxf")
  echo "$mix: $count entities, $((bytes / 1048576)) MiB of text DXF"
  i=0
  while [ "$i" -lt "$runs" ]; do
    sample cartex "$build/bin/cartex" "$work/$mix.dxf" "$work/$mix.vec"
    cp "$work/run.err" "$work/cartex.err"
    [ -n "$older" ] && sample "cartex (older)" "$older" "$work/$mix.dxf" "$work/$mix.vec"
    sample "ogr2ogr GPKG" ogr2ogr -f GPKG -overwrite "$work/$mix.gpkg" "$work/$mix.dxf"
    i=$((i + 1))
  done
  grep -E '^parsed' "$work/cartex.err" | sed 's/^/    /' || true
  report cartex
  [ -n "$older" ] && report "cartex (older)"
  report "ogr2ogr GPKG"
  rm -f "$work/$mix.dxf" "$work/$mix.vec" "$work/$mix.gpkg"
done
