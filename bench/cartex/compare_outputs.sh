#!/bin/sh
# Runs two cartex binaries over the same DXF files and compares everything each run
# leaves: the exit code, standard output and error, the drawing, its side files and
# the R12 check dump. Prints one line per file that differs and a summary; exit 1
# when any differs.
#
# usage: bench/cartex/compare_outputs.sh <old cartex> <new cartex> <file or folder>...
# Folders are searched for .dxf, .DXF and .dxfb files.
set -eu
old=$(realpath "$1")
new=$(realpath "$2")
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/cartex_compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

# run <binary> <input> <folder>: the run's outputs under <folder>, named alike for
# both binaries so that the paths they print match.
run() {
  rm -rf "$3"
  mkdir -p "$3"
  status=0
  (cd "$3" && "$1" "$2" out.vec --dump-dxf check.dxf >stdout.txt 2>stderr.txt) || status=$?
  echo "$status" >"$3/exit.txt"
}

files=0
differ=0
for arg in "$@"; do
  find "$arg" -type f \( -name '*.dxf' -o -name '*.DXF' -o -name '*.dxfb' \) | sort
done >"$work/list"
while IFS= read -r input; do
  input=$(realpath "$input")
  files=$((files + 1))
  run "$old" "$input" "$work/old"
  run "$new" "$input" "$work/new"
  if ! diff -r "$work/old" "$work/new" >/dev/null 2>&1; then
    differ=$((differ + 1))
    echo "DIFFERS $input: $(diff -rq "$work/old" "$work/new" | tr '\n' ' ')"
  fi
done <"$work/list"
echo "compared=$files differ=$differ"
[ "$differ" -eq 0 ]
