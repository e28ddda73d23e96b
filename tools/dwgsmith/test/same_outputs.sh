#!/usr/bin/env bash
# Runs two dwgsmith binaries over the shared DXF and DWG collections and compares
# what they make byte for byte: the output file, the exit code and the messages.
#   tools/dwgsmith/test/same_outputs.sh OLD NEW [DATA]
# DATA defaults to ../shared/data beside the checkout. Every DXF file goes through
# dxf2dwg at each of DWG_VERSIONS and through dxf2dxf; every DWG file through
# dwg2dxf. Prints one line per difference and a count; exits 1 when any differ.
# JOBS (default 4) conversions run at once.
set -euo pipefail
if [[ $# -lt 2 ]]; then
  echo "usage: $0 OLD NEW [DATA]" >&2
  exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
here=$(cd "$(dirname "$0")/../../.." && pwd)
data=$(realpath "${3:-$here/../shared/data}")
jobs=${JOBS:-4}
versions=${DWG_VERSIONS:-"AC1015 AC1018 AC1021 AC1024 AC1032"}
work=$(mktemp -d "${TMPDIR:-/tmp}/same_outputs.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One job line, tab-separated: "<id> <command> <input> <output> [args...]"; each binary runs it in a folder
# of its own with the same relative output name, so messages that name the output
# compare equal.
jobs_file=$work/jobs
: >"$jobs_file"
n=0
while IFS= read -r -d '' f; do
  for v in $versions; do
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$n" dxf2dwg "$f" out.dwg --ver "$v" >>"$jobs_file"; n=$((n + 1))
  done
  printf '%s\t%s\t%s\t%s\n' "$n" dxf2dxf "$f" out.dxf >>"$jobs_file"; n=$((n + 1))
done < <(find "$data/dxf" "$data/dwg" -type f \( -iname '*.dxf' -o -iname '*.dxfb' \) -print0 | sort -z)
while IFS= read -r -d '' f; do
  printf '%s\t%s\t%s\t%s\n' "$n" dwg2dxf "$f" out.dxf >>"$jobs_file"; n=$((n + 1))
done < <(find "$data/dwg" "$data/dxf" -type f -iname '*.dwg' -print0 | sort -z)

run_one() {
  local line=$1 bin side id
  local -a argv
  IFS=$'\t' read -r -a argv <<<"$line"
  id=${argv[0]}
  for side in old new; do
    bin=$old
    [[ $side == new ]] && bin=$new
    local dir=$work/$side/$id
    mkdir -p "$dir"
    (cd "$dir" && timeout 600 "$bin" "${argv[@]:1}" >stdout 2>stderr; echo $? >rc) || true
  done
  local what="${argv[*]:1}"
  # The summary line reports the run's time and peak memory: the one part of the
  # messages that differs run to run.
  for side in old new; do
    for part in stdout stderr; do
      sed -E -i 's/ (ms|peak_mb)=[0-9]+//g' "$work/$side/$id/$part"
    done
  done
  for part in rc stdout stderr out.dwg out.dxf; do
    local a=$work/old/$id/$part b=$work/new/$id/$part
    if [[ -e $a || -e $b ]]; then
      if ! cmp -s "$a" "$b"; then
        echo "DIFF $part: $what"
      fi
    fi
  done
  rm -rf "$work/old/$id" "$work/new/$id"
  echo "DONE"
}
export -f run_one
export old new work

results=$work/results
xargs <"$jobs_file" -d '\n' -P "$jobs" -I{} bash -c 'run_one "$1"' _ {} >"$results"
diffs=$(grep -c '^DIFF' "$results" || true)
done_count=$(grep -c '^DONE' "$results" || true)
grep '^DIFF' "$results" | sort || true
echo "compared $done_count conversions ($n planned), $diffs differences"
[[ $diffs -eq 0 && $done_count -eq $n ]]
