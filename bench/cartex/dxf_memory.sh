#!/bin/sh
# Peak memory and time of cartex on a generated DXF of many entities, with GDAL's
# ogr2ogr converting the same file to GeoPackage in the same run as the peer.
#
# usage: bench/cartex/dxf_memory.sh <build-dir> [entities, default 1000000]
# Needs /usr/bin/time (GNU), python3 and ogr2ogr.
set -eu
build=$1
count=${2:-1000000}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/cartex_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# measure <name> <command...>: one line with the peak resident size and the time.
measure() {
  name=$1
  shift
  status=0
  /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/run.out" 2>"$work/run.err" || status=$?
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
  printf '  %-16s exit=%-3s peak_rss=%6d MB  wall=%s\n' "$name" "$status" $((peak / 1024)) "$wall"
}

for mix in linework mixed; do
  python3 "$here/make_large_dxf.py" "$work/$mix.dxf" "$count" "$mix"
  bytes=$(stat -c %s "$work/$mix.dxf")
  echo "$mix: $count entities, $((bytes / 1048576)) MB of text DXF"
  measure cartex "$build/bin/cartex" "$work/$mix.dxf" "$work/$mix.vec"
  grep -E '^parsed' "$work/run.err" | sed 's/^/    /' || true
  measure "ogr2ogr GPKG" ogr2ogr -f GPKG "$work/$mix.gpkg" "$work/$mix.dxf"
  rm -f "$work/$mix.dxf" "$work/$mix.vec" "$work/$mix.gpkg"
done
