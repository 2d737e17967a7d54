#!/usr/bin/env bash
# JBIG page compression: the driver's wrapper against jbigkit's pbmtojbg on the same 600 dpi A4
# pages, measured in one run.
#
#   bench/bench_jbig.sh [BUILD_DIR] [RUNS]     BUILD_DIR configured with -DNX_BENCH=ON (default build)
#
# Pages: a text page (PostScript -> PDF by ps2pdf -> 1-bit by pdftoppm) and a halftoned photo-like
# page (netpbm gradient and ellipse, clustered-dot dither). Both sides get the same PBM and the
# same JBIG parameters: one layer (-q), the page as one stripe (-s height), no adaptive-template
# moves (-m 0), order 0 (-o 0), typical prediction only (-p 8); the outputs must be identical.
# Whole-process CPU times (read PBM, compress, write; 10 ms resolution) are the best of RUNS; the
# in-process figures come from Google Benchmark.
set -euo pipefail

build=${1:-build}
runs=${2:-7}
bin="$build/bench/bench_jbig"
if [ ! -x "$bin" ]; then
  echo "bench_jbig.sh: $bin is missing: configure with -DNX_BENCH=ON and build the bench_jbig target" >&2
  exit 1
fi
for tool in /usr/bin/time ps2pdf pdftoppm pgmramp pamarith pamditherbw pamtopnm pbmtojbg cmp; do
  command -v "$tool" >/dev/null || { echo "bench_jbig.sh: $tool is missing (scripts/setup-deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
W=4960
H=7016

# --- pages ---
cat >"$work/text.ps" <<'PS'
%!PS-Adobe-3.0
%%BoundingBox: 0 0 595 842
<< /PageSize [595 842] >> setpagedevice
/lines [
 (The printer receives each page as a JBIG bi-level image entity, compressed as one stripe with typical prediction.)
 (Quarterly report: revenue grew 4.2% while operating costs fell; see table 3 for the regional breakdown of sales.)
 (Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore.)
 (0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz !"#$%&'\(\)*+,-./:;<=>?@[]^_`{|}~ 9876543210)
 (Halftoned photographs compress far less well than text, because their dots defeat the context model.)
] def
/y 800 def /i 0 def
{ y 40 lt { exit } if
  i 23 mod 0 eq { /Helvetica-Bold findfont 14 scalefont setfont /y y 8 sub def }
                { /Times-Roman findfont 10 scalefont setfont } ifelse
  50 y moveto lines i lines length mod get show
  /y y 12.5 sub def /i i 1 add def } loop
showpage
PS
ps2pdf "$work/text.ps" "$work/text.pdf"
pdftoppm -mono -scale-to-x $W -scale-to-y $H -singlefile "$work/text.pdf" "$work/text"
pgmramp -diagonal $W $H >"$work/diag.pgm"
pgmramp -ellipse $W $H >"$work/ellipse.pgm"
pamarith -mean "$work/diag.pgm" "$work/ellipse.pgm" | pamditherbw -cluster4 | pamtopnm >"$work/photo.pbm"

# --- in process: the wrapper alone ---
echo "== in process (Google Benchmark, 600 dpi A4, $((W / 8 * H)) bytes per page)"
NX_BENCH_PAGES="text=$work/text.pbm,photo=$work/photo.pbm" "$bin" --benchmark_counters_tabular=true

# --- whole process, side by side with pbmtojbg ---
# CPU time (user + system) of one run in microseconds: wall time would measure whatever else the
# machine is doing.
cpu_us() {
  /usr/bin/time -f '%U %S' -o "$work/time.txt" "$@" >/dev/null
  awk '{ printf "%d", ($1 + $2) * 1000000 }' "$work/time.txt"
}
best_us() {  # best of $runs runs
  local best=0 d i
  for ((i = 0; i < runs; i++)); do
    d=$(cpu_us "$@")
    if [ "$best" -eq 0 ] || [ "$d" -lt "$best" ]; then best=$d; fi
  done
  [ "$best" -gt 0 ] || best=1
  echo "$best"
}

echo
echo "== whole process, CPU time, best of $runs runs (read PBM, compress, write)"
printf '%-6s %12s %12s %8s %10s %10s %12s %s\n' page "ours ms" "pbmtojbg ms" ratio "ours MB/s" "ref MB/s" "bytes out" output
worst=0
for page in text photo; do
  pbm="$work/$page.pbm"
  ours_us=$(best_us "$bin" --encode "$pbm" "$work/$page.ours.jbg")
  ref_us=$(best_us pbmtojbg -q -s $H -m 0 -o 0 -p 8 "$pbm" "$work/$page.ref.jbg")
  if cmp -s "$work/$page.ours.jbg" "$work/$page.ref.jbg"; then same="identical"; else same="DIFFERENT"; fi
  bytes=$((W / 8 * H))
  awk -v p="$page" -v o="$ours_us" -v r="$ref_us" -v b="$bytes" -v n="$(stat -c %s "$work/$page.ours.jbg")" -v s="$same" \
    'BEGIN { printf "%-6s %12.1f %12.1f %8.3f %10.1f %10.1f %12d %s\n", p, o/1000, r/1000, o/r, b/o, b/r, n, s }'
  ratio_x1000=$((ours_us * 1000 / ref_us))
  [ "$ratio_x1000" -gt "$worst" ] && worst=$ratio_x1000
  [ "$same" = "identical" ] || echo "bench_jbig.sh: $page: our output differs from pbmtojbg's with the same parameters" >&2
done
echo "worst ratio ours/pbmtojbg: $(awk -v w="$worst" 'BEGIN { printf "%.3f", w/1000 }') (target <= 1.1)"
