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

python3 "$here/make_large_dxf.py" "$work/large.dxf" "$count"
bytes=$(stat -c %s "$work/large.dxf")

# measure <name> <command...>: one line with the peak resident size and the time.
measure() {
  name=$1
  shift
  status=0
  /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/$name.out" 2>"$work/$name.err" || status=$?
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
  printf '%-22s exit=%-3s peak_rss=%6d MB  wall=%s\n' "$name" "$status" $((peak / 1024)) "$wall"
}

echo "input: $count entities, $((bytes / 1048576)) MB of text DXF"
measure cartex "$build/bin/cartex" "$work/large.dxf" "$work/large.vec"
measure "ogr2ogr (GPKG)" ogr2ogr -f GPKG "$work/large.gpkg" "$work/large.dxf"
grep -E '^(parsed|entities=)' "$work/cartex.err" || true
