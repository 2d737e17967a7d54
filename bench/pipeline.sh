#!/usr/bin/env bash
# Whole-pipeline benchmark: `nxprint print` (PDF rendering, render driver, spooler, language
# monitor, FILE: port) on the sample document, on text PDFs of 50 and 200 pages and on 20 sparse
# pages (a frame, three squares and a line of text each), beside the reference on
# the same pages in the same run: Ghostscript rendering them to 1-bit PBM at 600 dpi plus pbmtojbg
# compressing every page with JBIG. Prints pages per minute, peak memory (/usr/bin/time) and the
# ratio to the reference (the goal is at least 1.7 times the reference's pages per minute), and the
# machine's load before and after, since other work on the machine changes every figure.
#
#   bench/pipeline.sh [BUILD_DIR]      (default: build; needs nxprint and the sample documents built)
#   RUNS=3 bench/pipeline.sh build
#
# Each figure is the best of RUNS runs (wall time), peak memory the largest seen. The machine's
# other load changes the figures; the ratio of two runs made side by side changes much less.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$top/$build ;; esac
runs=${RUNS:-3}
nxprint=$build/tools/nxprint/nxprint
sample=$build/tools/sample/sample.pdf
text50=$build/tools/sample/text-50.pdf
text200=$build/tools/sample/text-200.pdf
sparse20=$build/tools/sample/sparse-20.pdf
# DOCS=sample,text-50 picks documents by name (default: all four).
docs=${DOCS:-sample,text-50,sparse-20,text-200}
for f in "$nxprint" "$sample" "$text50" "$text200" "$sparse20"; do
  [ -e "$f" ] || { echo "pipeline: $f is missing: build first (make build)" >&2; exit 1; }
done
for tool in gs pbmtojbg pdfinfo /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "pipeline: $tool is missing (scripts/setup-deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NXPRINT_ROOT=$work/root
# A printer of the default model whose port is a file in the work folder: every job goes through
# the spooler, the language monitor and the port like a real one.
"$nxprint" printer add bench --port "FILE:$work/bench.prn" >/dev/null

# best wall time (ms) and peak resident memory (kB) of a command over $runs runs
measure() {
  local best_ms="" peak_kb=0 i start end ms kb
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/pbm" && mkdir -p "$work/pbm"
    start=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" ||
      { cat "$work/err.txt" >&2; echo "pipeline: $* failed" >&2; exit 1; }
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    kb=$(tail -1 "$work/time.txt")
    if [ -z "$best_ms" ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
    if [ "$kb" -gt "$peak_kb" ]; then peak_kb=$kb; fi
  done
  echo "$best_ms $peak_kb"
}

# The reference: Ghostscript to PBM at 600 dpi, then pbmtojbg on every page, one process after
# the other (time reports the largest process's peak memory).
reference() {
  local pdf=$1
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r600 -sOutputFile="$work/pbm/p%04d.pbm" "$pdf"
  for f in "$work"/pbm/p*.pbm; do pbmtojbg "$f" "$f.jbg"; done
}
export -f reference
export work

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf '%-14s %6s  %-32s %9s %9s %9s  %s\n' document pages pipeline "ms" "ppm" "peak MB" "vs reference"
for pdf in "$sample" "$text50" "$sparse20" "$text200"; do
  case ",$docs," in *",$(basename "$pdf" .pdf),"*) ;; *) continue ;; esac
  pages=$(pdfinfo "$pdf" | awk '/^Pages:/ {print $2}')
  read -r ref_ms ref_kb < <(measure bash -c 'reference "$0"' "$pdf")
  ref_ppm=$(awk -v p="$pages" -v ms="$ref_ms" 'BEGIN {printf "%.1f", p * 60000 / ms}')
  printf '%-14s %6d  %-32s %9d %9s %9.1f  %s\n' "$(basename "$pdf")" "$pages" "gs pbmraw 600 + pbmtojbg" \
    "$ref_ms" "$ref_ppm" "$(awk -v k="$ref_kb" 'BEGIN {print k / 1024}')" "1.00"
  for variant in "" "--pdf-mono"; do
    read -r ms kb < <(measure "$nxprint" print -q -P bench $variant "$pdf")
    ppm=$(awk -v p="$pages" -v ms="$ms" 'BEGIN {printf "%.1f", p * 60000 / ms}')
    ratio=$(awk -v a="$ref_ms" -v b="$ms" 'BEGIN {printf "%.2f", a / b}')
    printf '%-14s %6d  %-32s %9d %9s %9.1f  %s\n' "" "$pages" "nxprint print ${variant:-(driver halftone)}" \
      "$ms" "$ppm" "$(awk -v k="$kb" 'BEGIN {print k / 1024}')" "$ratio"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "goal: nxprint at least 1.70 times the reference's pages per minute (ratio column)"
