#!/usr/bin/env bash
# The demo behind `make demo`: prints the sample document on the built-in default printer (through
# the spooler and the language monitor into a file), decodes the job stream back into PNG pages
# and prints a short summary. Everything happens under out/demo, with its own root folder, so the
# user's own printers and jobs are never touched.
#
# usage: scripts/demo.sh [BUILD-FOLDER]   (default: build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$top/$build ;; esac
nxprint=$build/tools/nxprint/nxprint
sample=$build/tools/sample/sample.pdf
for f in "$nxprint" "$sample"; do
  [ -e "$f" ] || { echo "demo: $f is missing: run make build first" >&2; exit 1; }
done

out=$top/out/demo
rm -rf "$out"
mkdir -p "$out"
export NXPRINT_ROOT=$out/root
cd "$out"

echo "== printing $(basename "$sample") on the default printer"
start=$(date +%s%N)
"$nxprint" print "$sample"
end=$(date +%s%N)
stream=$out/nxprint-out.prn
[ -s "$stream" ] || { echo "demo: the printer's port file $stream was not written" >&2; exit 1; }
"$nxprint" printer show nxprint | sed -n '1,5p'

echo "== decoding the job stream into PNG pages"
decode_rc=0
"$nxprint" decode "$stream" -o "$out/pages" >"$out/decode.log" 2>&1 || decode_rc=$?
cat "$out/decode.log"
[ -f "$out/pages/summary.json" ] || { echo "demo: nxprint decode wrote no summary" >&2; exit 1; }

# The summary from the decoder's JSON: pages, the raw (uncompressed) bytes of the page bitmaps and
# the page data as sent.
json=$out/pages/summary.json
pages=$(grep -c '"record_bytes"' "$json" || true)
raw=$(grep -o '"raw_size": [0-9]*' "$json" | awk '{s += $2} END {print s + 0}')
data=$(grep -o '"data_size": [0-9]*' "$json" | awk '{s += $2} END {print s + 0}')
bytes=$(stat -c %s "$stream")
pngs=$(find "$out/pages" -name 'page-*.png' | wc -l)
awk -v pages="$pages" -v bytes="$bytes" -v raw="$raw" -v data="$data" -v ns=$((end - start)) \
    -v pngs="$pngs" -v dir="$out/pages" -v stream="$stream" 'BEGIN {
  secs = ns / 1e9
  printf "== summary\n"
  printf "pages printed      %d\n", pages
  printf "job stream         %d bytes (%s)\n", bytes, stream
  if (data > 0) printf "compression        %.1f : 1 (%d bytes of 1-bit pages in %d bytes of page data)\n", raw / data, raw, data
  printf "time               %.2f s, %.1f pages per minute (rendering, spooling, language monitor, port)\n", secs, pages * 60 / secs
  printf "PNG pages          %d in %s\n", pngs, dir
}'
if [ "$decode_rc" -ne 0 ]; then
  echo "note: nxprint decode reported problems in the stream (exit code $decode_rc, see $out/decode.log)"
fi
[ "$pngs" -eq "$pages" ] && [ "$pages" -gt 0 ]
