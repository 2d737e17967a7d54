#!/usr/bin/env bash
# N-up and booklet benchmark: `nxprint print` of one 16-page text PDF three ways in the same run --
# one page per sheet, 4-up, and a reduced booklet (long-edge duplex) -- on a printer whose port is a
# file. Prints pages per minute (application pages / wall time) and sheet sides written for each,
# and each figure beside the 1-up one, so that the cost of composing and imposing is seen against
# the plain pipeline on the same machine and load.
#
#   bench/nup-booklet.sh [BUILD_DIR]      (default: build; needs nxprint built)
#   RUNS=3 bench/nup-booklet.sh build
#
# Each figure is the best of RUNS runs (wall time).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$top/$build ;; esac
runs=${RUNS:-3}
nxprint=$build/tools/nxprint/nxprint
[ -x "$nxprint" ] || { echo "nup-booklet: $nxprint is missing: build first (make build)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NXPRINT_ROOT=$work/root
pages=16
bash "$top/tools/sample/gen-text-pdf.sh" "$pages" "$work/text.pdf"

# The default model, with booklet printing offered and automatic duplex on its papers (A4, Letter,
# Legal, A5, A6: printer paper codes with the duplex attribute 0x100).
"$nxprint" printer add bench --port "FILE:$work/bench.prn" >/dev/null
feature=$("$nxprint" printer show bench DriverFeature | sed -E 's/.*\((0x[0-9a-fA-F]+)\).*/\1/')
"$nxprint" printer set bench "DriverFeature=$((feature | 0x400))" "DriverPaperFormat=258 271 272 259 260" >/dev/null

# best wall time (ms) of `nxprint print` with the given settings over $runs runs
measure() {
  local best="" i start end ms
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$nxprint" print -q -P bench "$@" "$work/text.pdf" >/dev/null 2>"$work/err.txt" ||
      { cat "$work/err.txt" >&2; echo "nup-booklet: print $* failed" >&2; exit 1; }
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

# sheet sides in the job just written (the decoder's count of page records)
sides() {
  rm -rf "$work/decoded"
  "$nxprint" decode -o "$work/decoded" "$work/bench.prn" 2>/dev/null | sed -nE 's/^([0-9]+) page records.*/\1/p'
}

printf '%-10s %8s %8s %10s %8s\n' job ms sides "pages/min" "vs 1-up"
one=""
for job in 1-up 4-up booklet; do
  case $job in
    1-up) set -- ;;
    4-up) set -- --set NUP=4 ;;
    booklet) set -- --set dmDuplex=2 --set DuplexEnable=1 --set DuplexEx=173 ;;
  esac
  ms=$(measure "$@")
  n=$(sides)
  ppm=$(awk -v p="$pages" -v ms="$ms" 'BEGIN { printf "%.1f", p * 60000 / ms }')
  [ -z "$one" ] && one=$ppm
  ratio=$(awk -v a="$ppm" -v b="$one" 'BEGIN { printf "%.2f", a / b }')
  printf '%-10s %8d %8s %10s %8s\n' "$job" "$ms" "$n" "$ppm" "$ratio"
done
